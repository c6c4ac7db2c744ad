// The tick counter (100 ticks per second) and conversions to and from it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/time64.h>

#define HZ CONFIG_HZ
// User clock ticks per second (clock_t values): equal to HZ.
#define USER_HZ HZ
// One jiffy in nanoseconds.
#define TICK_NSEC (NSEC_PER_SEC / HZ)
// The largest meaningful relative jiffies value.
#define MAX_JIFFY_OFFSET ((long)(~0UL >> 1) - 1)
// Five minutes before the low 32 bits wrap, so that wrap bugs show early.
#define INITIAL_JIFFIES ((unsigned long)(unsigned int)(-300 * HZ))

// Wrap-safe comparisons of tick counts.
#define time_after(a, b) ((long)((b) - (a)) < 0)
#define time_before(a, b) time_after(b, a)
#define time_after_eq(a, b) ((long)((a) - (b)) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)
#define time_in_range(a, b, c) (time_after_eq(a, b) && time_before_eq(a, c))
#define time_is_before_jiffies(a) time_after(jiffies, a)
#define time_is_after_jiffies(a) time_before(jiffies, a)

__BEGIN_C
// The tick counter, advanced by the timekeeping CPU's tick; both names are
// the same 64-bit word.
extern volatile u64 jiffies_64;
extern volatile unsigned long jiffies;
// Returns jiffies_64 (a single load on this 64-bit machine).
u64 get_jiffies_64(void);

unsigned int jiffies_to_msecs(const unsigned long j);
unsigned int jiffies_to_usecs(const unsigned long j);
unsigned long __msecs_to_jiffies(const unsigned int m);
unsigned long __usecs_to_jiffies(const unsigned int u);
unsigned long timespec64_to_jiffies(const struct timespec64 *value);
void jiffies_to_timespec64(const unsigned long jiffies, struct timespec64 *value);
unsigned long timeval_to_jiffies(const struct timeval64 *value);
void jiffies_to_timeval(const unsigned long jiffies, struct timeval64 *value);
long jiffies_to_clock_t(long x);
unsigned long clock_t_to_jiffies(unsigned long x);
u64 jiffies_64_to_clock_t(u64 x);
u64 jiffies64_to_nsecs(u64 j);
u64 nsecs_to_jiffies64(u64 n);
unsigned long nsecs_to_jiffies(u64 n);
u64 nsecs_to_user_ticks(u64 n);
__END_C

static inline unsigned long msecs_to_jiffies(const unsigned int m) { return __msecs_to_jiffies(m); }
static inline unsigned long usecs_to_jiffies(const unsigned int u) { return __usecs_to_jiffies(u); }
