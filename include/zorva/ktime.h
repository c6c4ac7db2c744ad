// Kernel time values: signed 64-bit nanoseconds whose additions saturate at
// the largest value (KTIME_MAX, about 292 years).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kernel.h>
#include <zorva/time64.h>

typedef s64 ktime_t;

#define KTIME_MAX S64_MAX

static inline ktime_t ns_to_ktime(u64 ns) { return (ktime_t)ns; }
static inline s64 ktime_to_ns(ktime_t kt) { return kt; }
static inline s64 ktime_to_us(ktime_t kt) { return kt / NSEC_PER_USEC; }
static inline s64 ktime_to_ms(ktime_t kt) { return kt / NSEC_PER_MSEC; }
static inline ktime_t ktime_set(s64 secs, unsigned long nsecs)
{
	if (secs >= KTIME_SEC_MAX)
		return KTIME_MAX;
	return secs * NSEC_PER_SEC + (s64)nsecs;
}
static inline ktime_t timespec64_to_ktime(struct timespec64 ts)
{
	return ktime_set(ts.tv_sec, (unsigned long)ts.tv_nsec);
}
static inline struct timespec64 ktime_to_timespec64(ktime_t kt) { return ns_to_timespec(kt); }

__BEGIN_C
// a + b, saturated to KTIME_MAX when the sum overflows or is negative.
ktime_t ktime_add_safe(ktime_t a, ktime_t b);
__END_C
