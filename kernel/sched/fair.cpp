// The fair run queue at entity level: every entity carries a virtual run time
// (its run time scaled inversely by its weight) and the queue runs the entity
// that is furthest behind, kept in an ordered tree with its leftmost entity
// cached. Charging the running entity, placing entities that wake or are
// forked, queueing and dequeueing, choosing the next entity (with the next,
// last and skip hints), and the preemption checks at the tick and at
// wake-up. Everything runs under the CPU's run-queue lock.
#include "fair.h"

namespace {

inline struct sched_fair_entity *entity_of(struct rb_tree_node *node)
{
	return node ? rb_entry(node, struct sched_fair_entity, tree_node) : nullptr;
}

inline bool vruntime_before(u64 a, u64 b) { return (s64)(a - b) < 0; }

inline u64 vruntime_min(u64 a, u64 b) { return vruntime_before(a, b) ? a : b; }

// ---- Statistics (kept only while scheduler statistics are on) ----------------

void stats_wait_start(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	u64 now = rq_clock(rq_of(cfs_rq));
	u64 start = now;

	// A migrating task carries its wait so far as a delta.
	if (entity_is_task(se) && task_on_rq_migrating(task_of(se))) {
		s64 d = (s64)(now - se->statistics.wait_start);
		start = d > 0 ? (u64)d : now;
	}
	se->statistics.wait_start = start;
}

void stats_wait_end(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	u64 delta = rq_clock(rq_of(cfs_rq)) - se->statistics.wait_start;

	if (entity_is_task(se) && task_on_rq_migrating(task_of(se))) {
		se->statistics.wait_start = delta;
		return;
	}
	se->statistics.wait_max = max(se->statistics.wait_max, delta);
	se->statistics.wait_count++;
	se->statistics.wait_sum += delta;
	se->statistics.wait_start = 0;
}

// The end of a sleep or block: how long it lasted.
void stats_sleep_end(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	u64 now = rq_clock(rq_of(cfs_rq));
	struct sched_fair_statistics *st = &se->statistics;

	if (st->sleep_start) {
		s64 d = (s64)(now - st->sleep_start);
		u64 delta = d > 0 ? (u64)d : 0;
		st->sleep_max = max(st->sleep_max, delta);
		st->sleep_start = 0;
		st->sum_sleep_runtime += delta;
	}
	if (st->block_start) {
		s64 d = (s64)(now - st->block_start);
		u64 delta = d > 0 ? (u64)d : 0;
		st->block_max = max(st->block_max, delta);
		st->block_start = 0;
		st->sum_sleep_runtime += delta;
		if (entity_is_task(se) && task_of(se)->in_iowait) {
			st->iowait_sum += delta;
			st->iowait_count++;
		}
	}
}

void stats_enqueue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, u32 flags)
{
	if (!READ_ONCE(sched_schedstats))
		return;
	if (se != cfs_rq->curr)
		stats_wait_start(cfs_rq, se);
	if (flags & ENQUEUE_WAKEUP)
		stats_sleep_end(cfs_rq, se);
}

void stats_dequeue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, u32 flags)
{
	if (!READ_ONCE(sched_schedstats))
		return;
	if (se != cfs_rq->curr)
		stats_wait_end(cfs_rq, se);
	if ((flags & DEQUEUE_SLEEP) && entity_is_task(se)) {
		struct task_struct *p = task_of(se);
		long state = READ_ONCE(p->state);
		if (state & TASK_INTERRUPTIBLE)
			se->statistics.sleep_start = rq_clock(rq_of(cfs_rq));
		if (state & TASK_UNINTERRUPTIBLE)
			se->statistics.block_start = rq_clock(rq_of(cfs_rq));
	}
}

// Entities that drift more than three periods from the floor are counted.
void spread_check(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	s64 d = (s64)(se->vruntime - cfs_rq->min_vruntime);

	if (d < 0)
		d = -d;
	if (d > 3 * (s64)sysctl_sched_latency && READ_ONCE(sched_schedstats))
		cfs_rq->nr_spread_over++;
}

// The tick check of a queue with more than one entity.
void check_preempt_tick(struct cfs_rq *cfs_rq, struct sched_fair_entity *curr)
{
	u64 ideal = cfs_entity_slice(cfs_rq, curr);
	u64 ran = curr->sum_exec_runtime - curr->slice_start_runtime;

	if (ran > ideal) {
		rq_resched_curr(rq_of(cfs_rq));
		cfs_clear_buddies(cfs_rq, curr);
		return;
	}
	if (ran < sysctl_sched_min_granularity)
		return;
	struct sched_fair_entity *first = cfs_first_entity(cfs_rq);
	if (!first)
		return;
	s64 d = (s64)(curr->vruntime - first->vruntime);
	if (d >= 0 && (u64)d > ideal)
		rq_resched_curr(rq_of(cfs_rq));
}

// Lifts two entities to ancestors that share a queue.
void find_matching_entities(struct sched_fair_entity **se, struct sched_fair_entity **pse)
{
	while ((*se)->depth > (*pse)->depth)
		*se = parent_entity(*se);
	while ((*pse)->depth > (*se)->depth)
		*pse = parent_entity(*pse);
	while (cfs_rq_of(*se) != cfs_rq_of(*pse)) {
		*se = parent_entity(*se);
		*pse = parent_entity(*pse);
	}
}

template <struct sched_fair_entity *cfs_rq::*Buddy>
void clear_buddy_chain(struct sched_fair_entity *se)
{
	for_each_sched_entity(se) {
		struct cfs_rq *q = cfs_rq_of(se);
		if (q->*Buddy != se)
			break;
		q->*Buddy = nullptr;
	}
}

template <struct sched_fair_entity *cfs_rq::*Buddy>
void mark_buddy_chain(struct sched_fair_entity *se)
{
	if (entity_is_task(se) && task_has_idle_policy(task_of(se)))
		return;
	for_each_sched_entity(se) {
		if (WARN(!se->on_rq, "!se->on_rq"))
			return;
		cfs_rq_of(se)->*Buddy = se;
	}
}

} // namespace

extern "C" {

void cfs_account_exec(struct cfs_rq *cfs_rq)
{
	struct sched_fair_entity *curr = cfs_rq->curr;
	u64 now = rq_clock_task(rq_of(cfs_rq));

	if (!curr)
		return;
	s64 delta = (s64)(now - curr->exec_start);
	if (delta <= 0)
		return;
	curr->exec_start = now;
	if (READ_ONCE(sched_schedstats)) {
		curr->statistics.exec_max = max(curr->statistics.exec_max, (u64)delta);
		cfs_rq->exec_clock += delta;
	}
	curr->sum_exec_runtime += delta;
	curr->vruntime += cfs_fair_delta(delta, curr);
	cfs_advance_min_vruntime(cfs_rq);
	// A task's run time also goes to its CPU-accounting group and its
	// process's CPU-time timer once those exist.
	if (cfs_rq->bandwidth_enabled)
		cfs_charge_runtime(cfs_rq, delta);
}

void cfs_advance_min_vruntime(struct cfs_rq *cfs_rq)
{
	struct sched_fair_entity *curr = cfs_rq->curr;
	struct sched_fair_entity *left = entity_of(rb_first_cached(&cfs_rq->timeline));
	u64 v = cfs_rq->min_vruntime;

	if (curr && !curr->on_rq)
		curr = nullptr;
	if (curr)
		v = curr->vruntime;
	if (left)
		v = curr ? vruntime_min(v, left->vruntime) : left->vruntime;
	if ((s64)(v - cfs_rq->min_vruntime) > 0)
		cfs_rq->min_vruntime = v;
}

// Equal keys go after the entities already there, so equal virtual times
// keep their arrival order.
void cfs_tree_insert(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	struct rb_tree_node **link = &cfs_rq->timeline.root.node;
	struct rb_tree_node *parent = nullptr;
	bool leftmost = true;

	while (*link) {
		parent = *link;
		struct sched_fair_entity *entry = entity_of(parent);
		if (vruntime_before(se->vruntime, entry->vruntime)) {
			link = &parent->left;
		} else {
			link = &parent->right;
			leftmost = false;
		}
	}
	rb_link_node(&se->tree_node, parent, link);
	rb_insert_color_cached(&se->tree_node, &cfs_rq->timeline, leftmost);
}

void cfs_tree_remove(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	rb_erase_cached(&se->tree_node, &cfs_rq->timeline);
}

struct sched_fair_entity *cfs_first_entity(struct cfs_rq *cfs_rq)
{
	return entity_of(rb_first_cached(&cfs_rq->timeline));
}

struct sched_fair_entity *cfs_last_entity(struct cfs_rq *cfs_rq)
{
	return entity_of(rb_last(&cfs_rq->timeline.root));
}

// The entity's share of the period, by its weight at every level up.
u64 cfs_entity_slice(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	u64 slice = cfs_period_length(cfs_rq->nr_running + !se->on_rq);

	for_each_sched_entity(se) {
		struct cfs_rq *q = cfs_rq_of(se);
		struct load_weight *load = &q->load;
		struct load_weight with_se;

		if (!se->on_rq) {
			with_se.weight = q->load.weight + se->load.weight;
			with_se.inverse_weight = 0;
			load = &with_se;
		}
		slice = cfs_scale_by_weight(slice, se->load.weight, load);
	}
	return slice;
}

u64 cfs_entity_vslice(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	return cfs_fair_delta(cfs_entity_slice(cfs_rq, se), se);
}

// A new task starts one virtual slice behind the floor; a woken one gets
// up to half a period (a whole one without gentle sleepers) of credit. An
// entity already further ahead keeps its place.
void cfs_position_entity(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, int initial)
{
	u64 v = cfs_rq->min_vruntime;

	if (initial && sched_feat(SF_START_DEBIT))
		v += cfs_entity_vslice(cfs_rq, se);
	if (!initial) {
		u64 credit = sysctl_sched_latency;
		if (sched_feat(SF_GENTLE_FAIR_SLEEPERS))
			credit >>= 1;
		v -= credit;
	}
	if ((s64)(v - se->vruntime) > 0)
		se->vruntime = v;
}

void cfs_account_enqueue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	load_weight_add(&cfs_rq->load, se->load.weight);
	if (!parent_entity(se))
		load_weight_add(&rq_of(cfs_rq)->load, se->load.weight);
	if (entity_is_task(se))
		list_add(&se->cfs_tasks_link, &rq_of(cfs_rq)->cfs_tasks);
	cfs_rq->nr_running++;
}

void cfs_account_dequeue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	load_weight_sub(&cfs_rq->load, se->load.weight);
	if (!parent_entity(se))
		load_weight_sub(&rq_of(cfs_rq)->load, se->load.weight);
	if (entity_is_task(se))
		list_del_init(&se->cfs_tasks_link);
	cfs_rq->nr_running--;
}

void cfs_entity_enqueue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, u32 flags)
{
	// A woken entity that stayed on this CPU keeps its absolute time; every
	// other one arrives relative to the floor.
	bool renormalise = !(flags & ENQUEUE_WAKEUP) || (flags & ENQUEUE_MIGRATED);
	bool curr = cfs_rq->curr == se;

	// The running entity is renormalised against the floor before it moves.
	if (renormalise && curr)
		se->vruntime += cfs_rq->min_vruntime;
	cfs_account_exec(cfs_rq);
	if (renormalise && !curr)
		se->vruntime += cfs_rq->min_vruntime;

	avg_update_entity_avg(se, AVG_UPDATE_GROUP);
	avg_enqueue_runnable(cfs_rq, se);
	cfs_group_shares_update(cfs_rq);
	cfs_account_enqueue(cfs_rq, se);
	if (flags & ENQUEUE_WAKEUP)
		cfs_position_entity(cfs_rq, se, 0);
	stats_enqueue(cfs_rq, se, flags);
	spread_check(cfs_rq, se);
	if (!curr)
		cfs_tree_insert(cfs_rq, se);
	se->on_rq = 1;

	if (cfs_rq->nr_running == 1) {
		cfs_leaf_list_add(cfs_rq);
		if (cfs_rq->bandwidth_enabled && !cfs_rq->curr && !cfs_rq->throttled) {
			cfs_charge_runtime(cfs_rq, 0);
			cfs_check_throttle(cfs_rq);
		}
	}
}

void cfs_entity_dequeue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, u32 flags)
{
	cfs_account_exec(cfs_rq);
	avg_update_entity_avg(se, AVG_UPDATE_GROUP);
	avg_dequeue_runnable(cfs_rq, se);
	stats_dequeue(cfs_rq, se, flags);

	cfs_clear_buddies(cfs_rq, se);
	if (se != cfs_rq->curr)
		cfs_tree_remove(cfs_rq, se);
	se->on_rq = 0;
	cfs_account_dequeue(cfs_rq, se);

	// A sleeper keeps its absolute time for a wake-up on this CPU; anything
	// else leaves relative to the floor.
	if (!(flags & DEQUEUE_SLEEP))
		se->vruntime -= cfs_rq->min_vruntime;
	if (cfs_rq->bandwidth_enabled && !cfs_rq->nr_running)
		cfs_return_surplus_runtime(cfs_rq);
	cfs_group_shares_update(cfs_rq);

	// A temporary dequeue for a change in place moves the floor now; after
	// any other one it moves at the queue's next accounting.
	if ((flags & (DEQUEUE_SAVE | DEQUEUE_MOVE)) == DEQUEUE_SAVE)
		cfs_advance_min_vruntime(cfs_rq);
}

void cfs_make_current(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	if (se->on_rq) {
		if (READ_ONCE(sched_schedstats))
			stats_wait_end(cfs_rq, se);
		cfs_tree_remove(cfs_rq, se);
		avg_update_entity_avg(se, AVG_UPDATE_GROUP);
	}
	se->exec_start = rq_clock_task(rq_of(cfs_rq));
	cfs_rq->curr = se;
	if (READ_ONCE(sched_schedstats) && rq_of(cfs_rq)->load.weight >= 2 * se->load.weight)
		se->statistics.slice_max = max(se->statistics.slice_max,
		                               se->sum_exec_runtime - se->slice_start_runtime);
	se->slice_start_runtime = se->sum_exec_runtime;
}

void cfs_put_current(struct cfs_rq *cfs_rq, struct sched_fair_entity *prev)
{
	if (prev->on_rq)
		cfs_account_exec(cfs_rq);
	if (cfs_rq->bandwidth_enabled)
		cfs_check_throttle(cfs_rq);
	spread_check(cfs_rq, prev);
	if (prev->on_rq) {
		if (READ_ONCE(sched_schedstats))
			stats_wait_start(cfs_rq, prev);
		cfs_tree_insert(cfs_rq, prev);
		avg_update_entity_avg(prev, 0);
	}
	cfs_rq->curr = nullptr;
}

struct sched_fair_entity *cfs_choose_entity(struct cfs_rq *cfs_rq, struct sched_fair_entity *curr)
{
	struct sched_fair_entity *left = cfs_first_entity(cfs_rq);

	if (!left || (curr && vruntime_before(curr->vruntime, left->vruntime)))
		left = curr;
	struct sched_fair_entity *se = left;

	// Honour a yield: run the second best instead when it is not too far
	// behind.
	if (cfs_rq->skip_buddy == se) {
		struct sched_fair_entity *second;
		if (se == curr) {
			second = cfs_first_entity(cfs_rq);
		} else {
			second = entity_of(rb_next(&se->tree_node));
			if (!second || (curr && vruntime_before(curr->vruntime, second->vruntime)))
				second = curr;
		}
		if (second && cfs_preempt_verdict(second, left) < 1)
			se = second;
	}
	// The task that was preempted, then the one that was woken, if either
	// is close enough to the leftmost.
	if (cfs_rq->last_buddy && cfs_preempt_verdict(cfs_rq->last_buddy, left) < 1)
		se = cfs_rq->last_buddy;
	if (cfs_rq->next_buddy && cfs_preempt_verdict(cfs_rq->next_buddy, left) < 1)
		se = cfs_rq->next_buddy;
	cfs_clear_buddies(cfs_rq, se);
	return se;
}

void cfs_entity_tick(struct cfs_rq *cfs_rq, struct sched_fair_entity *curr, int queued)
{
	cfs_account_exec(cfs_rq);
	avg_update_entity_avg(curr, AVG_UPDATE_GROUP);
	cfs_group_shares_update(cfs_rq);
	if (queued) {
		rq_resched_curr(rq_of(cfs_rq));
		return;
	}
	if (!sched_feat(SF_DOUBLE_TICK) && rq_hrtick_active(rq_of(cfs_rq)))
		return;
	if (cfs_rq->nr_running > 1)
		check_preempt_tick(cfs_rq, curr);
}

void cfs_wakeup_preempt(struct rq *rq, struct task_struct *p, int wake_flags)
{
	struct task_struct *curr = rq->curr;
	struct sched_fair_entity *se = &curr->se, *pse = &p->se;
	bool next_buddy_marked = false;

	if (se == pse || cfs_throttled_hierarchy(cfs_rq_of(pse)))
		return;
	bool scale = cfs_rq_of(se)->nr_running >= cfs_nr_latency;
	if (sched_feat(SF_NEXT_BUDDY) && scale && !(wake_flags & WF_FORK)) {
		cfs_mark_next_buddy(pse);
		next_buddy_marked = true;
	}
	if (need_resched_of(curr))
		return;

	if (task_has_idle_policy(curr)) {
		if (task_has_idle_policy(p))
			return;
		goto preempt;
	}
	if (p->policy != SCHED_NORMAL || !sched_feat(SF_WAKEUP_PREEMPTION))
		return;

	find_matching_entities(&se, &pse);
	cfs_account_exec(cfs_rq_of(se));
	if (cfs_preempt_verdict(se, pse) != 1)
		return;
	if (!next_buddy_marked)
		cfs_mark_next_buddy(pse);

preempt:
	rq_resched_curr(rq);
	// The preempted task is a good candidate to run again soon (its cache
	// is warm).
	if (!se->on_rq || curr == rq->idle)
		return;
	if (sched_feat(SF_LAST_BUDDY) && scale && entity_is_task(se))
		cfs_mark_last_buddy(se);
}

void cfs_mark_next_buddy(struct sched_fair_entity *se) { mark_buddy_chain<&cfs_rq::next_buddy>(se); }
void cfs_mark_last_buddy(struct sched_fair_entity *se) { mark_buddy_chain<&cfs_rq::last_buddy>(se); }

void cfs_mark_skip_buddy(struct sched_fair_entity *se)
{
	for_each_sched_entity(se)
		cfs_rq_of(se)->skip_buddy = se;
}

void cfs_clear_buddies(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	if (cfs_rq->last_buddy == se)
		clear_buddy_chain<&cfs_rq::last_buddy>(se);
	if (cfs_rq->next_buddy == se)
		clear_buddy_chain<&cfs_rq::next_buddy>(se);
	if (cfs_rq->skip_buddy == se)
		clear_buddy_chain<&cfs_rq::skip_buddy>(se);
}

// The leaf-queue list keeps every child queue before its parent, so that a
// walk from the head updates children first.
void cfs_leaf_list_add(struct cfs_rq *cfs_rq)
{
	if (cfs_rq->on_leaf_list)
		return;
	struct rq *rq = rq_of(cfs_rq);
	struct task_group *parent_tg = cfs_rq->tg->parent;

	if (!parent_tg) {
		list_add_tail(&cfs_rq->leaf_link, &rq->leaf_cfs_rq_list);
		rq->tmp_alone_branch = &rq->leaf_cfs_rq_list;
	} else if (parent_tg->cfs_rq[cpu_of(rq)]->on_leaf_list) {
		struct cfs_rq *parent = parent_tg->cfs_rq[cpu_of(rq)];
		list_add_tail(&cfs_rq->leaf_link, &parent->leaf_link);
		rq->tmp_alone_branch = &rq->leaf_cfs_rq_list;
	} else {
		list_add(&cfs_rq->leaf_link, rq->tmp_alone_branch);
		rq->tmp_alone_branch = &cfs_rq->leaf_link;
	}
	cfs_rq->on_leaf_list = 1;
}

void cfs_leaf_list_del(struct cfs_rq *cfs_rq)
{
	if (!cfs_rq->on_leaf_list)
		return;
	list_del(&cfs_rq->leaf_link);
	cfs_rq->on_leaf_list = 0;
}

void cfs_rq_init(struct cfs_rq *cfs_rq)
{
	cfs_rq->timeline = RB_ROOT_CACHED;
	cfs_rq->min_vruntime = CFS_MIN_VRUNTIME_INIT;
	INIT_LIST_HEAD(&cfs_rq->leaf_link);
	INIT_LIST_HEAD(&cfs_rq->throttled_link);
	atomic_long_set(&cfs_rq->removed_load_avg, 0);
	atomic_long_set(&cfs_rq->removed_util_avg, 0);
}

}
