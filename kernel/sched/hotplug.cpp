// A CPU's idle task, and placeholders for moving tasks between CPUs: CPU
// masks, the fall-back CPU of a task whose CPU it may no longer use, and
// the migration stopper. Until migration exists a task runs where it is.
#include "sched.h"
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>
#include <zorva/rcupdate.h>

extern "C" {

// Makes `idle` the idle task of `cpu` (the boot task at start-up, a forked
// one for each other CPU). A task may be set up as idle more than once.
void sched_init_idle_task(struct task_struct *idle, int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long flags;

	raw_spin_lock_irqsave(&idle->pi_lock, flags);
	raw_spin_lock(&rq->lock);
	sched_reset_task_state(0, idle);
	idle->state = TASK_RUNNING;
	idle->se.exec_start = sched_clock();
	idle->flags |= TF_IDLE;
	sched_cpus_allowed_store(idle, cpumask_of(cpu));
	rcu_read_lock();
	sched_place_task_cpu(idle, (unsigned int)cpu);
	rcu_read_unlock();
	rq->curr = rq->idle = idle;
	idle->on_rq = TASK_ON_RQ_QUEUED;
	idle->on_cpu = 1;
	raw_spin_unlock(&rq->lock);
	raw_spin_unlock_irqrestore(&idle->pi_lock, flags);

	idle->preempt_count = 0;
	idle->sched_class = &sched_class_idle;
	vtime_init_idle(idle, cpu);
	snprintf(idle->comm, sizeof(idle->comm), "%s/%d", "swapper", cpu);
}

// Until migration exists: the first on-line CPU the task may use, or any
// on-line CPU.
int select_fallback_rq(int cpu, struct task_struct *p)
{
	TALVEK_PENDING();
	unsigned int dest = cpumask_next_and(-1, &p->cpus_allowed, cpu_online_mask);
	if (dest < nr_cpu_ids)
		return (int)dest;
	return (int)cpumask_first(cpu_online_mask);
}

// Only a mask that keeps the task's CPU can be applied without migration.
int set_cpus_allowed_ptr(struct task_struct *p, const struct cpumask *mask)
{
	if (!p)
		return -ESRCH;
	struct rq_lock_cookie rf;
	struct rq *rq = task_lock_rq(p, &rf);
	int ret = 0;

	if (cpumask_test_cpu(task_cpu(p), mask)) {
		p->sched_class->set_cpus_allowed(p, mask);
	} else {
		TALVEK_PENDING();
		ret = -EBUSY;
	}
	task_unlock_rq(rq, p, &rf);
	return ret;
}

// Until migration exists a task stays where it is.
int sched_migration_stop_fn(void *arg)
{
	TALVEK_PENDING();
	return 0;
}

}
