// Placeholders for services this file's owner provides once it is built.
// Until POSIX and CPU-time timers exist no task has one.
#include <zorva/pending.h>
#include <zorva/posix_timers.h>

extern "C" {

void posix_cpu_timers_task_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

void posix_cpu_timers_group_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

void posix_cpu_timers_rlimit_update(struct task_struct *task, unsigned long seconds)
{
	TALVEK_PENDING();
}

void posix_timers_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
