// What the timekeeping core asks of the clock discipline: the length of the
// next tick, the leap-second decision once per wall second, the pending
// leap second, and the reset when the clock is stepped. All of it runs under
// the timekeeper lock.
#pragma once

#include <zorva/types.h>
#include <zorva/ktime.h>
#include <zorva/timex.h>

__BEGIN_C
// Resets the discipline: unsynchronised, no offset to slew, no leap second.
void ntp_reset(void);
// The length of the current tick in nanoseconds << 32.
u64 ntp_tick_length_get(void);
// A wall second completed: -1, 0 or +1 seconds to add to the wall clock.
int ntp_second_elapsed(s64 secs);
// The pending leap second as wall nanoseconds, or KTIME_MAX.
ktime_t ntp_next_leap_get(void);
// Checks a request before anything is locked: 0, -EINVAL or -EPERM.
int clock_adjust_validate(const struct kernel_timex *txc);
// Applies a validated request and fills the record back; the clock state.
// `wall` is the wall time read for it, `wall_secs_now` the wall seconds as
// the timekeeper holds them, *tai the TAI offset in seconds (may change).
int clock_adjust_apply(struct kernel_timex *txc, const struct timespec64 *wall, s64 wall_secs_now,
                       s32 *tai);
__END_C
