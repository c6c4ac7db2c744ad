// The global load average. Each CPU folds the change of its active count
// (running plus uninterruptible tasks) into a global counter on its tick;
// the timekeeping CPU samples that counter every 501 jiffies and decays the
// three averages in fixed point. A CPU whose tick stops in idle folds into a
// side counter that the next sample picks up, and a long stretch without
// samples is caught up in one step.
#include "sched.h"
#include <zorva/jiffies.h>
#include <zorva/loadavg.h>

extern "C" {

unsigned long avenrun[3];
unsigned long loadavg_next_sample;
// The folded global count of active tasks (may be briefly negative).
atomic_long_t loadavg_active_tasks;
// Changes folded by CPUs entering tickless idle; loadavg_idle_index (bit 0)
// selects the one the next sample reads.
atomic_long_t loadavg_idle_delta[2];
int loadavg_idle_index;

// (load * exp + active * (1 - exp)) in fixed point, rounding up while
// growing so that a constant load is reached from below.
unsigned long loadavg_calc(unsigned long load, unsigned long exp, unsigned long active)
{
	unsigned long newload = load * exp + active * (FIXED_1 - exp);

	if (active >= load)
		newload += FIXED_1 - 1;
	return newload / FIXED_1;
}

// exp^n in fixed point by squaring.
static unsigned long fixed_power(unsigned long x, unsigned int n)
{
	unsigned long result = FIXED_1;

	for (; n; n >>= 1) {
		if (n & 1)
			result = (result * x + FIXED_1 / 2) >> FSHIFT;
		x = (x * x + FIXED_1 / 2) >> FSHIFT;
	}
	return result;
}

unsigned long loadavg_calc_n(unsigned long load, unsigned long exp, unsigned long active,
                             unsigned int n)
{
	return loadavg_calc(load, fixed_power(exp, n), active);
}

long sched_loadavg_fold_active(struct rq *rq, long adjust)
{
	long active = (long)rq->nr_running - adjust + (long)rq->nr_uninterruptible;
	long delta = 0;

	if (active != rq->loadavg_active) {
		delta = active - rq->loadavg_active;
		rq->loadavg_active = active;
	}
	return delta;
}

void sched_loadavg_tick(struct rq *rq)
{
	if (time_before(jiffies, rq->loadavg_sample_at))
		return;
	long delta = sched_loadavg_fold_active(rq, 0);
	if (delta)
		atomic_long_add(delta, &loadavg_active_tasks);
	rq->loadavg_sample_at += LOADAVG_FREQ;
}

// A fold made after the sample point belongs to the next window.
void sched_loadavg_nohz_enter(void)
{
	long delta = sched_loadavg_fold_active(this_rq(), 0);

	if (delta) {
		int idx = READ_ONCE(loadavg_idle_index);
		if (!time_before(jiffies, READ_ONCE(loadavg_next_sample)))
			idx++;
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		atomic_long_add(delta, &loadavg_idle_delta[idx & 1]);
	}
}

void sched_loadavg_nohz_exit(void)
{
	struct rq *rq = this_rq();

	rq->loadavg_sample_at = READ_ONCE(loadavg_next_sample);
	// This CPU's fold for the current window is already in the idle delta.
	if (!time_before(jiffies, rq->loadavg_sample_at) &&
	    time_before(jiffies, rq->loadavg_sample_at + 10))
		rq->loadavg_sample_at += LOADAVG_FREQ;
}

void sched_loadavg_update(unsigned long ticks)
{
	// The slack lets every CPU's tick fold first.
	if (time_before(jiffies, loadavg_next_sample + 10))
		return;

	atomic_long_t *idle = &loadavg_idle_delta[loadavg_idle_index & 1];
	if (atomic_long_read(idle))
		atomic_long_add(atomic_long_xchg(idle, 0), &loadavg_active_tasks);

	long count = atomic_long_read(&loadavg_active_tasks);
	unsigned long active = count > 0 ? (unsigned long)count * FIXED_1 : 0;
	avenrun[0] = loadavg_calc(avenrun[0], EXP_1, active);
	avenrun[1] = loadavg_calc(avenrun[1], EXP_5, active);
	avenrun[2] = loadavg_calc(avenrun[2], EXP_15, active);
	WRITE_ONCE(loadavg_next_sample, loadavg_next_sample + LOADAVG_FREQ);

	// Catch up with the samples missed while every CPU idled.
	if (!time_before(jiffies, loadavg_next_sample + 10)) {
		unsigned int n = 1 + (unsigned int)((jiffies - loadavg_next_sample - 10) / LOADAVG_FREQ);
		avenrun[0] = loadavg_calc_n(avenrun[0], EXP_1, active, n);
		avenrun[1] = loadavg_calc_n(avenrun[1], EXP_5, active, n);
		avenrun[2] = loadavg_calc_n(avenrun[2], EXP_15, active, n);
		WRITE_ONCE(loadavg_next_sample, loadavg_next_sample + (unsigned long)n * LOADAVG_FREQ);
	}
	__atomic_thread_fence(__ATOMIC_RELEASE);
	WRITE_ONCE(loadavg_idle_index, loadavg_idle_index + 1);
}

void sched_loadavg_get(unsigned long *loads, unsigned long offset, int shift)
{
	for (int i = 0; i < 3; i++)
		loads[i] = (avenrun[i] + offset) << shift;
}

}
