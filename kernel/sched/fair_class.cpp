// The fair class's operation table: each operation walks a task's entity and
// its ancestors through the nested fair queues (one level per task group)
// with the entity-level operations, keeping every level's count of queued
// tasks, and charges the root level's task to the run queue.
#include "fair.h"
#include <zorva/sched_cpufreq.h>

namespace {

void fair_hrtick_start(struct rq *rq, struct task_struct *p)
{
	struct sched_fair_entity *se = &p->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	WARN_ONCE(task_rq(p) != rq, "task_rq(p) != rq");
	if (rq->cfs.hier_nr_running <= 1)
		return;
	u64 slice = cfs_entity_slice(cfs_rq, se);
	u64 ran = se->sum_exec_runtime - se->slice_start_runtime;
	s64 delta = (s64)(slice - ran);
	if (delta < 0) {
		if (rq->curr == p)
			rq_resched_curr(rq);
		return;
	}
	rq_hrtick_start(rq, (u64)delta);
}

// Re-arms the slice timer after the queue changed, while the queue is short
// enough for the period to be the latency.
void fair_hrtick_update(struct rq *rq)
{
	struct task_struct *curr = rq->curr;

	if (!sched_hrtick_usable(rq) || curr->sched_class != &sched_class_fair)
		return;
	if (cfs_rq_of(&curr->se)->nr_running < cfs_nr_latency)
		fair_hrtick_start(rq, curr);
}

void fair_enqueue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	struct sched_fair_entity *se = &p->se;
	struct cfs_rq *cfs_rq;

	if (p->in_iowait)
		rq_freq_update(rq, SCHED_CPUFREQ_IOWAIT);

	for_each_sched_entity(se) {
		if (se->on_rq)
			break;
		cfs_rq = cfs_rq_of(se);
		cfs_entity_enqueue(cfs_rq, se, flags);
		// A throttled level is counted by the walk below.
		if (cfs_rq->throttled)
			break;
		cfs_rq->hier_nr_running++;
		flags = ENQUEUE_WAKEUP;
	}
	for_each_sched_entity(se) {
		cfs_rq = cfs_rq_of(se);
		cfs_rq->hier_nr_running++;
		if (cfs_rq->throttled)
			break;
		avg_update_entity_avg(se, AVG_UPDATE_GROUP);
		cfs_group_shares_update(cfs_rq);
	}
	if (!se)
		rq_add_nr_running(rq, 1);
	fair_hrtick_update(rq);
}

void fair_dequeue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	struct sched_fair_entity *se = &p->se;
	struct cfs_rq *cfs_rq;
	bool sleeping = flags & DEQUEUE_SLEEP;

	for_each_sched_entity(se) {
		cfs_rq = cfs_rq_of(se);
		cfs_entity_dequeue(cfs_rq, se, flags);
		if (cfs_rq->throttled)
			break;
		cfs_rq->hier_nr_running--;
		// The group still has other entities: its entity stays queued, and
		// a sleeping task hands its turn to that group.
		if (cfs_rq->load.weight) {
			se = parent_entity(se);
			if (sleeping && se && !cfs_throttled_hierarchy(cfs_rq))
				cfs_mark_next_buddy(se);
			break;
		}
		flags |= DEQUEUE_SLEEP;
	}
	for_each_sched_entity(se) {
		cfs_rq = cfs_rq_of(se);
		cfs_rq->hier_nr_running--;
		if (cfs_rq->throttled)
			break;
		avg_update_entity_avg(se, AVG_UPDATE_GROUP);
		cfs_group_shares_update(cfs_rq);
	}
	if (!se)
		rq_sub_nr_running(rq, 1);
	fair_hrtick_update(rq);
}

void fair_yield_task(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	struct cfs_rq *cfs_rq = task_cfs_rq(curr);
	struct sched_fair_entity *se = &curr->se;

	if (rq->nr_running == 1)
		return;
	cfs_clear_buddies(cfs_rq, se);
	if (curr->policy != SCHED_BATCH) {
		rq_clock_update(rq);
		cfs_account_exec(cfs_rq);
		// The switch that follows need not read the clock again.
		rq_clock_skip_update(rq);
	}
	cfs_mark_skip_buddy(se);
}

bool fair_yield_to_task(struct rq *rq, struct task_struct *p, bool preempt)
{
	struct sched_fair_entity *se = &p->se;

	if (!se->on_rq || cfs_throttled_hierarchy(cfs_rq_of(se)))
		return false;
	cfs_mark_next_buddy(se);
	fair_yield_task(rq);
	return true;
}

// The queue both entities are on, or none.
inline struct cfs_rq *same_queue(struct sched_fair_entity *a, struct sched_fair_entity *b)
{
	return a->cfs_rq == b->cfs_rq ? a->cfs_rq : nullptr;
}

struct task_struct *fair_pick_next_task(struct rq *rq, struct task_struct *prev,
                                        struct rq_lock_cookie *rf)
{
	struct cfs_rq *cfs_rq;
	struct sched_fair_entity *se;
	struct task_struct *p;

again:
	cfs_rq = &rq->cfs;
	if (!cfs_rq->nr_running)
		goto idle;
	if (prev->sched_class != &sched_class_fair)
		goto simple;

	// prev is fair: bring every level's running entity up to date, choose
	// down to a task, then change only the levels that differ.
	do {
		struct sched_fair_entity *curr = cfs_rq->curr;
		if (curr) {
			if (curr->on_rq)
				cfs_account_exec(cfs_rq);
			else
				curr = nullptr;
			if (cfs_rq->bandwidth_enabled && cfs_check_throttle(cfs_rq)) {
				cfs_rq = &rq->cfs;
				if (!cfs_rq->nr_running)
					goto idle;
				goto simple;
			}
		}
		se = cfs_choose_entity(cfs_rq, curr);
		cfs_rq = group_cfs_rq(se);
	} while (cfs_rq);
	p = task_of(se);

	if (prev != p) {
		struct sched_fair_entity *pse = &prev->se;
		while (!(cfs_rq = same_queue(se, pse))) {
			int se_depth = se->depth, pse_depth = pse->depth;
			if (se_depth <= pse_depth) {
				cfs_put_current(cfs_rq_of(pse), pse);
				pse = parent_entity(pse);
			}
			if (se_depth >= pse_depth) {
				cfs_make_current(cfs_rq_of(se), se);
				se = parent_entity(se);
			}
		}
		cfs_put_current(cfs_rq, pse);
		cfs_make_current(cfs_rq, se);
	}
	goto done;

simple:
	prev->sched_class->put_prev(rq, prev);
	cfs_rq = &rq->cfs;
	do {
		se = cfs_choose_entity(cfs_rq, nullptr);
		cfs_make_current(cfs_rq, se);
		cfs_rq = group_cfs_rq(se);
	} while (cfs_rq);
	p = task_of(se);

done:
	if (sched_hrtick_usable(rq))
		fair_hrtick_start(rq, p);
	return p;

idle: {
	int pulled = cfs_newidle_balance(rq, rf);
	if (pulled < 0)
		return RETRY_TASK;
	if (pulled > 0)
		goto again;
	return nullptr;
}
}

void fair_put_prev_task(struct rq *rq, struct task_struct *prev)
{
	struct sched_fair_entity *se = &prev->se;

	for_each_sched_entity(se)
		cfs_put_current(cfs_rq_of(se), se);
}

void fair_set_curr_task(struct rq *rq)
{
	struct sched_fair_entity *se = &rq->curr->se;

	for_each_sched_entity(se) {
		struct cfs_rq *cfs_rq = cfs_rq_of(se);
		cfs_make_current(cfs_rq, se);
		if (cfs_rq->bandwidth_enabled)
			cfs_charge_runtime(cfs_rq, 0);
	}
}

void fair_task_tick(struct rq *rq, struct task_struct *curr, int queued)
{
	struct sched_fair_entity *se = &curr->se;

	for_each_sched_entity(se)
		cfs_entity_tick(cfs_rq_of(se), se, queued);
}

// Positions a new task against the forking task's queue; its time stays
// relative until the first enqueue (which may be on another CPU).
void fair_task_fork(struct task_struct *p)
{
	struct rq *rq = this_rq();
	struct sched_fair_entity *se = &p->se;
	struct rq_lock_cookie rf;

	rq_lock(rq, &rf);
	rq_clock_update(rq);
	struct cfs_rq *cfs_rq = task_cfs_rq(current);
	struct sched_fair_entity *curr = cfs_rq->curr;
	if (curr) {
		cfs_account_exec(cfs_rq);
		se->vruntime = curr->vruntime;
	}
	cfs_position_entity(cfs_rq, se, 1);
	if (sysctl_sched_child_runs_first && curr && (s64)(curr->vruntime - se->vruntime) < 0) {
		swap(curr->vruntime, se->vruntime);
		rq_resched_curr(rq);
	}
	se->vruntime -= cfs_rq->min_vruntime;
	rq_unlock(rq, &rf);
}

// Before p moves to another CPU: its time becomes relative and its load
// leaves the old queue.
void fair_migrate_task(struct task_struct *p)
{
	struct sched_fair_entity *se = &p->se;

	if (READ_ONCE(p->state) == TASK_WAKING)
		se->vruntime -= READ_ONCE(cfs_rq_of(se)->min_vruntime);
	avg_remove_entity(se);
	se->avg.last_update_time = 0;
	// No longer cache hot for the balancer.
	se->exec_start = 0;
}

void fair_task_dead(struct task_struct *p) { avg_remove_entity(&p->se); }

// Whether p's virtual time is already relative to its queue's floor.
bool vruntime_normalised(struct task_struct *p)
{
	if (p->on_rq)
		return true;
	return !p->se.sum_exec_runtime || READ_ONCE(p->state) == TASK_WAKING;
}

void fair_detach_task_queue(struct task_struct *p)
{
	struct sched_fair_entity *se = &p->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	if (!vruntime_normalised(p)) {
		cfs_position_entity(cfs_rq, se, 0);
		se->vruntime -= cfs_rq->min_vruntime;
	}
	avg_detach_entity_queue(se);
}

void fair_attach_task_queue(struct task_struct *p)
{
	struct sched_fair_entity *se = &p->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	avg_attach_entity_queue(se);
	if (!vruntime_normalised(p))
		se->vruntime += cfs_rq->min_vruntime;
}

void fair_switched_from(struct rq *rq, struct task_struct *p) { fair_detach_task_queue(p); }

void fair_switched_to(struct rq *rq, struct task_struct *p)
{
	fair_attach_task_queue(p);
	if (!task_on_rq_queued(p))
		return;
	if (rq->curr == p)
		rq_resched_curr(rq);
	else
		sched_check_preempt(rq, p, 0);
}

void fair_prio_changed(struct rq *rq, struct task_struct *p, int oldprio)
{
	if (!task_on_rq_queued(p))
		return;
	if (rq->curr == p) {
		if (p->prio > oldprio)
			rq_resched_curr(rq);
	} else {
		sched_check_preempt(rq, p, 0);
	}
}

// The slice in ticks (10 ms each).
unsigned int fair_rr_interval(struct rq *rq, struct task_struct *p)
{
	if (!rq->cfs.load.weight)
		return 0;
	return (unsigned int)(cfs_entity_slice(cfs_rq_of(&p->se), &p->se) / TICK_NSEC);
}

void fair_update_curr(struct rq *rq) { cfs_account_exec(task_cfs_rq(rq->curr)); }

void fair_set_group_queues(struct task_struct *p)
{
	sched_place_task_cpu(p, task_cpu(p));
	p->se.depth = p->se.parent ? p->se.parent->depth + 1 : 0;
}

// Kind 0: the group was set at creation; kind 1: the task moved group.
void fair_task_change_group(struct task_struct *p, int kind)
{
	switch (kind) {
	case 0:
		fair_set_group_queues(p);
		break;
	case 1:
		fair_detach_task_queue(p);
		fair_set_group_queues(p);
		p->se.avg.last_update_time = 0;
		fair_attach_task_queue(p);
		break;
	default:
		break;
	}
}

// The period scales with the CPU count; task groups' quotas apply only on
// CPUs that are on line (none exist until control groups do).
void fair_rq_online(struct rq *rq) { cfs_tunables_rescale(); }
void fair_rq_offline(struct rq *rq) { cfs_tunables_rescale(); }

} // namespace

const struct sched_class_ops sched_class_fair = {
	.next = &sched_class_idle,
	.enqueue = fair_enqueue_task,
	.dequeue = fair_dequeue_task,
	.yield = fair_yield_task,
	.yield_to = fair_yield_to_task,
	.check_preempt = cfs_wakeup_preempt,
	.pick_next = fair_pick_next_task,
	.put_prev = fair_put_prev_task,
	.select_cpu = fair_select_task_rq,
	.migrate = fair_migrate_task,
	.task_woken = nullptr,
	.set_cpus_allowed = sched_cpus_allowed_store,
	.rq_online = fair_rq_online,
	.rq_offline = fair_rq_offline,
	.set_curr = fair_set_curr_task,
	.tick = fair_task_tick,
	.fork = fair_task_fork,
	.dead = fair_task_dead,
	.switched_from = fair_switched_from,
	.switched_to = fair_switched_to,
	.prio_changed = fair_prio_changed,
	.rr_interval = fair_rr_interval,
	.update_curr = fair_update_curr,
	.change_group = fair_task_change_group,
};
