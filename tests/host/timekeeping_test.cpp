// Timekeeping against a fake 56-bit counter at 100 MHz: the clock source's
// factors and the choice between clock sources; the clocks following the
// counter, with a long idle caught up in one update; setting and stepping
// the wall clock; the NTP discipline's arithmetic (frequency, adjtime slew,
// validation) seen through the clocks it steers; the leap second; and
// suspend with a counter that keeps running.
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "support/host_support.h"
#include "timekeeping_seams.h"
#include <zorva/clocksource.h>
#include <zorva/errno.h>
#include <zorva/jiffies.h>
#include <zorva/start.h>
#include <zorva/timekeeping.h>
#include <zorva/timex.h>
#include "../../kernel/time/timekeeping_internal.h"
#include "../../kernel/time/ntp_internal.h"

namespace {

constexpr u64 kHz = 100000000;
constexpr u64 kCyclesPerTick = kHz / HZ;
u64 counter = 5000;

u64 fake_read(struct clocksource *) { return counter; }

struct clocksource fake_counter = {
	.read = fake_read,
	.mask = CLOCKSOURCE_MASK(56),
	.name = "fake_counter",
	.rating = 400,
	.flags = CLOCK_SOURCE_IS_CONTINUOUS | CLOCK_SOURCE_SUSPEND_NONSTOP,
};

void ticks(u64 n)
{
	for (u64 i = 0; i < n; i++) {
		counter += kCyclesPerTick;
		timekeeping_tick_update();
	}
}

struct kernel_timex adjtimex(unsigned int modes, int *result)
{
	struct kernel_timex txc = {};
	txc.modes = modes;
	*result = clock_adjust(&txc);
	return txc;
}

class Timekeeping : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		timekeeping_boot_setup();
		__clocksource_register_scale(&clocksource_jiffies, 1, 0);
		clocksource_done_booting();
		host_log().clear();
		clocksource_register_hz(&fake_counter, kHz);
	}
};

TEST_F(Timekeeping, CounterFactorsAndTheSwitchToTheBestClockSource)
{
	// 56 bits at 100 MHz: a ten-minute conversion window.
	EXPECT_EQ(fake_counter.mult, 167772160U);
	EXPECT_EQ(fake_counter.shift, 24U);
	EXPECT_EQ(fake_counter.maxadj, 167772160U * 11 / 100);
	EXPECT_EQ(fake_counter.max_cycles, U64_MAX / (fake_counter.mult + fake_counter.maxadj));
	EXPECT_EQ(fake_counter.max_idle_ns,
	          ((fake_counter.max_cycles * (fake_counter.mult - fake_counter.maxadj)) >> 24) / 2);
	EXPECT_NE(host_log().find("clocksource: fake_counter: mask: 0xffffffffffffff max_cycles: 0x"),
	          std::string::npos);
	EXPECT_NE(host_log().find("clocksource: Switched to clocksource fake_counter"), std::string::npos);
	EXPECT_TRUE(fake_counter.flags & CLOCK_SOURCE_VALID_FOR_HRES);
	EXPECT_EQ(clocksource_jiffies.max_idle_ns, 19112604462750000ULL);
	EXPECT_EQ(clocksource_jiffies.max_cycles, 0xffffffffULL);
	EXPECT_TRUE(timekeeping_hres_capable());

	u32 mult, shift;
	clocks_calc_mult_shift(&mult, &shift, 1000000, NSEC_PER_SEC, 600);
	EXPECT_EQ(mult, 1000U << shift);
}

TEST_F(Timekeeping, ClockSourceChoiceByNameAndUnbinding)
{
	char buf[4096];
	EXPECT_EQ(current_clocksource_store("jiffies\n", 8), 8);
	current_clocksource_show(buf);
	EXPECT_STREQ(buf, "jiffies\n");
	EXPECT_EQ(current_clocksource_store("fake_counter", 12), 12);
	current_clocksource_show(buf);
	EXPECT_STREQ(buf, "fake_counter\n");

	std::string longname(32, 'x');
	EXPECT_EQ(current_clocksource_store(longname.c_str(), longname.size()), -EINVAL);
	EXPECT_EQ(unbind_clocksource_store("nosuch\n", 7), -ENODEV);

	available_clocksource_show(buf);
	EXPECT_STREQ(buf, "fake_counter jiffies \n");
	// In one-shot mode only counters fit for high resolution are offered.
	seam_oneshot_active = true;
	available_clocksource_show(buf);
	EXPECT_STREQ(buf, "fake_counter \n");
	seam_oneshot_active = false;

	// Unbinding the current one moves to the other; the last one stays.
	EXPECT_EQ(unbind_clocksource_store("fake_counter", 12), 12);
	current_clocksource_show(buf);
	EXPECT_STREQ(buf, "jiffies\n");
	EXPECT_EQ(clocksource_unregister(&clocksource_jiffies), -EBUSY);
	clocksource_register_hz(&fake_counter, kHz);
	current_clocksource_show(buf);
	EXPECT_STREQ(buf, "fake_counter\n");
}

TEST_F(Timekeeping, ClocksFollowTheCounterAndALongIdleIsCaughtUpAtOnce)
{
	ticks(3);
	ktime_t mono0 = ktime_get();
	ktime_t raw0 = ktime_get_raw();
	u64 fast0 = ktime_get_mono_fast_ns();
	counter += 12345;
	EXPECT_EQ(ktime_get() - mono0, 123450);
	EXPECT_EQ(ktime_get_raw() - raw0, 123450);
	EXPECT_EQ(ktime_get_mono_fast_ns() - fast0, 123450U);

	// A week without a tick: one update accumulates it all, exactly.
	u64 week = 7ULL * 86400 * kHz;
	s64 sec0 = ktime_get_seconds();
	counter += week;
	timekeeping_tick_update();
	EXPECT_EQ(ktime_get() - mono0, (ktime_t)(week * 10 + 123450));
	EXPECT_EQ(ktime_get_seconds() - sec0, 7 * 86400);
	EXPECT_LT((counter - tk_core.timekeeper.mono.cycle_last), kCyclesPerTick);

	struct timespec64 ts;
	ktime_get_ts64(&ts);
	EXPECT_EQ(timespec64_to_ns(&ts), ktime_get());
	EXPECT_EQ(ktime_get_resolution_ns(), 10U);
}

TEST_F(Timekeeping, SettingAndSteppingTheWallClock)
{
	ticks(10);
	int before = seam_clock_set_notifies;
	// A time before the moment the system booted is refused, and the
	// change is announced all the same.
	struct timespec64 early = {0, 0};
	EXPECT_EQ(do_settimeofday64(&early), -EINVAL);
	EXPECT_EQ(seam_clock_set_notifies, before + 1);

	struct timespec64 when = {1000000000, 5};
	ASSERT_EQ(do_settimeofday64(&when), 0);
	ktime_t mono = ktime_get();
	EXPECT_EQ(ktime_get_real() - ktime_get_real() % 1000, 1000000000LL * NSEC_PER_SEC);

	struct timespec64 bad = {0, NSEC_PER_SEC};
	EXPECT_EQ(timekeeping_inject_offset(&bad), -EINVAL);
	struct timespec64 back = {-5, 0};
	ASSERT_EQ(timekeeping_inject_offset(&back), 0);
	struct timespec64 now;
	getnstimeofday64(&now);
	EXPECT_EQ(now.tv_sec, 1000000000 - 5);
	EXPECT_EQ(ktime_get(), mono);

	// The first time zone moves a local-time wall clock once.
	struct kernel_timezone tz = {-60, 0};
	ASSERT_EQ(time_set_common(nullptr, &tz), 0);
	getnstimeofday64(&now);
	EXPECT_EQ(now.tv_sec, 1000000000 - 5 - 3600);
	ASSERT_EQ(time_set_common(nullptr, &tz), 0);
	getnstimeofday64(&now);
	EXPECT_EQ(now.tv_sec, 1000000000 - 5 - 3600);
	tz.tz_minuteswest = 901;
	EXPECT_EQ(time_set_common(nullptr, &tz), -EINVAL);
	struct timespec64 negative = {-1, 0};
	EXPECT_EQ(time_set_common(&negative, nullptr), -EINVAL);
}

TEST_F(Timekeeping, AdjtimexValidatesAndReportsTheState)
{
	int result;
	host_capable_set(false);
	struct kernel_timex txc = adjtimex(0, &result);
	EXPECT_EQ(result, TIME_ERROR); // unsynchronised after boot
	EXPECT_EQ(txc.tolerance, 500 << 16);
	EXPECT_EQ(txc.precision, 1);
	adjtimex(ADJ_FREQUENCY, &result);
	EXPECT_EQ(result, -EPERM);
	adjtimex(ADJ_OFFSET_SS_READ, &result);
	EXPECT_GE(result, 0);
	host_capable_set(true);

	struct kernel_timex req = {};
	req.modes = ADJ_TICK;
	req.tick = 8999;
	EXPECT_EQ(clock_adjust(&req), -EINVAL);
	req.tick = 11001;
	EXPECT_EQ(clock_adjust(&req), -EINVAL);
	req.modes = ADJ_ADJTIME;
	EXPECT_EQ(clock_adjust(&req), -EINVAL);
	req.modes = ADJ_FREQUENCY;
	req.freq = 140737488356LL;
	EXPECT_EQ(clock_adjust(&req), -EINVAL);

	// 600 ppm is clamped to 500.
	req = {};
	req.modes = ADJ_FREQUENCY;
	req.freq = 600LL << 16;
	EXPECT_GE(clock_adjust(&req), 0);
	EXPECT_EQ(req.freq, 500LL << 16);
	req.freq = 0;
	EXPECT_GE(clock_adjust(&req), 0);
	EXPECT_EQ(req.freq, 0);
}

TEST_F(Timekeeping, FrequencyCorrectionSteersTheClock)
{
	int result;
	struct kernel_timex req = {};
	req.modes = ADJ_FREQUENCY;
	req.freq = 100LL << 16; // +100 ppm
	ASSERT_GE(clock_adjust(&req), 0);

	ticks(10);
	ktime_t mono0 = ktime_get();
	ticks(2000); // 20 s of counter
	ktime_t elapsed = ktime_get() - mono0;
	ktime_t expected = 20 * NSEC_PER_SEC + 20 * NSEC_PER_SEC / 10000;
	EXPECT_NEAR((double)elapsed, (double)expected, 20000.0);

	req.freq = 0;
	ASSERT_GE(clock_adjust(&req), 0);
	ticks(200);
	mono0 = ktime_get();
	ticks(1000);
	EXPECT_NEAR((double)(ktime_get() - mono0), 10.0 * NSEC_PER_SEC, 20000.0);
	(void)result;
}

TEST_F(Timekeeping, AdjtimeSlewsHalfAMillisecondPerSecond)
{
	// Start just after a wall second was carried: the slew applies from
	// the next carry on.
	do
		ticks(1);
	while (current_kernel_time64().tv_nsec >= TICK_NSEC);

	struct kernel_timex req = {};
	req.modes = ADJ_OFFSET_SINGLESHOT;
	req.offset = 1000;
	ASSERT_GE(clock_adjust(&req), 0);
	EXPECT_EQ(req.offset, 0); // the previous remainder

	// Reading the remainder changes nothing.
	struct kernel_timex peek = {};
	peek.modes = ADJ_OFFSET_SS_READ;
	ASSERT_GE(clock_adjust(&peek), 0);
	EXPECT_EQ(peek.offset, 1000);

	ktime_t mono0 = ktime_get();
	const double gained_us[] = {0, 500, 1000, 1000};
	for (int second = 1; second <= 4; second++) {
		ticks(100);
		double gained = (double)(ktime_get() - mono0) - second * 1e9;
		EXPECT_NEAR(gained / 1000, gained_us[second - 1], 20.0) << "after " << second << " s";
	}
}

TEST_F(Timekeeping, InsertedLeapSecondRepeatsTheLastSecondOfTheDay)
{
	int result;
	const s64 midnight = 946771200; // 2000-01-01 00:00:00
	struct timespec64 ts = {midnight - 10, 0};
	ASSERT_EQ(do_settimeofday64(&ts), 0);
	struct kernel_timex req = {};
	req.modes = ADJ_STATUS;
	req.status = STA_INS;
	ASSERT_GE(clock_adjust(&req), 0);
	ticks(100); // the insertion is now pending for midnight
	s32 tai0 = tk_core.timekeeper.tai_sec;

	// Before the second is carried, the real clock offset of the hrtimers
	// already drops a second at the leap.
	counter += (9 * NSEC_PER_SEC + 100000000) / 10;
	unsigned int seq = ~0U;
	ktime_t real, boot, tai;
	ktime_t mono = ktime_get_and_offsets(&seq, &real, &boot, &tai);
	EXPECT_EQ(real, tk_core.timekeeper.offs_real - NSEC_PER_SEC);
	EXPECT_GE(mono, tk_core.timekeeper.next_leap_ktime);

	// adjtimex at 23:59:60: in progress, a second earlier, TAI one more.
	struct kernel_timex at_leap = adjtimex(0, &result);
	EXPECT_EQ(result, TIME_OOP);
	EXPECT_EQ(at_leap.time.tv_sec, midnight - 1);
	EXPECT_EQ(at_leap.tai, tai0 + 1);

	host_log().clear();
	timekeeping_tick_update();
	EXPECT_NE(host_log().find("Clock: inserting leap second 23:59:60 UTC"), std::string::npos);
	struct timespec64 now;
	getnstimeofday64(&now);
	EXPECT_EQ(now.tv_sec, midnight - 1);
	EXPECT_EQ(tk_core.timekeeper.tai_sec, tai0 + 1);
	EXPECT_GE(seam_clock_set_later, 1);

	req.status = 0;
	ASSERT_GE(clock_adjust(&req), 0);
	ticks(300);
	getnstimeofday64(&now);
	EXPECT_EQ(now.tv_sec, midnight + 2);
}

TEST_F(Timekeeping, SuspendWithANonstopCounterAddsToBootTimeOnly)
{
	ticks(5);
	ktime_t mono0 = ktime_get();
	ktime_t boot0 = ktime_get_boottime();
	ASSERT_EQ(timekeeping_suspend_hook(), 0);
	u64 fast = ktime_get_mono_fast_ns();
	counter += 10 * kHz;
	EXPECT_EQ(ktime_get_mono_fast_ns(), fast);
	struct timespec64 wall;
	EXPECT_EQ(__getnstimeofday64(&wall), -EAGAIN);
	timekeeping_resume_hook();

	EXPECT_TRUE(timekeeping_sleep_already_injected());
	EXPECT_EQ(seam_last_sleep.tv_sec, 10);
	EXPECT_EQ(ktime_get() - mono0, 0);
	EXPECT_EQ(ktime_get_boottime() - boot0, 10 * NSEC_PER_SEC);
}

} // namespace

namespace {

u64 device_cycles;
struct clocksource *device_cs = &fake_counter;

int device_time(ktime_t *device_time, struct system_counterval *sc, void *ctx)
{
	*device_time = 42;
	sc->cycles = device_cycles;
	sc->cs = device_cs;
	return 0;
}

} // namespace

TEST_F(Timekeeping, CrossTimestampsInterpolateOverTheHistory)
{
	struct kernel_timex req = {};
	req.modes = ADJ_FREQUENCY; // an undisturbed rate: exact 10 ns per cycle
	ASSERT_GE(clock_adjust(&req), 0);
	ticks(200);
	struct system_time_snapshot history;
	ktime_get_snapshot(&history);
	ticks(50);

	// In the current interval: read straight from the clock.
	struct system_device_crosststamp xt;
	counter += 5000;
	device_cycles = counter - 1000;
	ASSERT_EQ(get_device_system_crosststamp(device_time, nullptr, nullptr, &xt), 0);
	EXPECT_EQ(xt.device, 42);
	EXPECT_EQ(xt.sys_monoraw, ktime_get_raw() - 10000);

	// Before the last accumulation: interpolated, from either end.
	for (u64 back : {(u64)kCyclesPerTick * 3, (u64)kCyclesPerTick * 40}) {
		device_cycles = tk_core.timekeeper.mono.cycle_last - back;
		ASSERT_EQ(get_device_system_crosststamp(device_time, nullptr, &history, &xt), 0);
		EXPECT_EQ(xt.sys_monoraw, history.raw + (ktime_t)(device_cycles - history.cycles) * 10);
		EXPECT_EQ(xt.sys_realtime, history.real + (ktime_t)(device_cycles - history.cycles) * 10);
	}

	// Older than the history, or without one, or on another counter.
	device_cycles = history.cycles - 1;
	EXPECT_EQ(get_device_system_crosststamp(device_time, nullptr, &history, &xt), -EINVAL);
	device_cycles = tk_core.timekeeper.mono.cycle_last - 5;
	EXPECT_EQ(get_device_system_crosststamp(device_time, nullptr, nullptr, &xt), -EINVAL);
	device_cs = &clocksource_jiffies;
	EXPECT_EQ(get_device_system_crosststamp(device_time, nullptr, &history, &xt), -ENODEV);
	device_cs = &fake_counter;
}
