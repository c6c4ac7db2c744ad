// The deadline class: tasks of the deadline policy run earliest deadline
// first, each isolated by a constant-bandwidth server. An instance gets at
// most its runtime before its absolute deadline; a task that used it up is
// throttled until its replenishment timer starts the next period. A task
// that blocks keeps its utilisation in its CPU's active utilisation until
// its 0-lag time (the inactive timer), which lets reclaiming tasks use what
// blocked ones leave. Admission control is deadline_bw.cpp; pushing and
// pulling deadline_balance.cpp; the server arithmetic deadline_math.cpp.
#include "deadline.h"
#include "rt.h"
#include <zorva/task.h>
#include <zorva/sched_cpufreq.h>

namespace {

inline bool dl_is_leftmost(struct task_struct *p, struct dl_rq *dl_rq)
{
	return rb_first_cached(&dl_rq->dl_tree) == &p->dl.tree_node;
}

inline struct dl_entity *leftmost_entity(struct dl_rq *dl_rq)
{
	struct rb_tree_node *left = rb_first_cached(&dl_rq->dl_tree);
	return left ? rb_entry(left, struct dl_entity, tree_node) : nullptr;
}

void account_add(struct rq *rq, struct dl_entity *e)
{
	struct dl_rq *dl_rq = &rq->dl;
	struct task_struct *p = dl_task_of(e);

	WARN_ON(!dl_prio(p->prio));
	dl_rq->dl_nr_running++;
	rq_add_nr_running(rq, 1);
	if (dl_rq->earliest_deadline == 0 || dl_time_before(e->deadline, dl_rq->earliest_deadline)) {
		dl_rq->earliest_deadline = e->deadline;
		cpudeadline_update(&rq->rd->cpudl, rq->cpu, e->deadline);
	}
	if (p->nr_cpus_allowed > 1)
		dl_rq->dl_nr_migratory++;
	dl_update_overload(dl_rq);
}

void account_remove(struct rq *rq, struct dl_entity *e)
{
	struct dl_rq *dl_rq = &rq->dl;
	struct task_struct *p = dl_task_of(e);

	WARN_ON(!dl_prio(p->prio));
	WARN_ON(!dl_rq->dl_nr_running);
	dl_rq->dl_nr_running--;
	rq_sub_nr_running(rq, 1);
	if (!dl_rq->dl_nr_running) {
		dl_rq->earliest_deadline = 0;
		dl_rq->earliest_pushable_deadline = 0;
		cpudeadline_remove(&rq->rd->cpudl, rq->cpu);
	} else {
		dl_rq->earliest_deadline = leftmost_entity(dl_rq)->deadline;
		cpudeadline_update(&rq->rd->cpudl, rq->cpu, dl_rq->earliest_deadline);
	}
	if (p->nr_cpus_allowed > 1)
		dl_rq->dl_nr_migratory--;
	dl_update_overload(dl_rq);
}

// Equal deadlines go after the entities already queued.
void tree_insert(struct rq *rq, struct dl_entity *e)
{
	struct rb_tree_root_cached *root = &rq->dl.dl_tree;
	struct rb_tree_node **link = &root->root.node, *parent = nullptr;
	bool leftmost = true;

	BUG_ON(!RB_EMPTY_NODE(&e->tree_node));
	while (*link) {
		parent = *link;
		struct dl_entity *entry = rb_entry(parent, struct dl_entity, tree_node);
		if (dl_time_before(e->deadline, entry->deadline)) {
			link = &parent->left;
		} else {
			link = &parent->right;
			leftmost = false;
		}
	}
	rb_link_node(&e->tree_node, parent, link);
	rb_insert_color_cached(&e->tree_node, root, leftmost);
	account_add(rq, e);
}

void entity_unqueue(struct rq *rq, struct dl_entity *e)
{
	if (!dl_entity_queued(e))
		return;
	rb_erase_cached(&e->tree_node, &rq->dl.dl_tree);
	RB_CLEAR_NODE(&e->tree_node);
	account_remove(rq, e);
}

// Arms the timer at the start of the next period (on the timer's clock);
// false when that start lies a microsecond or more in the past.
bool dl_arm_replenish_timer(struct rq *rq, struct task_struct *p)
{
	struct dl_entity *e = &p->dl;
	struct hrtimer *timer = &e->replenish_timer;

	lockdep_assert_held(&rq->lock);
	ktime_t now = timer->base ? timer->base->get_time() : (ktime_t)rq_clock(rq);
	ktime_t act = (ktime_t)(e->deadline - e->rel_deadline + e->period);
	act += now - (ktime_t)rq_clock(rq);
	if ((act - now) / 1000 < 0)
		return false;
	if (!hrtimer_is_queued(timer)) {
		get_task_struct(p);
		hrtimer_start(timer, act, HRTIMER_MODE_ABS);
	}
	return true;
}

void dl_task_contending(struct rq *rq, struct dl_entity *e, u32 flags)
{
	struct dl_rq *dl_rq = &rq->dl;

	if (e->max_runtime == 0)
		return;
	if (flags & ENQUEUE_MIGRATED)
		dl_add_this_bw(dl_rq, e->task_bw);
	if (e->non_contending) {
		// A handler already running sees the flag clear and leaves the
		// active utilisation alone.
		e->non_contending = 0;
		dl_cancel_inactive_timer(dl_task_of(e));
	} else {
		dl_add_running_bw(dl_rq, e->task_bw);
	}
}

// A sleeping dequeue: the task stays active until its 0-lag time.
void dl_task_non_contending(struct rq *rq, struct task_struct *p)
{
	struct dl_entity *e = &p->dl;
	struct dl_rq *dl_rq = &rq->dl;

	if (e->max_runtime == 0)
		return;
	WARN_ON(hrtimer_active(&e->inactive_timer));
	WARN_ON(e->non_contending);

	s64 zerolag = dl_zerolag_from(e, rq_clock(rq));
	if (zerolag < 0) {
		if (dl_task(p))
			dl_sub_running_bw(dl_rq, e->task_bw);
		if (!dl_task(p) || p->state == TASK_DEAD) {
			if (p->state == TASK_DEAD)
				dl_sub_this_bw(dl_rq, e->task_bw);
			dl_release_task_bw(p);
		}
		return;
	}
	e->non_contending = 1;
	get_task_struct(p);
	hrtimer_start(&e->inactive_timer, ns_to_ktime((u64)zerolag), HRTIMER_MODE_REL);
}

// A constrained task that wakes after its deadline but before its next
// period waits for that period.
void dl_check_constrained(struct rq *rq, struct task_struct *p)
{
	struct dl_entity *e = &p->dl;
	u64 t = rq_clock(rq);

	if (dl_time_before(e->deadline, t) && dl_time_before(t, e->deadline - e->rel_deadline + e->period)) {
		if (e->boosted || !dl_arm_replenish_timer(rq, p))
			return;
		e->throttled = 1;
		if (e->runtime > 0)
			e->runtime = 0;
	}
}

void entity_enqueue(struct rq *rq, struct dl_entity *e, struct dl_entity *pi, u32 flags)
{
	BUG_ON(dl_entity_queued(e));
	if (flags & ENQUEUE_WAKEUP) {
		dl_task_contending(rq, e, flags);
		dl_entity_wakeup_at(e, pi, rq_clock(rq));
	} else if (flags & ENQUEUE_REPLENISH) {
		dl_entity_replenish_at(e, pi, rq_clock(rq));
	}
	tree_insert(rq, e);
}

void dl_dequeue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	dl_update_current(rq);
	entity_unqueue(rq, &p->dl);
	dl_pushable_remove(rq, p);
	if (p->on_rq == TASK_ON_RQ_MIGRATING || (flags & DEQUEUE_SAVE)) {
		dl_sub_running_bw(&rq->dl, p->dl.task_bw);
		dl_sub_this_bw(&rq->dl, p->dl.task_bw);
	}
	if (flags & DEQUEUE_SLEEP)
		dl_task_non_contending(rq, p);
}

// Giving up the rest of the instance: throttled until the next period.
__no_lock_analysis void dl_yield(struct rq *rq)
{
	struct task_struct *p = rq->curr;

	p->dl.yielded = 1;
	rq_clock_update(rq);
	dl_update_current(rq);
	rq_clock_skip_update(rq);
}

struct task_struct *dl_pick_next(struct rq *rq, struct task_struct *prev, struct rq_lock_cookie *rf)
{
	struct dl_rq *dl_rq = &rq->dl;

	if (dl_task(prev)) {
		rq_unpin_lock(rq, rf);
		dl_pull(rq);
		rq_repin_lock(rq, rf);
		if (rq->stop && task_on_rq_queued(rq->stop))
			return RETRY_TASK;
	}
	if (prev->sched_class == &sched_class_deadline)
		dl_update_current(rq);
	if (!dl_rq->dl_nr_running)
		return nullptr;

	prev->sched_class->put_prev(rq, prev);
	struct dl_entity *e = leftmost_entity(dl_rq);
	BUG_ON(!e);
	struct task_struct *p = dl_task_of(e);
	p->se.exec_start = rq_clock_task(rq);
	dl_pushable_remove(rq, p);
	if (sched_hrtick_usable(rq))
		rq_hrtick_start(rq, (u64)p->dl.runtime);
	if (!RB_EMPTY_ROOT(&rq->dl.pushable_tree.root))
		dl_queue_push(rq);
	return p;
}

void dl_put_prev(struct rq *rq, struct task_struct *p)
{
	dl_update_current(rq);
	if (dl_entity_queued(&p->dl) && p->nr_cpus_allowed > 1)
		dl_pushable_insert(rq, p);
}

void dl_set_current(struct rq *rq)
{
	struct task_struct *p = rq->curr;

	p->se.exec_start = rq_clock_task(rq);
	dl_pushable_remove(rq, p);
}

void dl_tick(struct rq *rq, struct task_struct *p, int queued)
{
	dl_update_current(rq);
	if (sched_hrtick_usable(rq) && queued && p->dl.runtime > 0 && dl_is_leftmost(p, &rq->dl))
		rq_hrtick_start(rq, (u64)p->dl.runtime);
}

void dl_task_fork(struct task_struct *p) {}

void dl_switched_from(struct rq *rq, struct task_struct *p)
{
	// Its bandwidth leaves at the 0-lag time (the inactive timer gives it
	// back if the task does not return to the class before).
	if (task_on_rq_queued(p) && p->dl.max_runtime)
		dl_task_non_contending(rq, p);
	if (!task_on_rq_queued(p)) {
		// A blocked task still active leaves the active utilisation now
		// (its timer returns the reservation); one already inactive, or
		// that never ran, is past its 0-lag time: nothing would ever
		// return its reservation, so it goes now.
		if (p->dl.non_contending)
			dl_sub_running_bw(&rq->dl, p->dl.task_bw);
		dl_sub_this_bw(&rq->dl, p->dl.task_bw);
		if (!p->dl.non_contending && p->dl.max_runtime)
			dl_release_task_bw(p);
	}
	p->dl.non_contending = 0;
	if (task_on_rq_queued(p) && !rq->dl.dl_nr_running)
		dl_queue_pull(rq);
}

void dl_switched_to(struct rq *rq, struct task_struct *p)
{
	dl_cancel_inactive_timer(p);
	if (!task_on_rq_queued(p)) {
		dl_add_this_bw(&rq->dl, p->dl.task_bw);
		return;
	}
	u64 clock = rq_clock(rq);
	if (dl_time_before(p->dl.deadline, clock)) {
		WARN_ON(p->dl.boosted);
		WARN_ON(dl_time_before(clock, p->dl.deadline));
		if (!p->dl.throttled) {
			p->dl.deadline = clock + p->dl.rel_deadline;
			p->dl.runtime = (s64)p->dl.max_runtime;
		}
	}
	if (rq->curr != p) {
		if (p->nr_cpus_allowed > 1 && rq->dl.overload_marked &&
		    !RB_EMPTY_ROOT(&rq->dl.pushable_tree.root))
			dl_queue_push(rq);
		if (dl_task(rq->curr))
			dl_check_preempt(rq, p, 0);
		else
			rq_resched_curr(rq);
	}
}

void dl_prio_changed(struct rq *rq, struct task_struct *p, int oldprio)
{
	if (!task_on_rq_queued(p) && rq->curr != p)
		return;
	if (!rq->dl.overload_marked)
		dl_queue_pull(rq);
	if (dl_time_before(rq->dl.earliest_deadline, p->dl.deadline))
		rq_resched_curr(rq);
}

__no_lock_analysis enum hrtimer_restart dl_replenish_timer_fn(struct hrtimer *timer)
{
	struct dl_entity *e = container_of(timer, struct dl_entity, replenish_timer);
	struct task_struct *p = dl_task_of(e);
	struct rq_lock_cookie rf;
	struct rq *rq = task_lock_rq(p, &rf);

	// A policy change, a boost or a cancel raced with the timer.
	if (!dl_task(p) || e->boosted || !e->throttled)
		goto unlock;
	rq_clock_update(rq);
	if (!task_on_rq_queued(p)) {
		dl_entity_replenish_at(e, e, rq_clock(rq));
		goto unlock;
	}
	if (!rq->online) {
		rq_unpin_lock(rq, &rf);
		rq = dl_offline_migrate(p, rq);
		rq_pin_lock(rq, &rf);
		rq_clock_update(rq);
	}
	dl_enqueue_task(rq, p, ENQUEUE_REPLENISH);
	if (dl_task(rq->curr))
		dl_check_preempt(rq, p, 0);
	else
		rq_resched_curr(rq);
	if (!RB_EMPTY_ROOT(&rq->dl.pushable_tree.root)) {
		rq_unpin_lock(rq, &rf);
		dl_push_one(rq);
		rq_repin_lock(rq, &rf);
	}
unlock:
	task_unlock_rq(rq, p, &rf);
	put_task_struct(p);
	return HRTIMER_NORESTART;
}

__no_lock_analysis enum hrtimer_restart dl_inactive_timer_fn(struct hrtimer *timer)
{
	struct dl_entity *e = container_of(timer, struct dl_entity, inactive_timer);
	struct task_struct *p = dl_task_of(e);
	struct rq_lock_cookie rf;
	struct rq *rq = task_lock_rq(p, &rf);

	if (!dl_task(p) || p->state == TASK_DEAD) {
		if (p->state == TASK_DEAD && e->non_contending) {
			dl_sub_running_bw(&rq->dl, e->task_bw);
			dl_sub_this_bw(&rq->dl, e->task_bw);
			e->non_contending = 0;
		}
		dl_release_task_bw(p);
	} else if (e->non_contending) {
		rq_clock_update(rq);
		dl_sub_running_bw(&rq->dl, e->task_bw);
		e->non_contending = 0;
	}
	task_unlock_rq(rq, p, &rf);
	put_task_struct(p);
	return HRTIMER_NORESTART;
}

} // namespace

extern "C" {

void dl_rq_init(struct dl_rq *dl_rq)
{
	dl_rq->dl_tree = RB_ROOT_CACHED;
	dl_rq->dl_nr_running = 0;
	dl_rq->earliest_deadline = 0;
	dl_rq->earliest_pushable_deadline = 0;
	dl_rq->dl_nr_migratory = 0;
	dl_rq->overload_marked = 0;
	dl_rq->pushable_tree = RB_ROOT_CACHED;
	dl_rq->running_bw = 0;
	dl_rq->this_bw = 0;
	dl_rq_init_reclaim(dl_rq);
}

void dl_entity_timers_init(struct dl_entity *e)
{
	hrtimer_init(&e->replenish_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	e->replenish_timer.function = dl_replenish_timer_fn;
	hrtimer_init(&e->inactive_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	e->inactive_timer.function = dl_inactive_timer_fn;
}

void dl_cancel_inactive_timer(struct task_struct *p)
{
	if (hrtimer_try_to_cancel(&p->dl.inactive_timer) == 1)
		put_task_struct(p);
}

void dl_add_running_bw(struct dl_rq *dl_rq, u64 bw)
{
	u64 old = dl_rq->running_bw;

	lockdep_assert_held(&container_of(dl_rq, struct rq, dl)->lock);
	dl_rq->running_bw += bw;
	WARN_ONCE(dl_rq->running_bw < old, "dl_rq->running_bw < old\n");
	WARN_ONCE(dl_rq->running_bw > dl_rq->this_bw, "dl_rq->running_bw > dl_rq->this_bw\n");
}

void dl_sub_running_bw(struct dl_rq *dl_rq, u64 bw)
{
	u64 old = dl_rq->running_bw;

	lockdep_assert_held(&container_of(dl_rq, struct rq, dl)->lock);
	dl_rq->running_bw -= bw;
	if (WARN_ONCE(dl_rq->running_bw > old, "dl_rq->running_bw > old\n"))
		dl_rq->running_bw = 0;
}

void dl_add_this_bw(struct dl_rq *dl_rq, u64 bw)
{
	u64 old = dl_rq->this_bw;

	lockdep_assert_held(&container_of(dl_rq, struct rq, dl)->lock);
	dl_rq->this_bw += bw;
	WARN_ONCE(dl_rq->this_bw < old, "dl_rq->this_bw < old\n");
}

void dl_sub_this_bw(struct dl_rq *dl_rq, u64 bw)
{
	u64 old = dl_rq->this_bw;

	lockdep_assert_held(&container_of(dl_rq, struct rq, dl)->lock);
	dl_rq->this_bw -= bw;
	if (WARN_ONCE(dl_rq->this_bw > old, "dl_rq->this_bw > old\n"))
		dl_rq->this_bw = 0;
	WARN_ONCE(dl_rq->running_bw > dl_rq->this_bw, "dl_rq->running_bw > dl_rq->this_bw\n");
}

void dl_update_current(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	struct dl_entity *e = &curr->dl;
	struct dl_rq *dl_rq = &rq->dl;

	if (!dl_task(curr) || !dl_entity_queued(e))
		return;
	u64 now = rq_clock_task(rq);
	s64 delta = (s64)(now - curr->se.exec_start);
	if (delta <= 0) {
		if (!e->yielded)
			return;
		delta = 0;
	} else {
		rq_freq_update(rq, SCHED_CPUFREQ_DL);
		if (READ_ONCE(sched_schedstats))
			curr->se.statistics.exec_max = max(curr->se.statistics.exec_max, (u64)delta);
		curr->se.sum_exec_runtime += delta;
		curr->se.exec_start = now;
		// The process's CPU-time timers and the CPU-accounting groups
		// are charged once those exist.
		rq->rt_avg += (u64)delta * SCHED_CAPACITY_SCALE;
		rq_rt_avg_decay(rq);
		u64 charged = (u64)delta;
		if (e->sched_flags & SCHED_FLAG_RECLAIM)
			charged = dl_reclaim_scale(charged, dl_rq->this_bw, dl_rq->running_bw, dl_rq->spare_bw,
			                           dl_rq->reclaim_ratio, e->task_bw);
		e->runtime -= (s64)charged;
	}

	if (e->runtime <= 0 || e->yielded) {
		e->throttled = 1;
		entity_unqueue(rq, e);
		dl_pushable_remove(rq, curr);
		// A boosted task, or one whose next period already began, is
		// replenished at once.
		if (e->boosted || !dl_arm_replenish_timer(rq, curr))
			dl_enqueue_task(rq, curr, ENQUEUE_REPLENISH);
		if (!dl_is_leftmost(curr, dl_rq))
			rq_resched_curr(rq);
	}

	// Deadline run time counts against the real-time allowance too.
	if (delta > 0 && rt_bandwidth_enabled()) {
		struct rt_rq *rt_rq = &rq->rt;
		raw_spin_lock(&rt_rq->rt_runtime_lock);
		if (rt_budget_chargeable(rt_rq))
			rt_rq->rt_time += (u64)delta;
		raw_spin_unlock(&rt_rq->rt_runtime_lock);
	}
}

void dl_enqueue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	struct dl_entity *pi = &p->dl;
	struct task_struct *top = p->pi_top_task;

	if (top && p->dl.boosted && dl_prio(top->normal_prio)) {
		pi = &top->dl;
	} else if (!dl_prio(p->normal_prio)) {
		// A task leaving its boost that overran on the way out: it
		// returns to its own class, nothing to replenish.
		BUG_ON(!p->dl.boosted || flags != ENQUEUE_REPLENISH);
		return;
	}

	if (!p->dl.throttled && p->dl.rel_deadline != p->dl.period)
		dl_check_constrained(rq, p);
	if (p->on_rq == TASK_ON_RQ_MIGRATING || (flags & ENQUEUE_RESTORE)) {
		dl_add_this_bw(&rq->dl, p->dl.task_bw);
		dl_add_running_bw(&rq->dl, p->dl.task_bw);
	}
	// A throttled task is queued by its replenishment timer.
	if (p->dl.throttled && !(flags & ENQUEUE_REPLENISH)) {
		if (flags & ENQUEUE_WAKEUP)
			dl_task_contending(rq, &p->dl, flags);
		return;
	}
	entity_enqueue(rq, &p->dl, pi, flags);
	if (!task_current(rq, p) && p->nr_cpus_allowed > 1)
		dl_pushable_insert(rq, p);
}

void dl_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags)
{
	struct task_struct *curr = rq->curr;

	if (dl_time_before(p->dl.deadline, curr->dl.deadline)) {
		rq_resched_curr(rq);
		return;
	}
	// Equal deadlines: p goes first when the running task can move and p
	// cannot.
	if (p->dl.deadline != curr->dl.deadline || need_resched_of(curr))
		return;
	if (curr->nr_cpus_allowed == 1 || !cpudeadline_find_later(&rq->rd->cpudl, curr, nullptr))
		return;
	if (p->nr_cpus_allowed != 1 && cpudeadline_find_later(&rq->rd->cpudl, p, nullptr))
		return;
	rq_resched_curr(rq);
}

}

const struct sched_class_ops sched_class_deadline = {
	.next = &sched_class_rt,
	.enqueue = dl_enqueue_task,
	.dequeue = dl_dequeue_task,
	.yield = dl_yield,
	.yield_to = nullptr,
	.check_preempt = dl_check_preempt,
	.pick_next = dl_pick_next,
	.put_prev = dl_put_prev,
	.select_cpu = dl_select_cpu,
	.migrate = dl_migrate,
	.task_woken = dl_task_woken,
	.set_cpus_allowed = dl_set_allowed_cpus,
	.rq_online = dl_rq_online,
	.rq_offline = dl_rq_offline,
	.set_curr = dl_set_current,
	.tick = dl_tick,
	.fork = dl_task_fork,
	.dead = nullptr,
	.switched_from = dl_switched_from,
	.switched_to = dl_switched_to,
	.prio_changed = dl_prio_changed,
	.rr_interval = nullptr,
	.update_curr = dl_update_current,
	.change_group = nullptr,
};
