// The scheduler's part of the periodic tick: charge the running task through
// its class (which may ask for a switch on the way out of the interrupt),
// advance the load history and the load-average fold, and trigger load
// balancing. Also what the tickless code asks of the scheduler, and a task's
// precise run time.
#include "sched.h"
#include <zorva/jiffies.h>
#include <zorva/tick.h>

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

// An unpinned timer goes to this CPU unless it idles; otherwise to the
// nearest busy CPU of its domains. Only housekeeping CPUs (all of them
// without full-tickless operation) take timers.
int sched_nohz_timer_target(void)
{
	int cpu = (int)smp_processor_id();
	auto housekeeping = [](int c) { return !tick_nohz_full_cpu((unsigned int)c); };

	if (!sched_cpu_is_idle(cpu) && housekeeping(cpu))
		return cpu;
	rcu_read_lock();
	struct sched_domain *sd;
	for_each_domain(cpu, sd) {
		unsigned int i;
		for_each_cpu(i, sched_domain_span(sd)) {
			if ((int)i == cpu)
				continue;
			if (!sched_cpu_is_idle((int)i) && housekeeping((int)i)) {
				rcu_read_unlock();
				return (int)i;
			}
		}
	}
	rcu_read_unlock();
	if (housekeeping(cpu))
		return cpu;
	unsigned int i;
	for_each_online_cpu(i) {
		if (housekeeping((int)i))
			return (int)i;
	}
	return cpu;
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

// A full-tickless CPU keeps its tick only while it has to time-slice: the
// scheduler's tick dependency follows the running count.
void sched_update_tick_dependency(struct rq *rq)
{
	if (!tick_nohz_full_running || !tick_nohz_full_cpu((unsigned int)cpu_of(rq)))
		return;
	if (sched_tick_stoppable(rq))
		tick_dep_clear_cpu(cpu_of(rq), TICK_DEP_BIT_SCHED);
	else
		tick_dep_set_cpu(cpu_of(rq), TICK_DEP_BIT_SCHED);
}

}
