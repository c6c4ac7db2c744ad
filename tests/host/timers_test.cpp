// The timer wheel and the hrtimer queues on the host, with jiffies and the
// monotonic clock in the test's hands: the wheel's levels and the promise
// never to fire early and at most one granularity late, re-arming and
// removal, the jump over a long idle, rounding, the next event for
// tickless idle and waiting for a running callback; hrtimer clocks,
// forwarding, expiry in low-resolution mode, device programming in
// high-resolution mode, restart from a callback, and the hang breaker.
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "timers_seams.h"
#include <zorva/clockchips.h>
#include <zorva/hrtimer.h>
#include <zorva/interrupt.h>
#include <zorva/jiffies.h>
#include <zorva/start.h>
#include <zorva/timer.h>
#include "../../kernel/time/time_cpu.h"
#include "../../kernel/time/timer_wheel.h"


namespace {

struct wheel_base *base0() { return wheel_base_of(0, WHEEL_BASE_STD); }

// Runs the wheel's softirq for every jiffy up to `until`.
void run_until(unsigned long until)
{
	while (time_before(jiffies, until)) {
		jiffies = jiffies + 1;
		wheel_run_base(base0());
	}
}

std::vector<unsigned long> fired;
void note_fire(unsigned long data) { fired.push_back(data); }

// Every test starts from fresh wheel bases and hrtimer queues in
// low-resolution mode.
class Timers : public ::testing::Test {
protected:
	void SetUp() override
	{
		fired.clear();
		jiffies = INITIAL_JIFFIES;
		memset(wheel_base_of(0, WHEEL_BASE_STD), 0, sizeof(struct wheel_base));
		memset(wheel_base_of(0, WHEEL_BASE_DEF), 0, sizeof(struct wheel_base));
		timer_wheel_setup();
		boot_cpu_timer_bases_setup();
		hrtimer_resolution = TICK_NSEC;
		seam_now = 1000000000;
		seam_now_step = 0;
		seam_program_failures = 0;
	}
};

unsigned int level_of(unsigned int idx) { return idx / WHEEL_LVL_SIZE; }

TEST_F(Timers, BucketsFollowTheLevelTable)
{
	const unsigned long clk = 0x12345678;
	struct {
		unsigned long delta;
		unsigned int level;
	} cases[] = {
		{0, 0}, {62, 0}, {63, 1}, {503, 1}, {504, 2}, {4031, 2}, {4032, 3}, {32255, 3},
		{32256, 4}, {258047, 4}, {258048, 5}, {2064383, 5}, {2064384, 6}, {16515071, 6},
		{16515072, 7}, {0x7e00000 - 1, 7},
	};
	for (auto &c : cases) {
		unsigned int idx = wheel_bucket_index(clk + c.delta, clk);
		EXPECT_EQ(level_of(idx), c.level) << c.delta;
		unsigned long shifted = ((clk + c.delta) >> (3 * c.level)) + 1;
		EXPECT_EQ(idx % WHEEL_LVL_SIZE, shifted & 63) << c.delta;
	}
	// Already expired: the current clock's level-0 bucket.
	EXPECT_EQ(wheel_bucket_index(clk - 5, clk), clk & 63);
	// Beyond the wheel: queued 0x7c00000 after the clock, at level 7.
	unsigned long twenty_days = 20UL * 86400 * HZ;
	EXPECT_EQ(wheel_bucket_index(clk + twenty_days, clk),
	          7 * 64 + ((((clk + 0x7c00000) >> 21) + 1) & 63));
}

TEST_F(Timers, NeverEarlyAndAtMostOneGranularityLate)
{
	std::mt19937_64 rng(7);
	std::vector<unsigned long> expiry(300);
	std::vector<struct wheel_timer> timers(expiry.size());
	unsigned long start = jiffies;
	for (size_t i = 0; i < timers.size(); i++) {
		setup_timer(&timers[i], note_fire, i);
		unsigned long delay = i < 100 ? rng() % 70 : rng() % 40000;
		expiry[i] = start + delay;
		EXPECT_EQ(mod_timer(&timers[i], expiry[i]), 0);
	}
	std::vector<long> fired_at(timers.size(), -1);
	unsigned long last = start + 40000 + 4096;
	while (time_before(jiffies, last)) {
		size_t before = fired.size();
		run_until(jiffies + 1);
		for (size_t k = before; k < fired.size(); k++)
			fired_at[fired[k]] = (long)(jiffies - start);
	}
	for (size_t i = 0; i < timers.size(); i++) {
		long due = (long)(expiry[i] - start);
		unsigned int level = level_of(wheel_bucket_index(expiry[i], start));
		ASSERT_GE(fired_at[i], due) << i;
		ASSERT_LE(fired_at[i], due + (long)WHEEL_LVL_GRAN(level)) << i;
		EXPECT_FALSE(timer_pending(&timers[i]));
	}
	// A delay of 63 fires at the first multiple of 8 after it.
	struct wheel_timer t;
	setup_timer(&t, note_fire, 1000);
	unsigned long j0 = jiffies;
	mod_timer(&t, j0 + 63);
	fired.clear();
	while (fired.empty())
		run_until(jiffies + 1);
	EXPECT_EQ(jiffies, (((j0 + 63) >> 3) + 1) << 3);
}

TEST_F(Timers, RearmingAndRemoval)
{
	struct wheel_timer a, b;
	setup_timer(&a, note_fire, 1);
	setup_timer(&b, note_fire, 2);
	unsigned long now = jiffies;
	EXPECT_EQ(mod_timer(&a, now + 10), 0);
	unsigned int idx = (a.flags & TIMER_ARRAYMASK) >> TIMER_ARRAYSHIFT;
	EXPECT_TRUE(test_bit(idx, base0()->pending_map));
	// The same expiry: nothing changes.
	EXPECT_EQ(mod_timer(&a, now + 10), 1);
	// The same bucket at level 1: only the expiry changes.
	EXPECT_EQ(mod_timer(&a, now + 100), 1);
	unsigned int idx1 = (a.flags & TIMER_ARRAYMASK) >> TIMER_ARRAYSHIFT;
	EXPECT_EQ(mod_timer(&b, now + 100), 0);
	EXPECT_EQ(mod_timer_pending(&b, now + 101), 1);
	EXPECT_EQ((b.flags & TIMER_ARRAYMASK) >> TIMER_ARRAYSHIFT, idx1);
	EXPECT_FALSE(test_bit(idx, base0()->pending_map));

	EXPECT_EQ(del_timer(&a), 1);
	EXPECT_EQ(del_timer(&a), 0);
	EXPECT_EQ(a.entry.next, (struct hash_chain_node *)0xdead000000000200UL);
	EXPECT_TRUE(test_bit(idx1, base0()->pending_map)); // b is still there
	EXPECT_EQ(del_timer_sync(&b), 1);
	EXPECT_FALSE(test_bit(idx1, base0()->pending_map));
	EXPECT_EQ(mod_timer_pending(&b, now + 5), 0);
	EXPECT_FALSE(timer_pending(&b));
	run_until(now + 200);
	EXPECT_TRUE(fired.empty());
}

TEST_F(Timers, ALongIdleJumpsTheClockToThePendingExpiries)
{
	struct wheel_timer t[2];
	unsigned long now = jiffies;
	setup_timer(&t[0], note_fire, 0);
	setup_timer(&t[1], note_fire, 1);
	mod_timer(&t[1], now + 300);
	mod_timer(&t[0], now + 100);
	jiffies = now + 1000;
	wheel_run_base(base0());
	ASSERT_EQ(fired.size(), 2U);
	EXPECT_EQ(fired[0], 0U);
	EXPECT_EQ(fired[1], 1U);
	EXPECT_EQ(base0()->clk, jiffies + 1);
}

TEST_F(Timers, RoundingToWholeSeconds)
{
	unsigned long base = (jiffies / HZ + 5) * HZ; // a whole second ahead
	EXPECT_EQ(__round_jiffies(base + 10, 0), base);
	EXPECT_EQ(__round_jiffies(base + 30, 0), base + HZ);
	EXPECT_EQ(__round_jiffies_up(base + 10, 0), base + HZ);
	// Skewed by three jiffies per CPU.
	EXPECT_EQ(__round_jiffies(base + 10, 2), base - 6);
	// Rounding must not put the expiry in the past.
	unsigned long soon = jiffies + 1;
	unsigned long whole = soon - soon % HZ;
	if (soon - whole < HZ / 4) {
		EXPECT_EQ(__round_jiffies(soon, 0), soon);
	}
	EXPECT_EQ(__round_jiffies_relative(base + 10 - jiffies, 0), base - jiffies);
}

TEST_F(Timers, NextEventForTicklessIdle)
{
	unsigned long basej = jiffies;
	u64 basem = 5000000000ULL;
	// Nothing pending: no wake-up needed.
	EXPECT_EQ(wheel_next_event(basej, basem), (u64)KTIME_MAX);

	struct wheel_timer t;
	setup_timer(&t, note_fire, 0);
	mod_timer(&t, basej + 7);
	EXPECT_EQ(wheel_next_event(basej, basem), basem + 8 * TICK_NSEC);
	EXPECT_TRUE(base0()->is_idle);
	EXPECT_TRUE(base0()->must_forward_clk);
	wheel_leave_idle();
	EXPECT_FALSE(base0()->is_idle);

	// An earlier low-resolution hrtimer wins, rounded up to a tick.
	struct hrtimer hr;
	hrtimer_init(&hr, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	hr.function = [](struct hrtimer *) { return HRTIMER_NORESTART; };
	hrtimer_start(&hr, (ktime_t)basem + 25000000 + 1, HRTIMER_MODE_ABS);
	EXPECT_EQ(wheel_next_event(basej, basem), basem + 30000000);
	hrtimer_cancel(&hr);
	del_timer(&t);
	wheel_leave_idle();
}

TEST_F(Timers, DeletingWaitsForARunningCallback)
{
	static std::atomic<int> phase;
	struct wheel_timer t;
	setup_timer(&t, [](unsigned long) {
		phase = 1;
		while (phase != 2)
			std::this_thread::yield();
	}, 0);
	mod_timer(&t, jiffies + 1);
	jiffies = jiffies + 2;
	phase = 0;
	std::thread runner([] { wheel_run_base(base0()); });
	while (phase != 1)
		std::this_thread::yield();
	EXPECT_EQ(try_to_del_timer_sync(&t), -1);
	std::thread releaser([] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		phase = 2;
	});
	EXPECT_EQ(del_timer_sync(&t), 0);
	EXPECT_EQ(phase, 2);
	runner.join();
	releaser.join();
}

TEST_F(Timers, TheTickRaisesTheTimerSoftirqWhenSomethingIsDue)
{
	jiffies = base0()->clk; // the wheel's next jiffy has come
	seam_softirqs_raised = 0;
	tick_process_times(0);
	EXPECT_TRUE(seam_softirqs_raised & (1U << TIMER_SOFTIRQ));
	wheel_run_base(base0());
	seam_softirqs_raised = 0;
	tick_process_times(0);
	EXPECT_FALSE(seam_softirqs_raised & (1U << TIMER_SOFTIRQ));
}

// hrtimers.

std::vector<int> hr_fired;

enum hrtimer_restart hr_note(struct hrtimer *timer)
{
	hr_fired.push_back((int)(timer->softexpires / 1000000));
	return HRTIMER_NORESTART;
}

TEST_F(Timers, HrtimerClocksAndForwarding)
{
	struct hrtimer t;
	hrtimer_init(&t, CLOCK_REALTIME, HRTIMER_MODE_REL);
	EXPECT_EQ(t.base->clockid, CLOCK_MONOTONIC);
	hrtimer_init(&t, CLOCK_REALTIME, HRTIMER_MODE_ABS);
	EXPECT_EQ(t.base->clockid, CLOCK_REALTIME);
	host_log().clear();
	hrtimer_init(&t, 5, HRTIMER_MODE_ABS);
	EXPECT_EQ(t.base->index, HRTIMER_BASE_MONOTONIC);
	EXPECT_NE(host_log().find("Invalid clockid 5. Using MONOTONIC"), std::string::npos);

	// 2.5 intervals in the past: 3 overruns, 0.5 interval ahead.
	const ktime_t iv = 20000000;
	hrtimer_init(&t, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	hrtimer_set_expires(&t, 1000000000);
	EXPECT_EQ(hrtimer_forward(&t, 1000000000 + iv * 5 / 2, iv), 3U);
	EXPECT_EQ(hrtimer_get_expires(&t), 1000000000 + 3 * iv);
	EXPECT_EQ(hrtimer_forward(&t, 1000000000, iv), 0U);
	// Below the resolution (one tick in low-resolution mode) it is raised.
	EXPECT_EQ(hrtimer_resolution, (unsigned int)TICK_NSEC);
	hrtimer_set_expires(&t, 0);
	EXPECT_EQ(hrtimer_forward(&t, 25000000, 1000), 3U);
	EXPECT_EQ(hrtimer_get_expires(&t), 30000000);
}

TEST_F(Timers, LowResolutionExpiryFromTheTick)
{
	struct hrtimer t[3];
	hr_fired.clear();
	seam_now = 1000000000;
	const int at_ms[] = {1030, 1010, 1020};
	for (int i = 0; i < 3; i++) {
		hrtimer_init(&t[i], CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
		t[i].function = hr_note;
		hrtimer_start_range_ns(&t[i], (ktime_t)at_ms[i] * 1000000, i == 0 ? 5000000 : 0,
		                       HRTIMER_MODE_ABS);
		EXPECT_TRUE(hrtimer_active(&t[i]));
	}
	// Not before their soft expiry; in expiry order.
	seam_now = 1009999999;
	hrtimer_tick_poll();
	EXPECT_TRUE(hr_fired.empty());
	seam_now = 1030000000;
	hrtimer_tick_poll();
	EXPECT_EQ(hr_fired, (std::vector<int>{1010, 1020, 1030}));
	EXPECT_FALSE(hrtimer_active(&t[0]));
	EXPECT_EQ(hrtimer_try_to_cancel(&t[0]), 0);

	// A realtime timer is compared on its own clock.
	struct hrtimer rt;
	hrtimer_init(&rt, CLOCK_REALTIME, HRTIMER_MODE_ABS);
	rt.function = hr_note;
	hrtimer_start(&rt, seam_offs_real + 1040000000, HRTIMER_MODE_ABS);
	seam_now = 1039000000;
	hrtimer_tick_poll();
	EXPECT_EQ(hr_fired.size(), 3U);
	seam_now = 1040000000;
	hrtimer_tick_poll();
	EXPECT_EQ(hr_fired.size(), 4U);
}

TEST_F(Timers, ARestartFromTheCallbackQueuesItOnce)
{
	static struct hrtimer self;
	static int runs;
	runs = 0;
	hrtimer_init(&self, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	self.function = [](struct hrtimer *t) {
		runs++;
		// Restarted by hand and asked to restart: queued once.
		hrtimer_start(t, hrtimer_get_expires(t) + 50000000, HRTIMER_MODE_ABS);
		return HRTIMER_RESTART;
	};
	seam_now = 2000000000;
	hrtimer_start(&self, seam_now + 10000000, HRTIMER_MODE_ABS);
	seam_now += 10000000;
	hrtimer_tick_poll();
	EXPECT_EQ(runs, 1);
	struct hrtimer_clock_queue *q = self.base;
	EXPECT_EQ(timerqueue_getnext(&q->active), &self.node);
	EXPECT_EQ(timerqueue_iterate_next(&self.node), nullptr);
	EXPECT_EQ(hrtimer_cancel(&self), 1);
	EXPECT_EQ(q->cpu_base->active_bases & (1U << q->index), 0U);
}

TEST_F(Timers, HighResolutionProgramsTheDeviceAndBreaksHangs)
{
	struct hrtimer_cpu_record *cpu_base = hrtimer_cpu_of(0);
	seam_now = 3000000000LL;
	seam_oneshot_change = 1;
	hrtimer_tick_poll(); // switches to high resolution
	ASSERT_TRUE(cpu_base->hres_active);
	EXPECT_EQ(hrtimer_resolution, 1U);

	struct hrtimer a, b;
	hrtimer_init(&a, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	hrtimer_init(&b, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	a.function = b.function = hr_note;
	seam_programmed.clear();
	hrtimer_start(&a, 3050000000LL, HRTIMER_MODE_ABS);
	hrtimer_start(&b, 3020000000LL, HRTIMER_MODE_ABS);
	ASSERT_EQ(seam_programmed.size(), 2U);
	EXPECT_EQ(seam_programmed[1].first, 3020000000LL);
	// Cancelling the earliest reprograms for the next.
	EXPECT_EQ(hrtimer_cancel(&b), 1);
	EXPECT_EQ(seam_programmed.back().first, 3050000000LL);
	EXPECT_EQ(cpu_base->expires_next, 3050000000LL);

	struct clockevent_device dev = {};
	hr_fired.clear();
	seam_now = 3050000000LL;
	hrtimer_tick_interrupt(&dev);
	EXPECT_EQ(hr_fired, (std::vector<int>{3050}));
	EXPECT_EQ(seam_programmed.back().first, KTIME_MAX);

	// A callback that re-arms so close that the time has passed again when
	// the device is programmed: after three tries the interrupt pauses for
	// the time it took, and says so once.
	static struct hrtimer storm;
	hrtimer_init(&storm, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	storm.function = [](struct hrtimer *t) {
		hrtimer_set_expires(t, seam_now + 1);
		return HRTIMER_RESTART;
	};
	hrtimer_start(&storm, seam_now + 1000, HRTIMER_MODE_ABS);
	seam_now += 1000;
	seam_now_step = 1000000;
	seam_program_failures = 100;
	host_log().clear();
	ktime_t entry = seam_now + seam_now_step;
	unsigned int hangs = cpu_base->nr_hangs;
	hrtimer_tick_interrupt(&dev);
	EXPECT_EQ(cpu_base->nr_hangs, hangs + 1);
	EXPECT_TRUE(cpu_base->hang_detected);
	// Reported once per boot.
	if (!hangs) {
		EXPECT_NE(host_log().find("hrtimer: interrupt took 3000000 ns"), std::string::npos);
	}
	ktime_t now = entry + 3 * seam_now_step;
	EXPECT_EQ(seam_programmed.back(), std::make_pair(now + (now - entry), 1));
	seam_now_step = 0;
	seam_program_failures = 0;
	hrtimer_cancel(&storm);
}

} // namespace
