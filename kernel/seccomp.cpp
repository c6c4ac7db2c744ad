// Placeholders for services this file's owner provides once it is built.
// Until seccomp exists no task has a filter.
#include <zorva/pending.h>
#include <zorva/seccomp.h>
#include <zorva/sched.h>

extern "C" {

void seccomp_filter_get(struct task_struct *task)
{
	if (task->seccomp_filter)
		TALVEK_PENDING();
}

void seccomp_free_task_filter(struct task_struct *task)
{
	if (task->seccomp_filter)
		TALVEK_PENDING();
}

}
