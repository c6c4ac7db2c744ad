// Placeholders for services this file's owner provides once it is built.
// They are reached from the formatter ('%pK') while the kernel log may hold
// its locks, so they stay quiet.
#include <zorva/pending.h>
#include <zorva/capability.h>

extern "C" {

// Until credentials exist no task holds a capability.
bool task_has_cap_noaudit(struct task_struct *task, int cap)
{
	TALVEK_PENDING_QUIET();
	return false;
}

}
#include <zorva/pending.h>
#include <zorva/capability.h>

// Until credentials exist nobody holds a capability.
extern "C" bool ns_capable(struct user_namespace *ns, int cap)
{
	TALVEK_PENDING();
	return false;
}

// Until credentials exist nobody holds a capability.
extern "C" bool capable(int cap)
{
	TALVEK_PENDING();
	return false;
}
