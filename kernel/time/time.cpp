// Time unit conversions: jiffies to and from milliseconds, microseconds,
// nanoseconds and time records, the normalisation and saturating sums of
// timespec64 values, and the copies of time records across the user
// boundary. Out-of-range inputs saturate; nothing here fails except a copy.
#include <zorva/jiffies.h>
#include <zorva/ktime.h>
#include <zorva/time64.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/uaccess.h>

namespace {

// The largest second count timespec64_to_jiffies converts; anything above
// gives this count with zero nanoseconds.
constexpr s64 kMaxSecInJiffies = 2748779068LL;
// Fixed-point factors of the rounding-up conversion of seconds and
// nanoseconds to jiffies at 100 Hz.
constexpr u64 kSecConversion = 0xc8000000ULL;
constexpr u64 kNsecConversion = 0x6b5fca6bULL;
constexpr unsigned kNsecJiffieShift = 29;
constexpr unsigned kSecJiffieShift = 25;
// The 32-bit truncation of MAX_JIFFY_OFFSET in microseconds.
constexpr unsigned int kMaxUsecsToJiffies = 0xffffb1e0U;

unsigned long timespec_parts_to_jiffies(s64 sec, s64 nsec)
{
	if (sec >= kMaxSecInJiffies) {
		sec = kMaxSecInJiffies;
		nsec = 0;
	}
	u64 whole = (u64)sec * kSecConversion;
	u64 part = (((u64)nsec + TICK_NSEC - 1) * kNsecConversion) >> (kNsecJiffieShift);
	return (unsigned long)((whole + part) >> kSecJiffieShift);
}

} // namespace

extern "C" {

unsigned int jiffies_to_msecs(const unsigned long j)
{
	return (unsigned int)(j * (MSEC_PER_SEC / HZ));
}

unsigned int jiffies_to_usecs(const unsigned long j)
{
	return (unsigned int)(j * (USEC_PER_SEC / HZ));
}

unsigned long __msecs_to_jiffies(const unsigned int m)
{
	if ((int)m < 0)
		return MAX_JIFFY_OFFSET;
	return (m + (MSEC_PER_SEC / HZ) - 1) / (MSEC_PER_SEC / HZ);
}

unsigned long __usecs_to_jiffies(const unsigned int u)
{
	if (u > kMaxUsecsToJiffies)
		return MAX_JIFFY_OFFSET;
	return (u + (USEC_PER_SEC / HZ) - 1) / (USEC_PER_SEC / HZ);
}

unsigned long timespec64_to_jiffies(const struct timespec64 *value)
{
	return timespec_parts_to_jiffies(value->tv_sec, value->tv_nsec);
}

unsigned long timeval_to_jiffies(const struct timeval64 *value)
{
	return timespec_parts_to_jiffies(value->tv_sec, value->tv_usec * NSEC_PER_USEC);
}

void jiffies_to_timespec64(const unsigned long j, struct timespec64 *value)
{
	u64 ns = (u64)j * TICK_NSEC;
	value->tv_sec = (s64)(ns / NSEC_PER_SEC);
	value->tv_nsec = (s64)(ns % NSEC_PER_SEC);
}

void jiffies_to_timeval(const unsigned long j, struct timeval64 *value)
{
	u64 ns = (u64)j * TICK_NSEC;
	value->tv_sec = (s64)(ns / NSEC_PER_SEC);
	value->tv_usec = (s64)(ns % NSEC_PER_SEC) / NSEC_PER_USEC;
}

// User ticks equal jiffies in this build.
long jiffies_to_clock_t(long x) { return x; }
unsigned long clock_t_to_jiffies(unsigned long x) { return x; }
u64 jiffies_64_to_clock_t(u64 x) { return x; }

u64 jiffies64_to_nsecs(u64 j) { return j * TICK_NSEC; }
u64 nsecs_to_jiffies64(u64 n) { return n / TICK_NSEC; }
unsigned long nsecs_to_jiffies(u64 n) { return (unsigned long)(n / TICK_NSEC); }
u64 nsecs_to_user_ticks(u64 n) { return n / TICK_NSEC; }

struct timespec64 ns_to_timespec(s64 nsec)
{
	struct timespec64 ts = {0, 0};
	if (!nsec)
		return ts;
	ts.tv_sec = nsec / NSEC_PER_SEC;
	ts.tv_nsec = nsec % NSEC_PER_SEC;
	if (ts.tv_nsec < 0) {
		ts.tv_sec--;
		ts.tv_nsec += NSEC_PER_SEC;
	}
	return ts;
}

struct timeval64 ns_to_timeval(s64 nsec)
{
	struct timespec64 ts = ns_to_timespec(nsec);
	return {ts.tv_sec, ts.tv_nsec / NSEC_PER_USEC};
}

// The same result as carrying one second at a time, without the loop.
void set_normalized_timespec(struct timespec64 *ts, s64 sec, s64 nsec)
{
	if (nsec >= NSEC_PER_SEC || nsec < 0) {
		s64 carry = nsec / NSEC_PER_SEC;
		nsec -= carry * NSEC_PER_SEC;
		if (nsec < 0) {
			nsec += NSEC_PER_SEC;
			carry--;
		}
		sec = (s64)((u64)sec + (u64)carry);
	}
	ts->tv_sec = sec;
	ts->tv_nsec = nsec;
}

struct timespec64 timespec64_add(struct timespec64 a, struct timespec64 b)
{
	struct timespec64 sum;
	set_normalized_timespec(&sum, (s64)((u64)a.tv_sec + (u64)b.tv_sec), a.tv_nsec + b.tv_nsec);
	return sum;
}

struct timespec64 timespec64_sub(struct timespec64 a, struct timespec64 b)
{
	struct timespec64 diff;
	set_normalized_timespec(&diff, (s64)((u64)a.tv_sec - (u64)b.tv_sec), a.tv_nsec - b.tv_nsec);
	return diff;
}

struct timespec64 timespec64_sum_saturated(struct timespec64 a, struct timespec64 b)
{
	struct timespec64 sum = timespec64_add(a, b);
	if (sum.tv_sec < a.tv_sec || sum.tv_sec < b.tv_sec) {
		sum.tv_sec = S64_MAX;
		sum.tv_nsec = 0;
	}
	return sum;
}

struct timespec64 timespec_trunc(struct timespec64 t, unsigned int gran)
{
	if (gran == 1)
		return t;
	if (gran == NSEC_PER_SEC)
		t.tv_nsec = 0;
	else if (gran > 1 && gran < NSEC_PER_SEC)
		t.tv_nsec -= t.tv_nsec % gran;
	else
		WARN(1, "illegal file time granularity: %u", gran);
	return t;
}

ktime_t ktime_add_safe(ktime_t a, ktime_t b)
{
	ktime_t sum = (ktime_t)((u64)a + (u64)b);
	if (sum < 0 || sum < a || sum < b)
		return KTIME_MAX;
	return sum;
}

int get_timespec64(struct timespec64 *ts, const void __user *uts)
{
	struct timespec64 copy;
	if (copy_from_user(&copy, uts, sizeof(copy)))
		return -EFAULT;
	*ts = copy;
	return 0;
}

int put_timespec64(const struct timespec64 *ts, void __user *uts)
{
	return copy_to_user(uts, ts, sizeof(*ts)) ? -EFAULT : 0;
}

int get_itimerspec64(struct itimerspec64 *it, const void __user *uit)
{
	const char __user *u = (const char __user *)uit;
	int ret = get_timespec64(&it->it_interval, u);
	if (ret)
		return ret;
	return get_timespec64(&it->it_value, u + sizeof(struct timespec64));
}

int put_itimerspec64(const struct itimerspec64 *it, void __user *uit)
{
	char __user *u = (char __user *)uit;
	int ret = put_timespec64(&it->it_interval, u);
	if (ret)
		return ret;
	return put_timespec64(&it->it_value, u + sizeof(struct timespec64));
}

}
