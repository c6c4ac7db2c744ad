// The real-time class: first-in-first-out and round-robin tasks run strictly
// by priority, below the deadline class and above the fair class. Each queue
// keeps one list per priority and a bitmap of the non-empty ones, so that
// picking is the lowest set bit and the head of one list. Entities are
// hierarchical (a task group's queue on a CPU is an entity in its parent's
// queue): every queueing change takes the whole chain off and puts it back,
// so a group entity is listed at its queue's current best priority. A
// round-robin task goes to the tail of its list when its slice runs out.
// Bandwidth control is rt_bandwidth.cpp; pushing and pulling rt_balance.cpp.
#include "rt.h"
#include <zorva/jiffies.h>
#include <zorva/sched_cpufreq.h>
#include <zorva/posix-timers.h>

extern "C" {
// The round-robin slice in ticks (100 ms), and its sysctl in milliseconds.
int sched_rr_timeslice = 10;
int sysctl_sched_rr_timeslice = 100;
}

namespace {

inline int rt_entity_prio(struct rt_entity *e)
{
	return e->own_queue ? e->own_queue->top_prio : rt_task_of(e)->prio;
}

inline unsigned int rt_entity_nr_running(struct rt_entity *e)
{
	return e->own_queue ? e->own_queue->rt_nr_running : 1;
}

inline unsigned int rt_entity_rr_nr(struct rt_entity *e)
{
	if (e->own_queue)
		return e->own_queue->rr_nr_queued;
	return rt_task_of(e)->policy == SCHED_RR;
}

inline bool rt_entity_boosted(struct rt_entity *e)
{
	if (e->own_queue)
		return e->own_queue->boosted_count != 0;
	struct task_struct *p = rt_task_of(e);
	return p->prio != p->normal_prio;
}

// An operation moves the entity unless it saves (or restores) without
// moving: that pair keeps the entity's place in its list.
inline bool rt_move_entity(u32 flags) { return (flags & (DEQUEUE_SAVE | DEQUEUE_MOVE)) != DEQUEUE_SAVE; }

inline int prio_array_first(const struct rt_prio_array *a)
{
	if (a->bitmap[0])
		return __builtin_ctzll(a->bitmap[0]);
	return 64 + __builtin_ctzll(a->bitmap[1]);
}

inline void prio_bit_set(struct rt_prio_array *a, int prio) { a->bitmap[prio / 64] |= 1ULL << (prio % 64); }
inline void prio_bit_clear(struct rt_prio_array *a, int prio) { a->bitmap[prio / 64] &= ~(1ULL << (prio % 64)); }

void entity_link(struct rt_rq *q, struct rt_entity *e, bool head)
{
	int prio = rt_entity_prio(e);
	struct list_head *queue = &q->prio_array.queue[prio];

	if (head)
		list_add(&e->run_link, queue);
	else
		list_add_tail(&e->run_link, queue);
	prio_bit_set(&q->prio_array, prio);
	e->on_list = 1;
}

void entity_unlink(struct rt_rq *q, struct rt_entity *e)
{
	int prio = rt_entity_prio(e);

	list_del_init(&e->run_link);
	if (list_empty(&q->prio_array.queue[prio]))
		prio_bit_clear(&q->prio_array, prio);
	e->on_list = 0;
}

void entity_requeue(struct rt_rq *q, struct rt_entity *e, bool head)
{
	if (!e->on_queue)
		return;
	struct list_head *queue = &q->prio_array.queue[rt_entity_prio(e)];
	if (head)
		list_move(&e->run_link, queue);
	else
		list_move_tail(&e->run_link, queue);
}

void requeue_task(struct rq *rq, struct task_struct *p, bool head)
{
	for (struct rt_entity *e = &p->rt; e; e = e->parent)
		entity_requeue(e->queue, e, head);
}

// The queue's best priority went up: the CPU's level in the priority map
// follows for the root queue of an online run queue.
void account_prio_add(struct rt_rq *q, int prio)
{
	if (prio < q->top_prio) {
		q->top_prio = prio;
		struct rq *rq = q->rq;
		if (rt_rq_is_root(q) && rq->online)
			cpupri_update(&rq->rd->cpupri, rq->cpu, prio);
	}
}

void account_prio_remove(struct rt_rq *q, int prio)
{
	int prev = q->top_prio;

	if (q->rt_nr_running) {
		WARN_ON(prio < prev);
		if (prio == prev)
			q->top_prio = prio_array_first(&q->prio_array);
	} else {
		q->top_prio = MAX_RT_PRIO;
	}
	struct rq *rq = q->rq;
	if (rt_rq_is_root(q) && rq->online && q->top_prio != prev)
		cpupri_update(&rq->rd->cpupri, rq->cpu, q->top_prio);
}

void account_add(struct rt_entity *e, struct rt_rq *q)
{
	int prio = rt_entity_prio(e);

	WARN_ON(!rt_prio(prio));
	q->rt_nr_running += rt_entity_nr_running(e);
	q->rr_nr_queued += rt_entity_rr_nr(e);
	account_prio_add(q, prio);
	if (rt_entity_is_task(e) && rt_rq_is_root(q)) {
		q->rt_nr_tasks++;
		if (rt_task_of(e)->nr_cpus_allowed > 1)
			q->rt_nr_migratory++;
		rt_update_overload(q);
	}
	if (rt_entity_boosted(e))
		q->boosted_count++;
	if (q->tg)
		rt_budget_start_timer(&q->tg->rt_budget);
}

void account_remove(struct rt_entity *e, struct rt_rq *q)
{
	int prio = rt_entity_prio(e);

	WARN_ON(!rt_prio(prio));
	WARN_ON(!q->rt_nr_running);
	q->rt_nr_running -= rt_entity_nr_running(e);
	q->rr_nr_queued -= rt_entity_rr_nr(e);
	account_prio_remove(q, prio);
	if (rt_entity_is_task(e) && rt_rq_is_root(q)) {
		q->rt_nr_tasks--;
		if (rt_task_of(e)->nr_cpus_allowed > 1)
			q->rt_nr_migratory--;
		rt_update_overload(q);
	}
	if (rt_entity_boosted(e))
		q->boosted_count--;
	WARN_ON(!q->rt_nr_running && q->boosted_count);
}

void entity_enqueue_one(struct rt_entity *e, u32 flags)
{
	struct rt_rq *q = e->queue;
	struct rt_rq *group = e->own_queue;

	// An empty or throttled group queue is neither listed nor counted in
	// its parent.
	if (group && (rt_rq_throttled(group) || !group->rt_nr_running)) {
		if (e->on_list)
			entity_unlink(q, e);
		return;
	}
	if (rt_move_entity(flags)) {
		WARN_ON_ONCE(e->on_list);
		entity_link(q, e, flags & ENQUEUE_HEAD);
	}
	e->on_queue = 1;
	account_add(e, q);
}

void entity_dequeue_one(struct rt_entity *e, u32 flags)
{
	struct rt_rq *q = e->queue;

	if (rt_move_entity(flags)) {
		WARN_ON_ONCE(!e->on_list);
		entity_unlink(q, e);
	}
	e->on_queue = 0;
	account_remove(e, q);
}

// Takes the chain off from the top down, recording the way back in `back`.
void entity_dequeue_stack(struct rt_entity *e, u32 flags)
{
	struct rt_entity *back = nullptr;

	for (; e; e = e->parent) {
		e->back = back;
		back = e;
	}
	rt_rq_detach_top(back->queue->rq);
	for (e = back; e; e = e->back)
		if (e->on_queue)
			entity_dequeue_one(e, flags);
}

void rt_enqueue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	struct rt_entity *e = &p->rt;

	if (flags & ENQUEUE_WAKEUP)
		e->watchdog_ticks = 0;
	rt_entity_enqueue(e, flags);
	if (!task_current(rq, p) && p->nr_cpus_allowed > 1)
		rt_pushable_add(rq, p);
}

void rt_dequeue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	rt_update_current(rq);
	rt_entity_dequeue(&p->rt, flags);
	rt_pushable_remove(rq, p);
}

void rt_yield(struct rq *rq) { requeue_task(rq, rq->curr, false); }

void rt_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags)
{
	struct task_struct *curr = rq->curr;

	if (p->prio < curr->prio) {
		rq_resched_curr(rq);
		return;
	}
	// Equal priority: let p go first when the running task can be pushed
	// to another CPU and p cannot.
	if (p->prio != curr->prio || need_resched_of(curr))
		return;
	if (curr->nr_cpus_allowed == 1 || !cpupri_find_lowest(&rq->rd->cpupri, curr, nullptr))
		return;
	if (p->nr_cpus_allowed != 1 && cpupri_find_lowest(&rq->rd->cpupri, p, nullptr))
		return;
	requeue_task(rq, p, true);
	rq_resched_curr(rq);
}

struct task_struct *rt_pick_next(struct rq *rq, struct task_struct *prev, struct rq_lock_cookie *rf)
{
	struct rt_rq *q = &rq->rt;

	if (prev->prio < q->top_prio) {
		// prev outranks everything queued here: it is going away, and a
		// higher-priority task may wait on another CPU.
		rq_unpin_lock(rq, rf);
		rt_pull(rq);
		rq_repin_lock(rq, rf);
		if ((rq->stop && task_on_rq_queued(rq->stop)) || rq->dl.dl_nr_running)
			return RETRY_TASK;
	}
	if (prev->sched_class == &sched_class_rt)
		rt_update_current(rq);
	if (!q->counted_in_rq)
		return nullptr;

	prev->sched_class->put_prev(rq, prev);
	struct rt_entity *e;
	do {
		int idx = prio_array_first(&q->prio_array);
		BUG_ON(idx >= MAX_RT_PRIO);
		struct list_head *queue = &q->prio_array.queue[idx];
		BUG_ON(list_empty(queue));
		e = list_entry(queue->next, struct rt_entity, run_link);
		q = e->own_queue;
	} while (q);

	struct task_struct *p = rt_task_of(e);
	p->se.exec_start = rq_clock_task(rq);
	rt_pushable_remove(rq, p);
	if (!plist_head_empty(&rq->rt.pushable_list))
		rt_queue_push(rq);
	return p;
}

void rt_put_prev(struct rq *rq, struct task_struct *p)
{
	rt_update_current(rq);
	if (p->rt.on_queue && p->nr_cpus_allowed > 1)
		rt_pushable_add(rq, p);
}

void rt_set_current(struct rq *rq)
{
	struct task_struct *p = rq->curr;

	p->se.exec_start = rq_clock_task(rq);
	rt_pushable_remove(rq, p);
}

// A task with a run-time limit that ran too long without sleeping: the CPU
// timers act on it at their next check.
void rt_watchdog(struct rq *rq, struct task_struct *p)
{
	unsigned long soft = task_rlimit(p, RLIMIT_RTTIME);
	unsigned long hard = task_rlimit_max(p, RLIMIT_RTTIME);

	if (soft == RLIM_INFINITY)
		return;
	if (p->rt.watchdog_stamp != jiffies) {
		p->rt.watchdog_ticks++;
		p->rt.watchdog_stamp = jiffies;
	}
	unsigned long limit = min(soft, hard);
	unsigned long usec_per_tick = 1000000 / HZ;
	limit = (limit + usec_per_tick - 1) / usec_per_tick;
	if (p->rt.watchdog_ticks > limit)
		cpu_timers_expire_sched_now(p);
}

void rt_tick(struct rq *rq, struct task_struct *p, int queued)
{
	rt_update_current(rq);
	rt_watchdog(rq, p);

	if (p->policy != SCHED_RR)
		return;
	if (--p->rt.slice_left)
		return;
	p->rt.slice_left = (u32)sched_rr_timeslice;
	// To the tail at every level, unless the task is alone everywhere.
	for (struct rt_entity *e = &p->rt; e; e = e->parent) {
		if (e->run_link.prev != e->run_link.next) {
			requeue_task(rq, p, false);
			rq_resched_curr(rq);
			return;
		}
	}
}

void rt_prio_changed(struct rq *rq, struct task_struct *p, int oldprio)
{
	if (!task_on_rq_queued(p))
		return;
	if (task_current(rq, p)) {
		if (oldprio < p->prio)
			rt_queue_pull(rq);
		if (p->prio > rq->rt.top_prio)
			rq_resched_curr(rq);
	} else if (p->prio < rq->curr->prio) {
		rq_resched_curr(rq);
	}
}

void rt_switched_from(struct rq *rq, struct task_struct *p)
{
	if (!task_on_rq_queued(p) || rq->rt.rt_nr_running)
		return;
	rt_queue_pull(rq);
}

void rt_switched_to(struct rq *rq, struct task_struct *p)
{
	if (!task_on_rq_queued(p) || task_current(rq, p))
		return;
	if (p->nr_cpus_allowed > 1 && rq->rt.overload_marked && !plist_head_empty(&rq->rt.pushable_list))
		rt_queue_push(rq);
	if (p->prio < rq->curr->prio)
		rq_resched_curr(rq);
}

unsigned int rt_rr_interval(struct rq *rq, struct task_struct *p)
{
	return p->policy == SCHED_RR ? (unsigned int)sched_rr_timeslice : 0;
}

} // namespace

extern "C" {

void rt_rq_init(struct rt_rq *q)
{
	for (int i = 0; i < MAX_RT_PRIO; i++)
		INIT_LIST_HEAD(&q->prio_array.queue[i]);
	q->prio_array.bitmap[0] = 0;
	// Bit 100 stays set: a search of the second word always stops there.
	q->prio_array.bitmap[1] = 1ULL << (MAX_RT_PRIO - 64);
	q->rt_nr_running = 0;
	q->rr_nr_queued = 0;
	q->top_prio = MAX_RT_PRIO;
	q->top_pushable_prio = MAX_RT_PRIO;
	q->rt_nr_migratory = 0;
	q->rt_nr_tasks = 0;
	q->overload_marked = 0;
	plist_head_init(&q->pushable_list);
	q->ipi_push_state = 0;
	q->ipi_push_cpu = (int)nr_cpu_ids;
	raw_spin_lock_init(&q->push_lock);
	init_irq_work(&q->ipi_push_work, rt_push_ipi_work);
	q->counted_in_rq = 0;
	q->rt_time = 0;
	q->rt_throttled = 0;
	q->rt_runtime = 0;
	raw_spin_lock_init(&q->rt_runtime_lock);
	q->boosted_count = 0;
}

void rt_rq_attach_top(struct rq *rq)
{
	struct rt_rq *q = &rq->rt;

	if (q->counted_in_rq || rt_rq_throttled(q) || !q->rt_nr_running)
		return;
	rq_add_nr_running(rq, q->rt_nr_running);
	q->counted_in_rq = 1;
}

void rt_rq_detach_top(struct rq *rq)
{
	struct rt_rq *q = &rq->rt;

	if (!q->counted_in_rq)
		return;
	BUG_ON(!rq->nr_running);
	rq_sub_nr_running(rq, q->rt_nr_running);
	q->counted_in_rq = 0;
}

void rt_entity_enqueue(struct rt_entity *e, u32 flags)
{
	struct rq *rq = e->queue->rq;

	entity_dequeue_stack(e, flags);
	for (; e; e = e->parent)
		entity_enqueue_one(e, flags);
	rt_rq_attach_top(rq);
}

void rt_entity_dequeue(struct rt_entity *e, u32 flags)
{
	struct rq *rq = e->queue->rq;

	entity_dequeue_stack(e, flags);
	for (; e; e = e->parent) {
		struct rt_rq *group = e->own_queue;
		if (group && group->rt_nr_running)
			entity_enqueue_one(e, flags);
	}
	rt_rq_attach_top(rq);
}

void rt_update_current(struct rq *rq)
{
	struct task_struct *curr = rq->curr;

	if (curr->sched_class != &sched_class_rt)
		return;
	u64 now = rq_clock_task(rq);
	s64 delta = (s64)(now - curr->se.exec_start);
	if (delta <= 0)
		return;

	rq_freq_update(rq, SCHED_CPUFREQ_RT);
	if (READ_ONCE(sched_schedstats))
		curr->se.statistics.exec_max = max(curr->se.statistics.exec_max, (u64)delta);
	curr->se.sum_exec_runtime += delta;
	curr->se.exec_start = now;
	// The process's CPU-time timers and the CPU-accounting groups are
	// charged once those exist.
	rq->rt_avg += (u64)delta * SCHED_CAPACITY_SCALE;
	rq_rt_avg_decay(rq);
	if (rt_bandwidth_enabled())
		rt_charge_runtime(rq, &curr->rt, (u64)delta);
}

}

const struct sched_class_ops sched_class_rt = {
	.next = &sched_class_fair,
	.enqueue = rt_enqueue_task,
	.dequeue = rt_dequeue_task,
	.yield = rt_yield,
	.yield_to = nullptr,
	.check_preempt = rt_check_preempt,
	.pick_next = rt_pick_next,
	.put_prev = rt_put_prev,
	.select_cpu = rt_select_cpu,
	.migrate = nullptr,
	.task_woken = rt_task_woken,
	.set_cpus_allowed = sched_cpus_allowed_store,
	.rq_online = rt_rq_online,
	.rq_offline = rt_rq_offline,
	.set_curr = rt_set_current,
	.tick = rt_tick,
	.fork = nullptr,
	.dead = nullptr,
	.switched_from = rt_switched_from,
	.switched_to = rt_switched_to,
	.prio_changed = rt_prio_changed,
	.rr_interval = rt_rr_interval,
	.update_curr = rt_update_current,
	.change_group = nullptr,
};
