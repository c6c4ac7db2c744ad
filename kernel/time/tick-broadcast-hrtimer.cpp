// The hrtimer broadcast device: for CPUs whose local timer stops in deep
// idle, one CPU that stays awake carries their next event on a pinned
// hrtimer and wakes them through the broadcast.
#include <zorva/clockchips.h>
#include <zorva/clocksource.h>
#include <zorva/cpumask.h>
#include <zorva/hrtimer.h>
#include <zorva/init.h>
#include <zorva/kernel.h>

namespace {

struct hrtimer bctimer;

int bc_shutdown(struct clockevent_device *evt)
{
	// A callback running now re-arms only while the device is one-shot.
	hrtimer_try_to_cancel(&bctimer);
	return 0;
}

int bc_set_next(ktime_t expires, struct clockevent_device *bc)
{
	// The timer moves to this CPU unless its callback runs elsewhere now.
	bool moved = hrtimer_try_to_cancel(&bctimer) >= 0;
	if (moved) {
		hrtimer_start(&bctimer, expires, HRTIMER_MODE_ABS_PINNED);
		bc->bound_on = (int)smp_processor_id();
	} else if (bc->bound_on == (int)smp_processor_id()) {
		hrtimer_set_expires(&bctimer, expires);
	}
	return 0;
}

struct clockevent_device ce_broadcast_hrtimer = {
	.set_next_ktime = bc_set_next,
	.max_delta_ns = KTIME_MAX,
	.min_delta_ns = 1,
	.mult = 1,
	.shift = 0,
	.features = CLOCK_EVT_FEAT_ONESHOT | CLOCK_EVT_FEAT_KTIME | CLOCK_EVT_FEAT_HRTIMER,
	.set_state_shutdown = bc_shutdown,
	.min_delta_ticks = 1,
	.max_delta_ticks = ULONG_MAX,
	.name = "bc_hrtimer",
	.rating = 0,
	.irq = -1,
	.bound_on = -1,
};

enum hrtimer_restart bc_handler(struct hrtimer *t)
{
	ce_broadcast_hrtimer.event_handler(&ce_broadcast_hrtimer);
	if (clockevent_state_oneshot(&ce_broadcast_hrtimer) &&
	    ce_broadcast_hrtimer.next_event != KTIME_MAX)
		return HRTIMER_RESTART;
	return HRTIMER_NORESTART;
}

} // namespace

extern "C" void __init tick_setup_hrtimer_broadcast(void)
{
	hrtimer_init(&bctimer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	bctimer.function = bc_handler;
	ce_broadcast_hrtimer.cpumask = cpu_possible_mask;
	clockevents_register_device(&ce_broadcast_hrtimer);
}
