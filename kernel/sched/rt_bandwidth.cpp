// Real-time bandwidth control: each real-time queue may run its tasks for
// `rt_runtime` per period of its group's budget; a queue that used more is
// throttled (taken off its CPU's run queue) until the budget's period timer
// hands out the next period. A queue that runs out first borrows what the
// same group's queues on the other CPUs of its root domain do not use; a CPU
// going offline takes back what its queue lent or borrowed. Also the group
// budgets' configuration and its schedulability check, and the real-time
// sysctls, which bound the deadline class too.
#include "rt.h"
#include "deadline.h"
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/mutex.h>
#include <zorva/task.h>
#include <zorva/topology.h>

extern "C" {
// kernel.sched_rt_period_us and kernel.sched_rt_runtime_us (-1: unlimited).
int sysctl_sched_rt_period = 1000000;
int sysctl_sched_rt_runtime = 950000;
// The default budget (the period given to new groups).
struct rt_budget def_rt_budget;
}

namespace {

// Serialises budget changes and their schedulability check.
DEFINE_MUTEX(rt_constraints_mutex);

struct task_group *budget_group(struct rt_budget *b) { return container_of(b, struct task_group, rt_budget); }

void report_throttling(void)
{
	static bool reported;

	if (!reported) {
		reported = true;
		printk_defer_console(KERN_WARNING "sched: RT throttling activated\n");
	}
}

// Takes a throttled queue off its CPU: the root queue leaves the running
// count, a group's queue takes its entity out of the parent.
void rt_rq_remove(struct rt_rq *q)
{
	struct rt_entity *e = q->tg->rt_se[cpu_of(q->rq)];

	if (!e)
		rt_rq_detach_top(q->rq);
	else if (e->on_queue)
		rt_entity_dequeue(e, 0);
}

// q's lock held: the queue used up its allowance.
bool rt_runtime_exceeded(struct rt_rq *q)
{
	if (q->rt_throttled)
		return rt_rq_throttled(q);
	if (q->rt_runtime >= (u64)q->tg->rt_budget.period_ns)
		return false;
	rt_borrow_runtime(q);
	if (q->rt_runtime == RUNTIME_UNLIMITED)
		return false;
	if (q->rt_time > q->rt_runtime) {
		// A group with no allowance at all is not throttled: its time
		// is simply forgotten.
		if (q->tg->rt_budget.runtime_ns) {
			q->rt_throttled = 1;
			report_throttling();
		} else {
			q->rt_time = 0;
		}
		if (rt_rq_throttled(q)) {
			rt_rq_remove(q);
			return true;
		}
	}
	return false;
}

// One period step of budget b over its span; whether the timer may stop.
int rt_period_step(struct rt_budget *b, u64 overrun)
{
	struct task_group *tg = budget_group(b);
	const struct cpumask *span =
	    tg == &root_task_group ? cpu_online_mask : &this_rq()->rd->span;
	int idle = 1, throttled = 0;
	unsigned int i;

	for_each_cpu(i, span) {
		struct rt_rq *q = tg->rt_rq[i];
		struct rq *rq = q->rq;
		int enqueue = 0;

		// A queue with nothing to account is skipped without its
		// run-queue lock.
		raw_spin_lock(&q->rt_runtime_lock);
		bool skip = !q->rt_time && !q->rt_nr_running;
		raw_spin_unlock(&q->rt_runtime_lock);
		if (skip)
			continue;

		raw_spin_lock(&rq->lock);
		if (q->rt_time) {
			raw_spin_lock(&q->rt_runtime_lock);
			if (q->rt_throttled)
				rt_borrow_runtime(q);
			u64 runtime = q->rt_runtime;
			q->rt_time -= min(q->rt_time, overrun * runtime);
			if (q->rt_throttled && q->rt_time < runtime) {
				q->rt_throttled = 0;
				enqueue = 1;
				// The switch to what now runs must read the clock.
				if (q->rt_nr_running && rq->curr == rq->idle)
					rq->clock_update_flags &= ~RQCF_SKIP_REQ;
			}
			if (q->rt_time || q->rt_nr_running)
				idle = 0;
			raw_spin_unlock(&q->rt_runtime_lock);
		} else if (q->rt_nr_running) {
			idle = 0;
			if (!rt_rq_throttled(q))
				enqueue = 1;
		}
		if (q->rt_throttled)
			throttled = 1;
		if (enqueue)
			rt_rq_unthrottle_enqueue(q);
		raw_spin_unlock(&rq->lock);
	}
	if (!throttled && (!rt_bandwidth_enabled() || b->runtime_ns == RUNTIME_UNLIMITED))
		return 1;
	return idle;
}

enum hrtimer_restart rt_period_timer_fn(struct hrtimer *timer)
{
	struct rt_budget *b = container_of(timer, struct rt_budget, period_timer);
	int idle = 0;

	raw_spin_lock(&b->rt_runtime_lock);
	for (;;) {
		u64 overrun = hrtimer_forward_now(timer, ns_to_ktime((u64)b->period_ns));
		if (!overrun)
			break;
		raw_spin_unlock(&b->rt_runtime_lock);
		idle = rt_period_step(b, overrun);
		raw_spin_lock(&b->rt_runtime_lock);
	}
	if (idle)
		b->timer_active = 0;
	raw_spin_unlock(&b->rt_runtime_lock);
	return idle ? HRTIMER_NORESTART : HRTIMER_RESTART;
}

// ---- Schedulability of the group tree -------------------------------------------------

struct has_rt_walk {
	struct task_group *tg;
	bool found;
};

void note_rt_task(struct task_struct *p, void *data)
{
	auto *w = static_cast<struct has_rt_walk *>(data);

	if (rt_prio(p->prio) && p->sched_task_group == w->tg)
		w->found = true;
}

bool tg_has_rt_tasks(struct task_group *tg)
{
	struct has_rt_walk w = {tg, false};

	task_list_walk_threads(note_rt_task, &w);
	return w.found;
}

struct schedulable_args {
	struct task_group *tg;
	u64 period, runtime;
};

void group_params(struct task_group *h, const struct schedulable_args *a, u64 *period, u64 *runtime)
{
	*period = (u64)h->rt_budget.period_ns;
	*runtime = h->rt_budget.runtime_ns;
	if (h == a->tg) {
		*period = a->period;
		*runtime = a->runtime;
	}
}

int rt_group_check_one(struct task_group *h, const struct schedulable_args *a)
{
	u64 period, runtime;

	group_params(h, a, &period, &runtime);
	if (runtime > period && runtime != RUNTIME_UNLIMITED)
		return -EINVAL;
	if (rt_bandwidth_enabled() && !runtime && tg_has_rt_tasks(h))
		return -EBUSY;
	u64 total = rt_ratio(period, runtime);
	if (total > rt_ratio(rt_global_period(), rt_global_runtime()))
		return -EINVAL;
	u64 sum = 0;
	struct task_group *child;
	list_for_each_entry(child, &h->children, siblings) {
		u64 cp, cr;
		group_params(child, a, &cp, &cr);
		sum += rt_ratio(cp, cr);
	}
	if (sum > total)
		return -EINVAL;
	return 0;
}

// Each group before its children, stopping at the first refusal.
int rt_walk_check(struct task_group *h, const struct schedulable_args *a)
{
	int err = rt_group_check_one(h, a);
	if (err)
		return err;
	struct task_group *child;
	list_for_each_entry(child, &h->children, siblings) {
		err = rt_walk_check(child, a);
		if (err)
			return err;
	}
	return 0;
}

} // namespace

extern "C" {

bool rt_bandwidth_enabled(void) { return READ_ONCE(sysctl_sched_rt_runtime) >= 0; }
u64 rt_global_period(void) { return (u64)(unsigned int)READ_ONCE(sysctl_sched_rt_period) * 1000; }

u64 rt_global_runtime(void)
{
	int runtime = READ_ONCE(sysctl_sched_rt_runtime);
	return runtime < 0 ? RUNTIME_UNLIMITED : (u64)runtime * 1000;
}

void rt_budget_init(struct rt_budget *rt_b, u64 period, u64 runtime)
{
	rt_b->period_ns = (s64)period;
	rt_b->runtime_ns = runtime;
	raw_spin_lock_init(&rt_b->rt_runtime_lock);
	hrtimer_init(&rt_b->period_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	rt_b->period_timer.function = rt_period_timer_fn;
	rt_b->timer_active = 0;
}

void rt_budget_start_timer(struct rt_budget *b)
{
	if (!rt_bandwidth_enabled() || b->runtime_ns == RUNTIME_UNLIMITED)
		return;
	raw_spin_lock(&b->rt_runtime_lock);
	if (!b->timer_active) {
		b->timer_active = 1;
		// A past expiry runs the handler at once; one left in the future
		// by an earlier period is waited for.
		hrtimer_forward_now(&b->period_timer, ns_to_ktime(0));
		hrtimer_start_range_ns(&b->period_timer, hrtimer_get_softexpires(&b->period_timer),
		                       (u64)(hrtimer_get_expires(&b->period_timer) -
		                             hrtimer_get_softexpires(&b->period_timer)),
		                       HRTIMER_MODE_ABS_PINNED);
	}
	raw_spin_unlock(&b->rt_runtime_lock);
}

void rt_charge_runtime(struct rq *rq, struct rt_entity *e, u64 delta)
{
	for (; e; e = e->parent) {
		struct rt_rq *q = e->queue;
		if (!q->tg || q->rt_runtime == RUNTIME_UNLIMITED)
			continue;
		raw_spin_lock(&q->rt_runtime_lock);
		q->rt_time += delta;
		if (rt_runtime_exceeded(q))
			rq_resched_curr(rq);
		raw_spin_unlock(&q->rt_runtime_lock);
	}
}

bool rt_budget_chargeable(struct rt_rq *q)
{
	struct rt_budget *b = &q->tg->rt_budget;

	return hrtimer_active(&b->period_timer) || q->rt_time < b->runtime_ns;
}

// q's lock held (dropped and retaken inside): takes what the group's
// queues on the other CPUs of the root domain do not use, each giving a
// share of its spare time, up to a whole period.
__no_lock_analysis void rt_borrow_runtime(struct rt_rq *q)
{
	if (!sched_feat(SF_RT_RUNTIME_SHARE) || q->rt_time <= q->rt_runtime)
		return;
	raw_spin_unlock(&q->rt_runtime_lock);

	struct root_domain *rd = q->rq->rd;
	struct rt_budget *b = &q->tg->rt_budget;
	unsigned int weight = cpumask_weight(&rd->span);
	raw_spin_lock(&b->rt_runtime_lock);
	u64 period = (u64)b->period_ns;
	unsigned int i;
	for_each_cpu(i, &rd->span) {
		struct rt_rq *iter = q->tg->rt_rq[i];
		if (iter == q)
			continue;
		raw_spin_lock(&iter->rt_runtime_lock);
		if (iter->rt_runtime != RUNTIME_UNLIMITED) {
			s64 diff = (s64)(iter->rt_runtime - iter->rt_time);
			if (diff > 0) {
				u64 share = (u64)diff / weight;
				if (q->rt_runtime + share > period)
					share = period - q->rt_runtime;
				iter->rt_runtime -= share;
				q->rt_runtime += share;
				if (q->rt_runtime == period) {
					raw_spin_unlock(&iter->rt_runtime_lock);
					break;
				}
			}
		}
		raw_spin_unlock(&iter->rt_runtime_lock);
	}
	raw_spin_unlock(&b->rt_runtime_lock);
	raw_spin_lock(&q->rt_runtime_lock);
}

void rt_rq_unthrottle_enqueue(struct rt_rq *q)
{
	struct rq *rq = q->rq;
	struct task_struct *curr = rq->curr;
	struct rt_entity *e = q->tg->rt_se[cpu_of(rq)];

	if (!q->rt_nr_running)
		return;
	if (!e)
		rt_rq_attach_top(rq);
	else if (!e->on_queue)
		rt_entity_enqueue(e, 0);
	if (q->top_prio < curr->prio)
		rq_resched_curr(rq);
}

// A run queue comes online: each group's queue there gets its budget's
// allowance and a fresh period.
void rt_runtime_enable(struct rq *rq)
{
	if (!READ_ONCE(sched_running))
		return;
	struct task_group *tg;
	list_for_each_entry(tg, &task_groups, list) {
		struct rt_rq *q = tg->rt_rq[cpu_of(rq)];
		if (!q)
			break;
		struct rt_budget *b = &tg->rt_budget;
		raw_spin_lock(&b->rt_runtime_lock);
		raw_spin_lock(&q->rt_runtime_lock);
		q->rt_runtime = b->runtime_ns;
		q->rt_time = 0;
		q->rt_throttled = 0;
		raw_spin_unlock(&q->rt_runtime_lock);
		raw_spin_unlock(&b->rt_runtime_lock);
	}
}

// A run queue goes offline: what its queues lent is taken back from (or
// what they borrowed is returned to) the other queues of the root domain,
// and the queue neither lends nor borrows until it comes back.
void rt_runtime_disable(struct rq *rq)
{
	if (!READ_ONCE(sched_running))
		return;
	struct task_group *tg;
	list_for_each_entry(tg, &task_groups, list) {
		struct rt_rq *q = tg->rt_rq[cpu_of(rq)];
		if (!q)
			break;
		struct rt_budget *b = &tg->rt_budget;
		raw_spin_lock(&b->rt_runtime_lock);
		raw_spin_lock(&q->rt_runtime_lock);
		if (q->rt_runtime != RUNTIME_UNLIMITED && q->rt_runtime != b->runtime_ns) {
			raw_spin_unlock(&q->rt_runtime_lock);
			s64 want = (s64)(b->runtime_ns - q->rt_runtime);
			unsigned int i;
			for_each_cpu(i, &rq->rd->span) {
				struct rt_rq *iter = tg->rt_rq[i];
				if (iter == q || iter->rt_runtime == RUNTIME_UNLIMITED)
					continue;
				raw_spin_lock(&iter->rt_runtime_lock);
				if (want > 0) {
					s64 diff = min((s64)iter->rt_runtime, want);
					iter->rt_runtime -= (u64)diff;
					want -= diff;
				} else {
					iter->rt_runtime -= (u64)want;
					want = 0;
				}
				raw_spin_unlock(&iter->rt_runtime_lock);
				if (!want)
					break;
			}
			raw_spin_lock(&q->rt_runtime_lock);
			BUG_ON(want);
		}
		q->rt_runtime = RUNTIME_UNLIMITED;
		q->rt_throttled = 0;
		raw_spin_unlock(&q->rt_runtime_lock);
		raw_spin_unlock(&b->rt_runtime_lock);
		rt_rq_unthrottle_enqueue(q);
	}
}

// ---- Group budgets ----------------------------------------------------------------------

void rt_group_init_entry(struct task_group *tg, struct rt_rq *q, struct rt_entity *e, int cpu,
                         struct rt_entity *parent)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);

	q->top_prio = MAX_RT_PRIO;
	q->boosted_count = 0;
	q->rq = rq;
	q->tg = tg;
	tg->rt_rq[cpu] = q;
	tg->rt_se[cpu] = e;
	if (!e)
		return;
	e->queue = parent ? parent->own_queue : &rq->rt;
	e->own_queue = q;
	e->parent = parent;
	INIT_LIST_HEAD(&e->run_link);
}

int rt_group_alloc(struct task_group *tg, struct task_group *parent)
{
	tg->rt_rq = (struct rt_rq **)kzalloc(nr_cpu_ids * sizeof(void *), GFP_KERNEL);
	if (!tg->rt_rq)
		return 0;
	tg->rt_se = (struct rt_entity **)kzalloc(nr_cpu_ids * sizeof(void *), GFP_KERNEL);
	if (!tg->rt_se)
		return 0;
	rt_budget_init(&tg->rt_budget, (u64)def_rt_budget.period_ns, 0);

	unsigned int i;
	for_each_possible_cpu(i) {
		int node = cpu_to_node((int)i);
		auto *q = (struct rt_rq *)kzalloc_node(sizeof(struct rt_rq), GFP_KERNEL, node);
		if (!q)
			return 0;
		auto *e = (struct rt_entity *)kzalloc_node(sizeof(struct rt_entity), GFP_KERNEL, node);
		if (!e) {
			kfree(q);
			return 0;
		}
		rt_rq_init(q);
		q->rt_runtime = tg->rt_budget.runtime_ns;
		rt_group_init_entry(tg, q, e, (int)i, parent->rt_se[i]);
	}
	return 1;
}

void rt_group_free(struct task_group *tg)
{
	if (tg->rt_se)
		hrtimer_cancel(&tg->rt_budget.period_timer);
	unsigned int i;
	for_each_possible_cpu(i) {
		if (tg->rt_rq)
			kfree(tg->rt_rq[i]);
		if (tg->rt_se)
			kfree(tg->rt_se[i]);
	}
	kfree(tg->rt_rq);
	kfree(tg->rt_se);
}

bool rt_group_can_attach(struct task_group *tg, struct task_struct *p)
{
	return !(rt_prio(p->prio) && tg->rt_budget.runtime_ns == 0);
}

int rt_check_schedulable(struct task_group *tg, u64 period, u64 runtime)
{
	struct schedulable_args a = {tg, period, runtime};

	rcu_read_lock();
	int err = rt_walk_check(&root_task_group, &a);
	rcu_read_unlock();
	return err;
}

int rt_group_set_bandwidth(struct task_group *tg, u64 period, u64 runtime)
{
	if (tg == &root_task_group && runtime == 0)
		return -EINVAL;
	if (period == 0)
		return -EINVAL;

	mutex_lock(&rt_constraints_mutex);
	int err = rt_check_schedulable(tg, period, runtime);
	if (!err) {
		unsigned long flags;
		raw_spin_lock_irqsave(&tg->rt_budget.rt_runtime_lock, flags);
		tg->rt_budget.period_ns = (s64)period;
		tg->rt_budget.runtime_ns = runtime;
		unsigned int i;
		for_each_possible_cpu(i) {
			struct rt_rq *q = tg->rt_rq[i];
			raw_spin_lock(&q->rt_runtime_lock);
			q->rt_runtime = runtime;
			raw_spin_unlock(&q->rt_runtime_lock);
		}
		raw_spin_unlock_irqrestore(&tg->rt_budget.rt_runtime_lock, flags);
	}
	mutex_unlock(&rt_constraints_mutex);
	return err;
}

int rt_group_set_runtime_us(struct task_group *tg, long runtime_us)
{
	u64 runtime = runtime_us < 0 ? RUNTIME_UNLIMITED : (u64)runtime_us * 1000;
	return rt_group_set_bandwidth(tg, (u64)tg->rt_budget.period_ns, runtime);
}

long rt_group_get_runtime_us(struct task_group *tg)
{
	if (tg->rt_budget.runtime_ns == RUNTIME_UNLIMITED)
		return -1;
	return (long)(tg->rt_budget.runtime_ns / 1000);
}

int rt_group_set_period_us(struct task_group *tg, u64 period_us)
{
	return rt_group_set_bandwidth(tg, period_us * 1000, tg->rt_budget.runtime_ns);
}

long rt_group_get_period_us(struct task_group *tg) { return (long)((u64)tg->rt_budget.period_ns / 1000); }

// New values of the two sysctls, checked and applied as one; the previous
// values stay in force (and are restored) on a refusal.
int rt_bandwidth_update(int period_us, int runtime_us)
{
	int old_period = sysctl_sched_rt_period, old_runtime = sysctl_sched_rt_runtime;
	int err = 0;

	if (period_us == 0)
		return -EINVAL;
	// Every negative runtime other than -1 exceeds the period as unsigned.
	if (runtime_us != -1 && (unsigned int)runtime_us > (unsigned int)period_us)
		return -EINVAL;

	mutex_lock(&rt_constraints_mutex);
	WRITE_ONCE(sysctl_sched_rt_period, period_us);
	WRITE_ONCE(sysctl_sched_rt_runtime, runtime_us);
	err = dl_global_validate();
	if (!err)
		err = rt_check_schedulable(nullptr, 0, 0);
	if (!err) {
		unsigned long flags;
		raw_spin_lock_irqsave(&def_rt_budget.rt_runtime_lock, flags);
		def_rt_budget.runtime_ns = rt_global_runtime();
		def_rt_budget.period_ns = (s64)rt_global_period();
		raw_spin_unlock_irqrestore(&def_rt_budget.rt_runtime_lock, flags);
		dl_global_apply();
	} else {
		WRITE_ONCE(sysctl_sched_rt_period, old_period);
		WRITE_ONCE(sysctl_sched_rt_runtime, old_runtime);
	}
	mutex_unlock(&rt_constraints_mutex);
	return err;
}

// The round-robin slice from milliseconds: 0 or less restores 100 ms.
void rr_timeslice_update(int ms)
{
	WRITE_ONCE(sysctl_sched_rr_timeslice, ms);
	if (ms <= 0)
		WRITE_ONCE(sched_rr_timeslice, 10);
	else
		WRITE_ONCE(sched_rr_timeslice, (ms * HZ + 999) / 1000);
}

}
