// Flexible proportions: fractions after set-up, counting and ageing (one
// period halves, 64 or more clear; types catch up lazily), the cap, and the
// rate limiter's bursts, intervals and reports.
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/flex_proportions.h>
#include <zorva/ratelimit.h>
#include <zorva/jiffies.h>
#include <zorva/printk.h>

namespace {

struct Props : ::testing::Test {
	struct fprop_global g;
	struct fprop_local_percpu a, b;
	void SetUp() override
	{
		ASSERT_EQ(fprop_global_setup(&g, GFP_KERNEL), 0);
		ASSERT_EQ(fprop_local_percpu_setup(&a, GFP_KERNEL), 0);
		ASSERT_EQ(fprop_local_percpu_setup(&b, GFP_KERNEL), 0);
	}
	void TearDown() override
	{
		fprop_local_percpu_release(&a);
		fprop_local_percpu_release(&b);
		fprop_global_release(&g);
	}
	std::pair<unsigned long, unsigned long> fraction(struct fprop_local_percpu *pl)
	{
		unsigned long n, d;
		fprop_percpu_fraction(&g, pl, &n, &d);
		return {n, d};
	}
	void events(struct fprop_local_percpu *pl, int n)
	{
		while (n-- > 0)
			fprop_percpu_event(&g, pl);
	}
};

using Frac = std::pair<unsigned long, unsigned long>;

} // namespace

TEST_F(Props, FractionRightAfterSetUpIsZeroOverOne)
{
	EXPECT_EQ(fraction(&a), Frac(0, 1));
	// With nothing counted there is nothing to age.
	EXPECT_FALSE(fprop_start_periods(&g, 1));
}

TEST_F(Props, SharesFollowTheCountsAndAgeByHalves)
{
	events(&a, 3000);
	events(&b, 100);
	EXPECT_EQ(percpu_counter_sum(&g.events), 3101);
	auto fa = fraction(&a), fb = fraction(&b);
	EXPECT_NEAR((double)fa.first / fa.second, 3000.0 / 3101, 0.03);
	EXPECT_NEAR((double)fb.first / fb.second, 100.0 / 3101, 0.03);

	// One period halves the global count at once (rounded down) ...
	EXPECT_TRUE(fprop_start_periods(&g, 1));
	EXPECT_EQ(percpu_counter_sum(&g.events), 3101 / 2);
	// ... and a type only when it is next used. A large count is aged from
	// its approximate value (the per-CPU deltas keep their events) ...
	s64 read = percpu_counter_read(&a.events), sum = percpu_counter_sum(&a.events);
	EXPECT_EQ(sum, 3000);
	EXPECT_NE(read, sum);
	fraction(&a);
	EXPECT_EQ(percpu_counter_sum(&a.events), sum - read + read / 2);
	EXPECT_EQ(a.period, 1U);

	// ... a small one (below CPU ids times the batch) from its exact sum.
	// b is three periods behind after two more: 100 >> 3, plus this event.
	EXPECT_TRUE(fprop_start_periods(&g, 2));
	EXPECT_EQ(b.period, 0U);
	fprop_percpu_event(&g, &b);
	EXPECT_EQ(percpu_counter_sum(&b.events), 100 / 8 + 1);
	EXPECT_EQ(b.period, 3U);

	// New events for b now outweigh a's aged ones.
	events(&b, 2000);
	fa = fraction(&a);
	fb = fraction(&b);
	EXPECT_LT((double)fa.first / fa.second, (double)fb.first / fb.second);
	EXPECT_LE(fa.first, fa.second);
	EXPECT_LE(fb.first, fb.second);
}

TEST_F(Props, SixtyFourPeriodsOrMoreClearTheCounts)
{
	events(&a, 500);
	EXPECT_TRUE(fprop_start_periods(&g, 64));
	EXPECT_EQ(percpu_counter_sum(&g.events), 0);
	EXPECT_EQ(fraction(&a), Frac(0, 1));
	EXPECT_EQ(percpu_counter_sum(&a.events), 0);
}

TEST_F(Props, CappedEventsStopAtTheLimit)
{
	// b may hold at most a quarter of the events.
	events(&a, 3000);
	for (int i = 0; i < 3000; i++)
		fprop_percpu_event_capped(&g, &b, 256);
	auto fb = fraction(&b);
	double share = (double)fb.first / fb.second;
	EXPECT_LT(share, 0.27);
	EXPECT_GT(share, 0.20);
	// A cap of 1024 or more is no cap: every event counts.
	s64 before = percpu_counter_sum(&b.events);
	for (int i = 0; i < 3000; i++)
		fprop_percpu_event_capped(&g, &b, 1024);
	EXPECT_EQ(percpu_counter_sum(&b.events), before + 3000);
}

namespace {

struct Limit : ::testing::Test {
	void SetUp() override
	{
		jiffies = 1000;
		host_log().clear();
	}
	// n calls; how many went through.
	int calls(struct ratelimit_state *rs, int n)
	{
		int passed = 0;
		while (n-- > 0)
			passed += ___ratelimit(rs, "limited_caller");
		return passed;
	}
};

} // namespace

TEST_F(Limit, BurstPerIntervalAndTheSuppressedReport)
{
	DEFINE_RATELIMIT_STATE(rs, 500, 10);
	EXPECT_EQ(calls(&rs, 10), 10);
	EXPECT_EQ(___ratelimit(&rs, "limited_caller"), 0); // the eleventh
	EXPECT_EQ(calls(&rs, 4), 0);
	EXPECT_EQ(rs.missed, 5);
	// The interval ends only once jiffies pass begin + interval.
	jiffies = 1500;
	EXPECT_EQ(___ratelimit(&rs, "limited_caller"), 0);
	EXPECT_EQ(host_log(), "");
	jiffies = 1501;
	EXPECT_EQ(___ratelimit(&rs, "limited_caller"), 1);
	EXPECT_EQ(host_log(), KERN_WARNING "limited_caller: 6 callbacks suppressed\n");
	EXPECT_EQ(rs.missed, 0);
	host_log().clear();
	EXPECT_EQ(calls(&rs, 20), 9);
	// The next interval reports again, once.
	jiffies = 3000;
	EXPECT_EQ(calls(&rs, 2), 2);
	EXPECT_EQ(host_log(), KERN_WARNING "limited_caller: 11 callbacks suppressed\n");
}

TEST_F(Limit, EdgeSettings)
{
	// Interval 0: no limit at all.
	DEFINE_RATELIMIT_STATE(open, 0, 0);
	EXPECT_EQ(calls(&open, 100), 100);
	// Burst 0: everything is suppressed.
	DEFINE_RATELIMIT_STATE(closed, 100, 0);
	EXPECT_EQ(calls(&closed, 30), 0);
	EXPECT_EQ(closed.missed, 30);
	// Reporting left to the release: the count is kept, nothing printed.
	DEFINE_RATELIMIT_STATE(quiet, 10, 1);
	quiet.flags = RATELIMIT_MSG_ON_RELEASE;
	EXPECT_EQ(calls(&quiet, 5), 1);
	jiffies = jiffies + 20;
	EXPECT_EQ(calls(&quiet, 1), 1);
	EXPECT_EQ(host_log(), "");
	EXPECT_EQ(quiet.missed, 4);
	// A limiter that someone else holds suppresses without counting.
	DEFINE_RATELIMIT_STATE(busy, 100, 5);
	raw_spin_lock(&busy.lock);
	EXPECT_EQ(___ratelimit(&busy, "limited_caller"), 0);
	raw_spin_unlock(&busy.lock);
	EXPECT_EQ(busy.missed, 0);
	EXPECT_EQ(busy.printed, 0);
	// Across a wrap of the tick counter.
	jiffies = (unsigned long)-5;
	DEFINE_RATELIMIT_STATE(wrap, 10, 1);
	EXPECT_EQ(calls(&wrap, 3), 1);
	jiffies = 6;
	EXPECT_EQ(calls(&wrap, 1), 1);
}
