// The high-resolution slice timer of a run queue: it ends a fair task's
// slice exactly instead of at the next tick (feature HRTICK, off by
// default). It needs high-resolution timers; until they exist it is never
// usable.
#include "sched.h"
#include <zorva/pending.h>

extern "C" {

bool sched_hrtick_timer_ready(struct rq *rq)
{
	TALVEK_PENDING();
	return false;
}

bool rq_hrtick_active(struct rq *rq) { return false; }

void rq_hrtick_cancel(struct rq *rq) {}

void rq_hrtick_start(struct rq *rq, u64 delay) { TALVEK_PENDING(); }

}
