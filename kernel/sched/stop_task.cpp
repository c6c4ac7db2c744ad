// The stop class: first in the class chain, holding at most one task per CPU
// (the CPU's stopper thread), which preempts everything and never migrates.
#include "sched.h"

namespace {

int stop_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags) { return (int)task_cpu(p); }

// Nothing preempts the stop task.
void stop_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags) {}

struct task_struct *stop_pick_next(struct rq *rq, struct task_struct *prev, struct rq_lock_cookie *rf)
{
	struct task_struct *stop = rq->stop;

	if (!stop || !task_on_rq_queued(stop))
		return nullptr;
	prev->sched_class->put_prev(rq, prev);
	stop->se.exec_start = rq_clock_task(rq);
	return stop;
}

void stop_enqueue(struct rq *rq, struct task_struct *p, u32 flags) { rq_add_nr_running(rq, 1); }
void stop_dequeue(struct rq *rq, struct task_struct *p, u32 flags) { rq_sub_nr_running(rq, 1); }

void stop_yield(struct rq *rq) { BUG(); }

// Charges the stopper's run since it started (a clock that went backwards
// charges nothing).
void stop_put_prev(struct rq *rq, struct task_struct *prev)
{
	struct task_struct *curr = rq->curr;
	u64 now = rq_clock_task(rq);
	s64 delta = (s64)(now - curr->se.exec_start);

	if (delta < 0)
		delta = 0;
	if (READ_ONCE(sched_schedstats))
		curr->se.statistics.exec_max = max(curr->se.statistics.exec_max, (u64)delta);
	curr->se.sum_exec_runtime += delta;
	curr->se.exec_start = now;
}

void stop_set_curr(struct rq *rq) { rq->stop->se.exec_start = rq_clock_task(rq); }
void stop_tick(struct rq *rq, struct task_struct *p, int queued) {}
void stop_switched_to(struct rq *rq, struct task_struct *p) { BUG(); }
void stop_prio_changed(struct rq *rq, struct task_struct *p, int oldprio) { BUG(); }
unsigned int stop_rr_interval(struct rq *rq, struct task_struct *p) { return 0; }
void stop_update_curr(struct rq *rq) {}

} // namespace

const struct sched_class_ops sched_class_stop = {
	.next = &sched_class_deadline,
	.enqueue = stop_enqueue,
	.dequeue = stop_dequeue,
	.yield = stop_yield,
	.yield_to = nullptr,
	.check_preempt = stop_check_preempt,
	.pick_next = stop_pick_next,
	.put_prev = stop_put_prev,
	.select_cpu = stop_select_cpu,
	.migrate = nullptr,
	.task_woken = nullptr,
	.set_cpus_allowed = sched_cpus_allowed_store,
	.rq_online = nullptr,
	.rq_offline = nullptr,
	.set_curr = stop_set_curr,
	.tick = stop_tick,
	.fork = nullptr,
	.dead = nullptr,
	.switched_from = nullptr,
	.switched_to = stop_switched_to,
	.prio_changed = stop_prio_changed,
	.rr_interval = stop_rr_interval,
	.update_curr = stop_update_curr,
	.change_group = nullptr,
};
