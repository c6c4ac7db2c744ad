// Deadline admission control: each root domain keeps the sum of the
// utilisations it admitted and the limit each of its active CPUs may give
// to deadline tasks (the global real-time ratio). A policy or parameter
// change, a move to another CPU set, a shrinking CPU set and the removal of
// a CPU are refused when they would overcommit it. The same bookkeeping
// keeps each CPU's unreserved share for reclaiming.
#include "deadline.h"
#include "rt.h"

extern "C" {
// The global default deadline bandwidth (the real-time sysctls).
struct dl_budget def_dl_budget;
}

namespace {

struct root_domain *rd_of_bw(struct dl_bw *dl_b) { return container_of(dl_b, struct root_domain, dl_bw); }

// Each active CPU of the domain gives or gets back its share of bw.
void spread_spare(struct dl_bw *dl_b, s64 share)
{
	unsigned int i;

	for_each_cpu_and(i, &rd_of_bw(dl_b)->span, cpu_active_mask)
		cpu_rq(i)->dl.spare_bw += (u64)share;
}

s64 share_of(u64 bw, int cpus) { return cpus ? (s64)(s32)(u32)bw / cpus : 0; }

} // namespace

extern "C" {

void dl_budget_init(struct dl_budget *dl_b, u64 period, u64 runtime)
{
	raw_spin_lock_init(&dl_b->dl_runtime_lock);
	dl_b->period_ns = period;
	dl_b->runtime_ns = runtime;
}

void dl_bw_init(struct dl_bw *dl_b)
{
	unsigned long flags;

	raw_spin_lock_init(&dl_b->lock);
	raw_spin_lock_irqsave(&def_dl_budget.dl_runtime_lock, flags);
	dl_b->bw = dl_bw_limit(def_dl_budget.period_ns, def_dl_budget.runtime_ns);
	raw_spin_unlock_irqrestore(&def_dl_budget.dl_runtime_lock, flags);
	dl_b->total_bw = 0;
}

void dl_rq_init_reclaim(struct dl_rq *dl_rq)
{
	dl_reclaim_values(rt_global_period(), rt_global_runtime(), &dl_rq->reclaim_ratio, &dl_rq->spare_bw);
}

// The active CPUs of the root domain of `cpu` (read side of the domains
// held by the caller).
int dl_bw_cpus(int cpu)
{
	struct root_domain *rd = cpu_rq((unsigned int)cpu)->rd;
	unsigned int i;
	int cpus = 0;

	for_each_cpu_and(i, &rd->span, cpu_active_mask)
		cpus++;
	return cpus;
}

void dl_bw_add(struct dl_bw *dl_b, u64 bw, int cpus)
{
	dl_b->total_bw += bw;
	spread_spare(dl_b, -share_of(bw, cpus));
}

void dl_bw_remove(struct dl_bw *dl_b, u64 bw, int cpus)
{
	dl_b->total_bw -= bw;
	spread_spare(dl_b, share_of(bw, cpus));
}

// A task that left the class or died passed its 0-lag time: its admitted
// utilisation leaves its root domain, its parameters go.
void dl_release_task_bw(struct task_struct *p)
{
	int cpu = (int)task_cpu(p);
	struct dl_bw *dl_b = &cpu_rq((unsigned int)cpu)->rd->dl_bw;

	raw_spin_lock(&dl_b->lock);
	dl_bw_remove(dl_b, p->dl.task_bw, dl_bw_cpus(cpu));
	dl_clear_params(p);
	raw_spin_unlock(&dl_b->lock);
}

int dl_admit(struct task_struct *p, int policy, const struct sched_attr *attr)
{
	int cpu = (int)task_cpu(p);
	struct dl_bw *dl_b = &cpu_rq((unsigned int)cpu)->rd->dl_bw;
	u64 period = attr->sched_period ? attr->sched_period : attr->sched_deadline;
	u64 new_bw = dl_policy(policy) ? rt_ratio(period, attr->sched_runtime) : 0;
	int err = -1;

	if (new_bw == p->dl.task_bw && task_has_dl_policy(p))
		return 0;

	raw_spin_lock(&dl_b->lock);
	int cpus = dl_bw_cpus(cpu);
	if (dl_policy(policy) && !task_has_dl_policy(p) && !dl_bw_overflows(dl_b->bw, dl_b->total_bw, cpus, 0, new_bw)) {
		// Its earlier reservation was not released yet.
		if (hrtimer_active(&p->dl.inactive_timer))
			dl_bw_remove(dl_b, p->dl.task_bw, cpus);
		dl_bw_add(dl_b, new_bw, cpus);
		err = 0;
	} else if (dl_policy(policy) && task_has_dl_policy(p) &&
	           !dl_bw_overflows(dl_b->bw, dl_b->total_bw, cpus, p->dl.task_bw, new_bw)) {
		dl_bw_remove(dl_b, p->dl.task_bw, cpus);
		dl_bw_add(dl_b, new_bw, cpus);
		dl_change_task_bw(p, new_bw);
		err = 0;
	} else if (!dl_policy(policy) && task_has_dl_policy(p)) {
		// Released at the task's 0-lag time.
		err = 0;
	}
	raw_spin_unlock(&dl_b->lock);
	return err;
}

int dl_global_validate(void)
{
	u64 new_bw = rt_ratio(rt_global_period(), rt_global_runtime());
	int ret = 0;
	unsigned int cpu;

	preempt_disable();
	for_each_possible_cpu(cpu) {
		struct dl_bw *dl_b = &cpu_rq(cpu)->rd->dl_bw;
		unsigned long flags;
		raw_spin_lock_irqsave(&dl_b->lock, flags);
		if (new_bw < dl_b->total_bw)
			ret = -EBUSY;
		raw_spin_unlock_irqrestore(&dl_b->lock, flags);
		if (ret)
			break;
	}
	preempt_enable();
	return ret;
}

void dl_global_apply(void)
{
	unsigned long flags;
	unsigned int cpu;

	raw_spin_lock_irqsave(&def_dl_budget.dl_runtime_lock, flags);
	def_dl_budget.period_ns = rt_global_period();
	def_dl_budget.runtime_ns = rt_global_runtime();
	raw_spin_unlock_irqrestore(&def_dl_budget.dl_runtime_lock, flags);

	u64 new_bw = dl_bw_limit(rt_global_period(), rt_global_runtime());
	for_each_possible_cpu(cpu) {
		preempt_disable();
		struct dl_bw *dl_b = &cpu_rq(cpu)->rd->dl_bw;
		raw_spin_lock_irqsave(&dl_b->lock, flags);
		dl_b->bw = new_bw;
		raw_spin_unlock_irqrestore(&dl_b->lock, flags);
		preempt_enable();
		dl_rq_init_reclaim(&cpu_rq(cpu)->dl);
	}
}

int dl_task_attach_check(struct task_struct *p, const struct cpumask *mask)
{
	unsigned int dest = cpumask_next_and(-1, cpu_active_mask, mask);
	unsigned long flags;
	int ret = 0;

	preempt_disable();
	struct dl_bw *dl_b = &cpu_rq(dest)->rd->dl_bw;
	raw_spin_lock_irqsave(&dl_b->lock, flags);
	int cpus = dl_bw_cpus((int)dest);
	if (dl_bw_overflows(dl_b->bw, dl_b->total_bw, cpus, 0, p->dl.task_bw))
		ret = -EBUSY;
	else
		// Reserved in the destination before the move; the source
		// releases it when the task's CPUs change.
		dl_bw_add(dl_b, p->dl.task_bw, cpus);
	raw_spin_unlock_irqrestore(&dl_b->lock, flags);
	preempt_enable();
	return ret;
}

void dl_set_allowed_cpus(struct task_struct *p, const struct cpumask *mask)
{
	BUG_ON(!dl_task(p));
	struct root_domain *src_rd = task_rq(p)->rd;
	if (!cpumask_intersects(&src_rd->span, mask)) {
		struct dl_bw *src = &src_rd->dl_bw;
		raw_spin_lock(&src->lock);
		dl_bw_remove(src, p->dl.task_bw, dl_bw_cpus((int)task_cpu(p)));
		raw_spin_unlock(&src->lock);
	}
	sched_cpus_allowed_store(p, mask);
}

int dl_cpuset_shrink_ok(const struct cpumask *cur, const struct cpumask *trial)
{
	unsigned long flags;
	int ret = 1;

	preempt_disable();
	struct dl_bw *dl_b = &cpu_rq(cpumask_first(cur))->rd->dl_bw;
	u64 n = cpumask_weight(trial);
	raw_spin_lock_irqsave(&dl_b->lock, flags);
	if (dl_b->bw != DL_BW_UNLIMITED && dl_b->bw * n < dl_b->total_bw)
		ret = 0;
	raw_spin_unlock_irqrestore(&dl_b->lock, flags);
	preempt_enable();
	return ret;
}

bool dl_cpu_bw_busy(int cpu)
{
	unsigned long flags;

	preempt_disable();
	struct dl_bw *dl_b = &cpu_rq((unsigned int)cpu)->rd->dl_bw;
	raw_spin_lock_irqsave(&dl_b->lock, flags);
	bool busy = dl_bw_overflows(dl_b->bw, dl_b->total_bw, dl_bw_cpus(cpu), 0, 0);
	raw_spin_unlock_irqrestore(&dl_b->lock, flags);
	preempt_enable();
	return busy;
}

// A blocked task's utilisation changes on its run queue (a queued task's
// enqueue and dequeue carry it).
void dl_change_task_bw(struct task_struct *p, u64 new_bw)
{
	struct rq *rq = task_rq(p);

	if (task_on_rq_queued(p))
		return;
	if (p->dl.non_contending) {
		dl_sub_running_bw(&rq->dl, p->dl.task_bw);
		p->dl.non_contending = 0;
		dl_cancel_inactive_timer(p);
	}
	dl_sub_this_bw(&rq->dl, p->dl.task_bw);
	dl_add_this_bw(&rq->dl, new_bw);
}

}
