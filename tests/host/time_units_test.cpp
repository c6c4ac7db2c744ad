// Time units: the jiffies conversions at their saturation points, timespec
// normalisation and saturating sums, the calendar in both directions
// against the host C library over a wide range, time counters with wrapping
// counters and stamps before the last read, and the user copies' faults.
#include <ctime>
#include <random>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "support/host_support.h"
#include <zorva/errno.h>
#include <zorva/jiffies.h>
#include <zorva/ktime.h>
#include <zorva/time64.h>
#include <zorva/timecounter.h>

TEST(TimeUnits, JiffiesFromMillisecondsAndMicrosecondsRoundUpAndSaturate)
{
	EXPECT_EQ(__msecs_to_jiffies(0), 0UL);
	EXPECT_EQ(__msecs_to_jiffies(1), 1UL);
	EXPECT_EQ(__msecs_to_jiffies(10), 1UL);
	EXPECT_EQ(__msecs_to_jiffies(11), 2UL);
	EXPECT_EQ(__msecs_to_jiffies(0x7fffffff), (0x7fffffffUL + 9) / 10);
	EXPECT_EQ(__msecs_to_jiffies(0x80000000U), (unsigned long)MAX_JIFFY_OFFSET);
	EXPECT_EQ(__usecs_to_jiffies(1), 1UL);
	EXPECT_EQ(__usecs_to_jiffies(10000), 1UL);
	EXPECT_EQ(__usecs_to_jiffies(10001), 2UL);
	EXPECT_EQ(__usecs_to_jiffies(0xffffb1e0U), (0xffffb1e0UL + 9999) / 10000);
	EXPECT_EQ(__usecs_to_jiffies(0xffffb1e1U), (unsigned long)MAX_JIFFY_OFFSET);
	EXPECT_EQ(jiffies_to_msecs(7), 70U);
	EXPECT_EQ(jiffies_to_usecs(7), 70000U);
	// Truncated to 32 bits.
	EXPECT_EQ(jiffies_to_msecs(0x100000000UL), (unsigned int)(0x100000000UL * 10));
}

TEST(TimeUnits, TimespecToJiffiesRoundsUpAndClampsHugeSeconds)
{
	struct {
		s64 sec, nsec;
		unsigned long jiffies;
	} cases[] = {
		{0, 0, 0},
		{0, 1, 1},
		{0, 10000000, 1},
		{0, 10000001, 2},
		{1, 999999999, 200},
		{1000, 0, 100000},
		{2748779067, 0, 274877906700UL},
		{2748779068, 999999999, 274877906800UL},
		{S64_MAX, 5, 274877906800UL},
	};
	for (auto &c : cases) {
		struct timespec64 ts = {c.sec, c.nsec};
		EXPECT_EQ(timespec64_to_jiffies(&ts), c.jiffies) << c.sec << "." << c.nsec;
		struct timeval64 tv = {c.sec, c.nsec / 1000};
		if (c.nsec % 1000 == 0) {
			EXPECT_EQ(timeval_to_jiffies(&tv), c.jiffies) << c.sec << "." << c.nsec;
		}
	}
	struct timespec64 back;
	jiffies_to_timespec64(250, &back);
	EXPECT_EQ(back.tv_sec, 2);
	EXPECT_EQ(back.tv_nsec, 500000000);
	struct timeval64 tv;
	jiffies_to_timeval(250, &tv);
	EXPECT_EQ(tv.tv_usec, 500000);
	EXPECT_EQ(nsecs_to_jiffies(29999999), 2UL);
	EXPECT_EQ(jiffies64_to_nsecs(3), 30000000ULL);
}

TEST(TimeUnits, NanosecondsToTimespecBorrowsForNegatives)
{
	struct timespec64 ts = ns_to_timespec(-1);
	EXPECT_EQ(ts.tv_sec, -1);
	EXPECT_EQ(ts.tv_nsec, 999999999);
	ts = ns_to_timespec(-2000000000LL);
	EXPECT_EQ(ts.tv_sec, -2);
	EXPECT_EQ(ts.tv_nsec, 0);
	ts = ns_to_timespec(1500000001);
	EXPECT_EQ(ts.tv_sec, 1);
	EXPECT_EQ(ts.tv_nsec, 500000001);
	struct timeval64 tv = ns_to_timeval(-1500);
	EXPECT_EQ(tv.tv_sec, -1);
	EXPECT_EQ(tv.tv_usec, 999998);
}

TEST(TimeUnits, NormalisationSumsAndTruncation)
{
	struct timespec64 ts;
	set_normalized_timespec(&ts, 5, -1);
	EXPECT_EQ(ts.tv_sec, 4);
	EXPECT_EQ(ts.tv_nsec, 999999999);
	set_normalized_timespec(&ts, 5, 3999999999LL);
	EXPECT_EQ(ts.tv_sec, 8);
	EXPECT_EQ(ts.tv_nsec, 999999999);
	set_normalized_timespec(&ts, 0, -3000000001LL);
	EXPECT_EQ(ts.tv_sec, -4);
	EXPECT_EQ(ts.tv_nsec, 999999999);

	struct timespec64 sum = timespec64_sum_saturated({S64_MAX - 1, 600000000}, {0, 600000000});
	EXPECT_EQ(sum.tv_sec, S64_MAX);
	EXPECT_EQ(sum.tv_nsec, 200000000);
	sum = timespec64_sum_saturated({S64_MAX, 600000000}, {0, 600000000});
	EXPECT_EQ(sum.tv_sec, S64_MAX);
	EXPECT_EQ(sum.tv_nsec, 0);

	EXPECT_EQ(ktime_add_safe(KTIME_MAX - 5, 10), KTIME_MAX);
	EXPECT_EQ(ktime_add_safe(5, -10), KTIME_MAX);
	EXPECT_EQ(ktime_add_safe(5, 10), 15);

	struct timespec64 t = {7, 123456789};
	EXPECT_EQ(timespec_trunc(t, 1).tv_nsec, 123456789);
	EXPECT_EQ(timespec_trunc(t, 1000).tv_nsec, 123456000);
	EXPECT_EQ(timespec_trunc(t, NSEC_PER_SEC).tv_nsec, 0);
	host_log().clear();
	EXPECT_EQ(timespec_trunc(t, 0).tv_nsec, 123456789);
	EXPECT_NE(host_log().find("illegal file time granularity: 0"), std::string::npos);
}

TEST(TimeUnits, CalendarAgreesWithTheHostLibrary)
{
	struct tm64 tm;
	time64_to_tm(0, 0, &tm);
	EXPECT_EQ(tm.tm_year, 70);
	EXPECT_EQ(tm.tm_wday, 4);
	EXPECT_EQ(tm.tm_yday, 0);
	EXPECT_EQ(tm.tm_mday, 1);
	time64_to_tm(951782400, 0, &tm);
	EXPECT_EQ(tm.tm_mon, 1);
	EXPECT_EQ(tm.tm_mday, 29);
	EXPECT_EQ(mktime64(1970, 1, 1, 0, 0, 0), 0);
	// Hour 24 is midnight at the end of the day.
	EXPECT_EQ(mktime64(1999, 12, 31, 24, 0, 0), mktime64(2000, 1, 1, 0, 0, 0));

	std::mt19937_64 rng(42);
	for (int i = 0; i < 20000; i++) {
		// From 1600 to 2400, offsets of up to a day either way.
		s64 secs = (s64)(rng() % 25246944000ULL) - 11676096000LL;
		int offset = (int)(rng() % 172800) - 86400;
		time64_to_tm(secs, offset, &tm);
		time_t host = (time_t)(secs + offset);
		struct tm ref;
		ASSERT_NE(gmtime_r(&host, &ref), nullptr);
		ASSERT_EQ(tm.tm_year, ref.tm_year) << secs;
		ASSERT_EQ(tm.tm_mon, ref.tm_mon) << secs;
		ASSERT_EQ(tm.tm_mday, ref.tm_mday) << secs;
		ASSERT_EQ(tm.tm_hour, ref.tm_hour) << secs;
		ASSERT_EQ(tm.tm_min, ref.tm_min) << secs;
		ASSERT_EQ(tm.tm_sec, ref.tm_sec) << secs;
		ASSERT_EQ(tm.tm_wday, ref.tm_wday) << secs;
		ASSERT_EQ(tm.tm_yday, ref.tm_yday) << secs;
		if (ref.tm_year >= 0) {
			ASSERT_EQ(mktime64((unsigned)(ref.tm_year + 1900), (unsigned)ref.tm_mon + 1,
			                   (unsigned)ref.tm_mday, (unsigned)ref.tm_hour, (unsigned)ref.tm_min,
			                   (unsigned)ref.tm_sec),
			          secs + offset);
		}
	}
}

namespace {

u64 fake_cycles;
u64 fake_read(const struct cyclecounter *) { return fake_cycles; }

} // namespace

TEST(TimeUnits, TimecounterCarriesFractionsAcrossWrapsAndOlderStamps)
{
	// 3 ns per cycle in 1/4 ns steps on a 16-bit counter.
	struct cyclecounter cc = {fake_read, 0xffff, 13, 2};
	struct timecounter tc;
	fake_cycles = 0xfff0;
	timecounter_init(&tc, &cc, 1000);
	EXPECT_EQ(tc.mask, 3ULL);

	// 0x20 cycles across the wrap: 32 * 13 / 4 = 104 ns exactly.
	fake_cycles = 0x0010;
	EXPECT_EQ(timecounter_read(&tc), 1104ULL);
	// One cycle: 13/4 = 3 ns and a quarter carried.
	fake_cycles = 0x0011;
	EXPECT_EQ(timecounter_read(&tc), 1107ULL);
	EXPECT_EQ(tc.frac, 1ULL);
	fake_cycles = 0x0014;
	EXPECT_EQ(timecounter_read(&tc), 1117ULL);
	EXPECT_EQ(tc.frac, 0ULL);

	// Stamps after and shortly before the last read; nothing is stored.
	EXPECT_EQ(timecounter_cyc2time(&tc, 0x0018), 1117ULL + 13);
	EXPECT_EQ(timecounter_cyc2time(&tc, 0x0010), 1117ULL - 13);
	EXPECT_EQ(timecounter_cyc2time(&tc, 0xfffc), 1117ULL - (0x18 * 13) / 4);
	EXPECT_EQ(tc.cycle_last, 0x14ULL);
}

TEST(TimeUnits, UserCopiesFaultWithoutTouchingTheKernelRecord)
{
	struct itimerspec64 in = {{1, 2}, {3, 4}}, out = {{9, 9}, {9, 9}};
	EXPECT_EQ(put_itimerspec64(&in, &out), 0);
	EXPECT_EQ(out.it_value.tv_nsec, 4);

	struct itimerspec64 got = {{7, 7}, {7, 7}};
	host_uaccess_fault_after(20);
	EXPECT_EQ(get_itimerspec64(&got, &in), -EFAULT);
	host_uaccess_fault_after(SIZE_MAX);
	// The interval was copied; the value was left as it was.
	EXPECT_EQ(got.it_interval.tv_sec, 1);
	EXPECT_EQ(got.it_value.tv_sec, 7);
	EXPECT_EQ(got.it_value.tv_nsec, 7);
}
