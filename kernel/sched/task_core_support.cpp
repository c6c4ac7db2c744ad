// What the task core asks of the scheduler beyond its core entry points:
// the nice permission rule, waiting for a task to be off its CPU in a given
// state, setting its allowed CPUs directly, and the autogroup hooks of fork
// and new sessions (placeholders until autogroups exist).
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

unsigned long sched_wait_task_inactive(struct task_struct *task, long match_state)
{
	for (;;) {
		// Wait until the task is off its CPU; it may still be switching.
		while (READ_ONCE(task->on_cpu) || task_curr_on_cpu(task)) {
			if (match_state && unlikely(READ_ONCE(task->state) != match_state))
				return 0;
			cpu_relax();
		}
		unsigned long flags;
		raw_spin_lock_irqsave(&task->pi_lock, flags);
		bool running = READ_ONCE(task->on_cpu) || task_curr_on_cpu(task);
		bool queued = READ_ONCE(task->on_rq) == TASK_ON_RQ_QUEUED;
		unsigned long ncsw = 0;
		if (!match_state || READ_ONCE(task->state) == match_state)
			ncsw = task->nr_voluntary_switches | (1UL << 63);
		raw_spin_unlock_irqrestore(&task->pi_lock, flags);
		if (running)
			continue;
		if (queued) {
			// Runnable again: let it run and look later.
			yield();
			continue;
		}
		return ncsw;
	}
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
