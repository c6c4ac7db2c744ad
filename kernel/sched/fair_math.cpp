// The fair class's arithmetic: scaling a time by a ratio of weights with the
// cached inverse (a multiply and a shift, no division on the queue paths),
// the target period and the tunables that set it, scaled by the number of
// CPUs (more CPUs: longer slices, since a task waits less for one of them).
#include "sched.h"
#include "fair.h"

extern "C" {

// Tunables (nanoseconds): the period in which every runnable entity runs
// once, the least run before tick preemption, and the virtual lead a woken
// entity needs to preempt. Each is its base times the CPU-count factor.
unsigned int sysctl_sched_latency = 6000000;
unsigned int sysctl_sched_min_granularity = 750000;
unsigned int sysctl_sched_wakeup_granularity = 1000000;
unsigned int sysctl_sched_tunable_scaling = SCHED_TUNABLESCALING_LOG;
unsigned int sysctl_sched_child_runs_first;
// Beyond this many entities the period grows by the minimum granularity each.
unsigned int cfs_nr_latency = 8;
unsigned int cfs_base_latency = 6000000;
unsigned int cfs_base_min_granularity = 750000;
unsigned int cfs_base_wakeup_granularity = 1000000;

// delta * (weight >> 10) * inverse >> 32, keeping the multiplier within 32
// bits by giving up low bits of it (and of the shift) as needed.
u64 cfs_scale_by_weight(u64 delta, u64 weight, struct load_weight *lw)
{
	if (!lw->inverse_weight) {
		u64 w = lw->weight >> SCHED_FIXEDPOINT_SHIFT;
		if (w >= 0xffffffffULL)
			lw->inverse_weight = 1;
		else if (!w)
			lw->inverse_weight = 0xffffffffU;
		else
			lw->inverse_weight = (u32)(0xffffffffULL / w);
	}

	u64 fact = weight >> SCHED_FIXEDPOINT_SHIFT;
	int shift = 32;
	while (fact >> 32) {
		fact >>= 1;
		shift--;
	}
	fact *= lw->inverse_weight;
	while (fact >> 32) {
		fact >>= 1;
		shift--;
	}
	return mul_u64_u32_shr(delta, (u32)fact, shift);
}

u64 cfs_fair_delta(u64 delta, struct sched_fair_entity *se)
{
	if (se->load.weight != NICE_0_LOAD)
		delta = cfs_scale_by_weight(delta, NICE_0_LOAD, &se->load);
	return delta;
}

u32 cfs_tunable_factor(void)
{
	unsigned int n = min(num_online_cpus(), 8U);

	switch (sysctl_sched_tunable_scaling) {
	case SCHED_TUNABLESCALING_NONE:
		return 1;
	case SCHED_TUNABLESCALING_LINEAR:
		return n;
	default:
		return n ? 1 + ilog2(n) : 0;
	}
}

void cfs_tunables_rescale(void)
{
	u32 factor = cfs_tunable_factor();

	WRITE_ONCE(sysctl_sched_latency, factor * cfs_base_latency);
	WRITE_ONCE(sysctl_sched_min_granularity, factor * cfs_base_min_granularity);
	WRITE_ONCE(sysctl_sched_wakeup_granularity, factor * cfs_base_wakeup_granularity);
}

// After a write of one of the tunables: the entity count the latency covers,
// and new bases under the current scaling mode (they apply at the next
// rescale).
void cfs_tunables_rebase(void)
{
	u32 factor = cfs_tunable_factor();
	unsigned int gran = sysctl_sched_min_granularity;

	cfs_nr_latency = gran ? DIV_ROUND_UP(sysctl_sched_latency, gran) : 0;
	cfs_base_latency = factor ? sysctl_sched_latency / factor : 0;
	cfs_base_min_granularity = factor ? sysctl_sched_min_granularity / factor : 0;
	cfs_base_wakeup_granularity = factor ? sysctl_sched_wakeup_granularity / factor : 0;
}

u64 cfs_period_length(unsigned long nr)
{
	if (nr > cfs_nr_latency)
		return nr * (u64)sysctl_sched_min_granularity;
	return sysctl_sched_latency;
}

s64 cfs_vruntime_diff(u64 a, u64 b) { return (s64)(a - b); }

// -1: a is at or before b; 1: a is more than b's wake-up granularity behind
// b (b should run first); 0: in between.
int cfs_preempt_verdict(struct sched_fair_entity *a, struct sched_fair_entity *b)
{
	s64 d = (s64)(a->vruntime - b->vruntime);

	if (d <= 0)
		return -1;
	if (d > (s64)cfs_fair_delta(sysctl_sched_wakeup_granularity, b))
		return 1;
	return 0;
}

}
