// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void cred_cache_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/cred.h>

// Reached from the formatter ('%pK') while the kernel log may hold its
// locks, so it stays quiet. Null until credentials exist.
extern "C" const struct cred *current_cred(void)
{
	TALVEK_PENDING_QUIET();
	return nullptr;
}

// Null until credentials exist.
extern "C" const struct cred *task_cred(struct task_struct *task)
{
	TALVEK_PENDING();
	return nullptr;
}
