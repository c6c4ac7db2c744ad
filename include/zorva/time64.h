// Time records and units: seconds and nanoseconds (timespec64), the user
// time value with microseconds, interval timer specifications, the time
// zone, broken-down calendar time, and the conversions between them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kernel.h>


#define MSEC_PER_SEC 1000L
#define USEC_PER_MSEC 1000L
#define NSEC_PER_USEC 1000L
#define NSEC_PER_MSEC 1000000L
#define USEC_PER_SEC 1000000L
#define NSEC_PER_SEC 1000000000L

// The largest second count that converts to nanoseconds without saturation.
#define KTIME_SEC_MAX 9223372036LL

// Seconds and nanoseconds (0 to 999,999,999 when normalised); the user
// record of this ABI has the same 16-byte layout.
struct timespec64 {
	s64 tv_sec;
	s64 tv_nsec;
};

// The user time value: seconds and microseconds, 16 bytes.
struct timeval64 {
	s64 tv_sec;
	s64 tv_usec;
};

// Interval then value, 32 bytes, as user space lays it out.
struct itimerspec64 {
	struct timespec64 it_interval;
	struct timespec64 it_value;
};

// Minutes west of Greenwich and a daylight-saving type, 8 bytes.
struct kernel_timezone {
	s32 tz_minuteswest;
	s32 tz_dsttime;
};

// Broken-down time, as time64_to_tm fills it.
struct tm64 {
	int tm_sec;  // 0-59
	int tm_min;  // 0-59
	int tm_hour; // 0-23
	int tm_mday; // 1-31
	int tm_mon;  // 0-11
	s64 tm_year; // years since 1900
	int tm_wday; // 0 = Sunday
	int tm_yday; // 0-365
};

static inline bool timespec64_equal(const struct timespec64 *a, const struct timespec64 *b)
{
	return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

// Negative, zero or positive as a lies before, at or after b.
static inline int timespec64_compare(const struct timespec64 *a, const struct timespec64 *b)
{
	if (a->tv_sec != b->tv_sec)
		return a->tv_sec < b->tv_sec ? -1 : 1;
	return a->tv_nsec < b->tv_nsec ? -1 : a->tv_nsec > b->tv_nsec;
}

// A time a clock may be set to: not negative, nanoseconds normalised, and
// within the range that converts to nanoseconds.
static inline bool timespec64_valid_strict(const struct timespec64 *ts)
{
	if (ts->tv_sec < 0 || (u64)ts->tv_nsec >= (u64)NSEC_PER_SEC)
		return false;
	return ts->tv_sec < KTIME_SEC_MAX;
}

// Nanoseconds, saturating at the largest time.
static inline s64 timespec64_to_ns(const struct timespec64 *ts)
{
	if (ts->tv_sec >= KTIME_SEC_MAX)
		return S64_MAX;
	return ts->tv_sec * NSEC_PER_SEC + ts->tv_nsec;
}

__BEGIN_C
extern struct kernel_timezone sys_tz;

// Stores seconds and nanoseconds with the nanoseconds carried into
// 0..999,999,999.
void set_normalized_timespec(struct timespec64 *ts, s64 sec, s64 nsec);
struct timespec64 timespec64_add(struct timespec64 a, struct timespec64 b);
struct timespec64 timespec64_sub(struct timespec64 a, struct timespec64 b);
// a + b; on overflow the largest second count with 0 nanoseconds.
struct timespec64 timespec64_sum_saturated(struct timespec64 a, struct timespec64 b);
// Rounds the nanoseconds down to the granularity (file time stamps).
struct timespec64 timespec_trunc(struct timespec64 t, unsigned int gran);
struct timespec64 ns_to_timespec(s64 nsec);
struct timeval64 ns_to_timeval(s64 nsec);

// Copies across the user boundary: 0 or -EFAULT.
int get_timespec64(struct timespec64 *ts, const void __user *uts);
int put_timespec64(const struct timespec64 *ts, void __user *uts);
int get_itimerspec64(struct itimerspec64 *it, const void __user *uit);
int put_itimerspec64(const struct itimerspec64 *it, void __user *uit);

// Seconds since 1970-01-01 00:00:00 of a calendar date (month 1-12).
s64 mktime64(unsigned int year, unsigned int mon, unsigned int day, unsigned int hour,
             unsigned int min, unsigned int sec);
// The calendar date of seconds since the epoch plus an offset in seconds.
void time64_to_tm(s64 totalsecs, int offset, struct tm64 *result);

// Sets the wall clock and the time zone, each optional (kernel copies of
// the settimeofday records): 0 or a negative error.
int time_set_common(const struct timespec64 *ts, const struct kernel_timezone *tz);

// System calls (numbers 169, 170, 171 and 101), with the table's six
// register arguments.
long sys_gettimeofday(unsigned long utv, unsigned long utz, unsigned long, unsigned long,
                      unsigned long, unsigned long);
long sys_settimeofday(unsigned long utv, unsigned long utz, unsigned long, unsigned long,
                      unsigned long, unsigned long);
long sys_adjtimex(unsigned long utxc, unsigned long, unsigned long, unsigned long, unsigned long,
                  unsigned long);
long sys_nanosleep(unsigned long urqtp, unsigned long urmtp, unsigned long, unsigned long,
                   unsigned long, unsigned long);
__END_C
