// The deadline class's arithmetic (see deadline_math.h): constant-bandwidth
// server rules on one entity at a given clock value, and the utilisation
// tests of admission control. Nothing here takes a lock.
#include "deadline_math.h"
#include "cpupri.h"
#include <zorva/printk.h>
#include <zorva/bug.h>

extern "C" {

// Utilisation of runtime per period as a 20-bit fraction.
u64 rt_ratio(u64 period, u64 runtime)
{
	if (runtime == ~0ULL)
		return 1ULL << 20;
	if (!period)
		return 0;
	return (runtime << 20) / period;
}

bool dl_params_valid(const struct sched_attr *attr)
{
	if (attr->sched_deadline == 0)
		return false;
	if (attr->sched_runtime < (1ULL << DL_OVERFLOW_SHIFT))
		return false;
	if ((attr->sched_deadline | attr->sched_period) & (1ULL << 63))
		return false;
	if (attr->sched_period && attr->sched_period < attr->sched_deadline)
		return false;
	if (attr->sched_deadline < attr->sched_runtime)
		return false;
	return true;
}

void dl_set_params(struct task_struct *p, const struct sched_attr *attr)
{
	struct dl_entity *e = &p->dl;

	e->max_runtime = attr->sched_runtime;
	e->rel_deadline = attr->sched_deadline;
	e->period = attr->sched_period ? attr->sched_period : attr->sched_deadline;
	e->sched_flags = (u32)attr->sched_flags;
	e->task_bw = rt_ratio(e->period, e->max_runtime);
	e->density = rt_ratio(e->rel_deadline, e->max_runtime);
}

void dl_get_params(const struct task_struct *p, struct sched_attr *attr)
{
	const struct dl_entity *e = &p->dl;

	attr->sched_priority = p->rt_priority;
	attr->sched_runtime = e->max_runtime;
	attr->sched_deadline = e->rel_deadline;
	attr->sched_period = e->period;
	attr->sched_flags = e->sched_flags;
}

bool dl_params_changed(const struct task_struct *p, const struct sched_attr *attr)
{
	const struct dl_entity *e = &p->dl;

	return e->max_runtime != attr->sched_runtime || e->rel_deadline != attr->sched_deadline ||
	       e->period != attr->sched_period || e->sched_flags != (u32)attr->sched_flags;
}

void dl_clear_params(struct task_struct *p)
{
	struct dl_entity *e = &p->dl;

	e->max_runtime = 0;
	e->rel_deadline = 0;
	e->period = 0;
	e->sched_flags = 0;
	e->task_bw = 0;
	e->density = 0;
	e->throttled = 0;
	e->yielded = 0;
	e->non_contending = 0;
}

bool dl_entity_overflow(const struct dl_entity *e, const struct dl_entity *pi, u64 t)
{
	u64 left = (pi->rel_deadline >> DL_OVERFLOW_SHIFT) * (u64)(e->runtime >> DL_OVERFLOW_SHIFT);
	u64 right = ((e->deadline - t) >> DL_OVERFLOW_SHIFT) * (pi->max_runtime >> DL_OVERFLOW_SHIFT);

	return dl_time_before(right, left);
}

void dl_entity_replenish_at(struct dl_entity *e, const struct dl_entity *pi, u64 t)
{
	BUG_ON(pi->max_runtime == 0);

	// A task that runs boosted without deadline parameters of its own
	// starts from the lender's.
	if (e->rel_deadline == 0) {
		e->deadline = t + pi->rel_deadline;
		e->runtime = (s64)pi->max_runtime;
	}
	if (e->yielded && e->runtime > 0)
		e->runtime = 0;
	// An overrun of several periods is paid back period by period.
	while (e->runtime <= 0) {
		e->deadline += pi->period;
		e->runtime += (s64)pi->max_runtime;
	}
	if (dl_time_before(e->deadline, t)) {
		printk_once(KERN_WARNING "sched: DL replenish lagged too much\n");
		e->deadline = t + pi->rel_deadline;
		e->runtime = (s64)pi->max_runtime;
	}
	e->yielded = 0;
	e->throttled = 0;
}

void dl_entity_wakeup_at(struct dl_entity *e, const struct dl_entity *pi, u64 t)
{
	if (!dl_time_before(e->deadline, t) && !dl_entity_overflow(e, pi, t))
		return;
	// The revised rule for a constrained task whose deadline is still
	// ahead: it may use its density up to that deadline.
	if (e->rel_deadline != e->period && !dl_time_before(e->deadline, t) && !e->boosted) {
		e->runtime = (s64)((e->density * (e->deadline - t)) >> BW_FRAC_SHIFT);
		return;
	}
	e->deadline = t + pi->rel_deadline;
	e->runtime = (s64)pi->max_runtime;
}

s64 dl_zerolag_from(const struct dl_entity *e, u64 t)
{
	s64 lag = e->runtime * (s64)e->period / (s64)e->max_runtime;

	return (s64)(e->deadline - (u64)lag - t);
}

u64 dl_reclaim_scale(u64 delta, u64 this_bw, u64 running_bw, u64 spare_bw, u64 reclaim_ratio, u64 task_bw)
{
	u64 u_inact = this_bw - running_bw;
	u64 u_min = (task_bw * reclaim_ratio) >> RECLAIM_RATIO_SHIFT;
	u64 u_act;

	if (u_inact + spare_bw > (1ULL << BW_FRAC_SHIFT) - u_min)
		u_act = u_min;
	else
		u_act = (1ULL << BW_FRAC_SHIFT) - u_inact - spare_bw;
	return (delta * u_act) >> BW_FRAC_SHIFT;
}

bool dl_bw_overflows(u64 bw, u64 total_bw, int cpus, u64 old_bw, u64 new_bw)
{
	return bw != DL_BW_UNLIMITED && bw * (u64)cpus < total_bw - old_bw + new_bw;
}

u64 dl_bw_limit(u64 period, u64 runtime)
{
	if (runtime == ~0ULL)
		return DL_BW_UNLIMITED;
	return rt_ratio(period, runtime);
}

void dl_reclaim_values(u64 period, u64 runtime, u64 *reclaim_ratio, u64 *spare_bw)
{
	if (runtime == ~0ULL) {
		*reclaim_ratio = 1ULL << RECLAIM_RATIO_SHIFT;
		*spare_bw = 1ULL << BW_FRAC_SHIFT;
		return;
	}
	// period / runtime with 8 fraction bits: the ratio's 20 bits less 12.
	*reclaim_ratio = rt_ratio(runtime, period) >> (BW_FRAC_SHIFT - RECLAIM_RATIO_SHIFT);
	*spare_bw = rt_ratio(period, runtime);
}

}
