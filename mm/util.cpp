// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/string.h>
#include <zorva/mm.h>

extern "C" {

char *kstrdup(const char *s, gfp_t gfp)
{
	TALVEK_PENDING();
	return nullptr;
}

const char *kstrdup_const(const char *s, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

void kfree_const(const void *x)
{
	TALVEK_PENDING();
}

int task_read_cmdline(struct task_struct *task, char *buffer, int buflen)
{
	TALVEK_PENDING();
	return 0;
}

}

// The overcommit policy (a sysctl; its owner keeps the accounting).
int sysctl_overcommit_memory = OVERCOMMIT_GUESS;
