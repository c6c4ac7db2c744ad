// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/sched.h>

extern "C" {

// Until the limits exist nothing is limited.
unsigned long task_rlimit(const struct task_struct *task, unsigned int resource)
{
	TALVEK_PENDING();
	return RLIM_INFINITY;
}

unsigned long task_rlimit_max(const struct task_struct *task, unsigned int resource)
{
	TALVEK_PENDING();
	return RLIM_INFINITY;
}

}
