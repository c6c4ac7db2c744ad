// The high-resolution slice timer of a run queue: it ends a fair task's
// slice exactly instead of at the next tick (feature HRTICK, off by
// default). The timer is pinned to the run queue's CPU; another CPU that
// wants it moved hands the new expiry over through a cross-CPU call.
#include "sched.h"
#include <zorva/hrtimer.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>

namespace {

// The shortest slice the timer is armed for (ns).
constexpr u64 kHrtickMinDelay = 10000;

struct rq *rq_of_hrtick(struct hrtimer *timer) { return container_of(timer, struct rq, hrtick_timer); }

// The slice ended: the running task's class takes it as a tick that found
// the slice used up.
enum hrtimer_restart rq_hrtick_expire(struct hrtimer *timer)
{
	struct rq *rq = rq_of_hrtick(timer);
	struct rq_lock_cookie rf;

	WARN_ON_ONCE(cpu_of(rq) != (int)smp_processor_id());
	rq_lock(rq, &rf);
	rq_clock_update(rq);
	rq->curr->sched_class->tick(rq, rq->curr, 1);
	rq_unlock(rq, &rf);
	return HRTIMER_NORESTART;
}

// On the run queue's CPU: (re)start the timer at the expiry stored last.
void rq_hrtick_restart_remote(void *arg)
{
	struct rq *rq = static_cast<struct rq *>(arg);
	struct rq_lock_cookie rf;

	rq_lock(rq, &rf);
	hrtimer_start(&rq->hrtick_timer, (ktime_t)rq->hrtick_expires, HRTIMER_MODE_ABS_PINNED);
	rq->hrtick_csd_pending = 0;
	rq_unlock(rq, &rf);
}

} // namespace

extern "C" {

void rq_hrtick_init(struct rq *rq)
{
	hrtimer_init(&rq->hrtick_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	rq->hrtick_timer.function = rq_hrtick_expire;
	rq->hrtick_csd.func = rq_hrtick_restart_remote;
	rq->hrtick_csd.info = rq;
	rq->hrtick_csd_pending = 0;
}

bool sched_hrtick_timer_ready(struct rq *rq)
{
	return cpu_active((unsigned int)cpu_of(rq)) && hrtimer_cpu_hres_active((unsigned int)cpu_of(rq));
}

bool rq_hrtick_active(struct rq *rq) { return hrtimer_active(&rq->hrtick_timer); }

void rq_hrtick_cancel(struct rq *rq)
{
	if (hrtimer_active(&rq->hrtick_timer))
		hrtimer_cancel(&rq->hrtick_timer);
}

// Arms the timer `delay` ns ahead (run-queue lock held). The expiry is kept
// in the run queue, not written into the timer: a timer queued on another
// CPU must not have its sort key changed behind that CPU's back.
void rq_hrtick_start(struct rq *rq, u64 delay)
{
	u64 delta = delay > kHrtickMinDelay ? delay : kHrtickMinDelay;

	rq->hrtick_expires = (u64)rq->hrtick_timer.base->get_time() + delta;
	if (rq == this_rq()) {
		hrtimer_start(&rq->hrtick_timer, (ktime_t)rq->hrtick_expires, HRTIMER_MODE_ABS_PINNED);
	} else if (!rq->hrtick_csd_pending) {
		if (smp_call_function_single_async(cpu_of(rq), &rq->hrtick_csd) == 0)
			rq->hrtick_csd_pending = 1;
	}
}

}
