// The scheduler's part of the periodic tick: charge the running task through
// its class (which may ask for a switch on the way out of the interrupt),
// advance the load history and the load-average fold, and trigger load
// balancing. Also what the tickless code asks of the scheduler, and a task's
// precise run time.
#include "sched.h"
#include <zorva/jiffies.h>

extern "C" {

void sched_tick(void)
{
	int cpu = (int)smp_processor_id();
	struct rq *rq = cpu_rq(cpu);
	struct task_struct *curr = rq->curr;
	struct rq_lock_cookie rf;

	rq_lock(rq, &rf);
	rq_clock_update(rq);
	curr->sched_class->tick(rq, curr, 0);
	cfs_cpu_load_active(rq);
	sched_loadavg_tick(rq);
	rq_unlock(rq, &rf);

	rq->idle_balance = sched_cpu_is_idle(cpu);
	cfs_trigger_load_balance(rq);
	rq->last_sched_tick = jiffies;
}

// A full-tickless CPU still gets a scheduler tick at least once a second.
u64 sched_tick_max_deferment(void)
{
	unsigned long next = this_rq()->last_sched_tick + HZ;
	unsigned long now = jiffies;

	if (!time_after(next, now))
		return 0;
	return (u64)(next - now) * TICK_NSEC;
}

// An unpinned timer goes to this CPU unless it idles; otherwise to a busy
// CPU nearby (within this CPU's scheduling domains, once they exist).
int sched_nohz_timer_target(void)
{
	return (int)smp_processor_id();
}

// The task's total run time, including the slice it is running now.
u64 task_runtime_now(struct task_struct *p)
{
	if (!READ_ONCE(p->on_cpu) || !task_on_rq_queued(p))
		return p->se.sum_exec_runtime;

	task_rq_guard g(p);
	if (task_current(g.rq, p) && task_on_rq_queued(p)) {
		rq_clock_update(g.rq);
		p->sched_class->update_curr(g.rq);
	}
	return p->se.sum_exec_runtime;
}

// No CPU runs full-tickless until the tick supports it: the tick dependency
// never needs changing.
void sched_update_tick_dependency(struct rq *rq) {}

}
