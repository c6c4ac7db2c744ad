// What the task core asks of the scheduler beyond its core entry points:
// the nice permission rule, setting a task's allowed CPUs directly, and the
// autogroup hooks of fork and new sessions (placeholders until autogroups
// exist).
#include "sched.h"
#include <zorva/pending.h>
#include <zorva/resource.h>
#include <zorva/capability.h>
#include <zorva/signal.h>

extern "C" {

bool sched_can_nice(struct task_struct *task, int nice)
{
	// 20 - nice maps nice 19..-20 onto the limit's range 1..40.
	unsigned long nice_rlim = 20 - (long)nice;
	return nice_rlim <= task_rlimit(task, RLIMIT_NICE) || capable(CAP_SYS_NICE);
}

void sched_cpus_allowed_set(struct task_struct *task, const struct cpumask *mask)
{
	sched_cpus_allowed_store(task, mask);
}

// No task belongs to an autogroup until autogroups exist.
void autogroup_task_fork(struct signal_group *sig)
{
	TALVEK_PENDING();
}

void autogroup_put_for_signal(struct signal_group *sig)
{
	TALVEK_PENDING();
}

void sched_autogroup_create_attach(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
