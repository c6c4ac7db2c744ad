// Timekeeping across system suspend: the clocks are forwarded and frozen at
// suspend, the any-context readers are held at the counter value of that
// moment, and on resume the time spent asleep, measured by a counter that
// kept running or by the persistent clock, is added to the wall clock and
// boot time but not to monotonic time.
#include <zorva/timekeeping.h>
#include <zorva/clocksource.h>
#include <zorva/clockchips.h>
#include <zorva/nmi.h>
#include "timekeeping_internal.h"
#include "tick_internal.h"

namespace {

// The persistent clock at suspend, and the last suspend's difference
// between it and the wall clock, so that drift below 2 s does not add up.
struct timespec64 suspend_time;
struct timespec64 old_delta;
bool sleep_injected;

// cycles * mult >> shift for a delta that may not fit one 64-bit product.
u64 cycles_to_ns_wide(u64 cycles, u32 mult, u32 shift)
{
	u64 low = (u64)(u32)cycles * mult >> shift;
	u64 high = cycles >> 32;
	return high ? low + ((high * mult) << (32 - shift)) : low;
}

} // namespace

extern "C" {

bool timekeeping_sleep_already_injected(void)
{
	return sleep_injected;
}

int timekeeping_suspend_hook(void)
{
	struct timekeeper_record *tk = &tk_core.timekeeper;
	unsigned long flags;

	persistent_clock_read(&suspend_time);
	if (suspend_time.tv_sec || suspend_time.tv_nsec)
		timekeeping_persistent_clock_seen();

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	timekeeping_forward(tk);
	timekeeping_suspended = true;
	if (timekeeping_has_persistent_clock()) {
		struct timespec64 wall;
		timekeeping_wall_read(tk, &wall);
		struct timespec64 delta = timespec64_sub(wall, suspend_time);
		struct timespec64 delta_delta = timespec64_sub(delta, old_delta);
		if (delta_delta.tv_sec >= 2 || delta_delta.tv_sec <= -2)
			old_delta = delta;
		else
			suspend_time = timespec64_add(suspend_time, delta_delta);
	}
	timekeeping_publish(tk, TK_MIRROR);
	timekeeping_fast_readers_halt(tk);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);

	tick_suspend();
	clocksource_suspend_all();
	clockevents_suspend_all();
	return 0;
}

void timekeeping_resume_hook(void)
{
	struct timekeeper_record *tk = &tk_core.timekeeper;
	struct clocksource *clock = tk->mono.clock;
	struct timespec64 now_persistent, slept = {0, 0};
	unsigned long flags;

	sleep_injected = false;
	persistent_clock_read(&now_persistent);
	clockevents_resume_all();
	clocksource_resume_all();

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	u64 cycles = clock->read(clock);
	if ((clock->flags & CLOCK_SOURCE_SUSPEND_NONSTOP) && cycles > tk->mono.cycle_last) {
		u64 delta = (cycles - tk->mono.cycle_last) & tk->mono.mask;
		slept = ns_to_timespec((s64)cycles_to_ns_wide(delta, clock->mult, clock->shift));
		sleep_injected = true;
	} else if (timespec64_compare(&now_persistent, &suspend_time) > 0) {
		slept = timespec64_sub(now_persistent, suspend_time);
		sleep_injected = true;
	}
	if (sleep_injected)
		timekeeping_inject_sleep(tk, &slept);

	tk->mono.cycle_last = cycles;
	tk->raw.cycle_last = cycles;
	tk->ntp_error = 0;
	timekeeping_suspended = false;
	timekeeping_publish(tk, TK_MIRROR | TK_CLOCK_WAS_SET);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);

	touch_softlockup_watchdog();
	tick_resume();
	hrtimers_resume();
}

}
