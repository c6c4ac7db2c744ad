// Dynamic queue limits: growth when the queue starves, the slack that
// shrinks the limit after the hold time, clamping, reset and the accounting
// BUG, driven the way a driver does (queue, then complete).
#include <gtest/gtest.h>
#include <zorva/dynamic_queue_limits.h>

volatile unsigned long jiffies = 1000;

namespace {

struct DqlTest : ::testing::Test {
	struct dql dql;
	void SetUp() override
	{
		jiffies = 1000;
		ASSERT_EQ(dql_init(&dql, 10), 0);
	}
};

TEST_F(DqlTest, InitAndReset)
{
	EXPECT_EQ(dql.max_limit, 0x70000000u);
	EXPECT_EQ(dql.min_limit, 0u);
	EXPECT_EQ(dql.slack_hold_time, 10u);
	EXPECT_EQ(dql.limit, 0u);
	EXPECT_EQ(dql.lowest_slack, 0xffffffffu);
	EXPECT_EQ(dql.slack_start_time, 1000u);
	EXPECT_EQ(dql_avail(&dql), 0);
}

// The queue ran over its limit and emptied: the limit grows by what was
// completed beyond the previous total (plus the previous over-limit, 0 here).
TEST_F(DqlTest, StarvedQueueGrowsTheLimit)
{
	dql_queued(&dql, 100);
	dql_completed(&dql, 100);
	EXPECT_EQ(dql.limit, 100u);
	EXPECT_EQ(dql.adj_limit, 200u); // limit + completed
	EXPECT_EQ(dql.prev_ovlimit, 0u);  // the limit changed: no over-limit kept
	EXPECT_EQ(dql.num_completed, 100u);
	EXPECT_EQ(dql.prev_num_queued, 100u);

	// Over the limit again (300 queued against 100) and drained in one go.
	dql_queued(&dql, 300);
	dql_completed(&dql, 300);
	EXPECT_EQ(dql.limit, 400u);
}

// A previous over-limit whose data has all completed also counts as starved
// and adds that over-limit.
TEST_F(DqlTest, PreviousOverLimitAddsToTheGrowth)
{
	dql.min_limit = 50;
	dql_queued(&dql, 10);
	dql_completed(&dql, 10); // starved: limit 10, clamped to 50
	ASSERT_EQ(dql.limit, 50u);

	dql_queued(&dql, 80); // 80 in flight against 50: over by 30
	dql_completed(&dql, 20); // not starved: 60 still queued
	ASSERT_EQ(dql.limit, 50u);
	ASSERT_EQ(dql.prev_ovlimit, 30u);

	dql_completed(&dql, 60); // all of the previous total completed
	// 50 + (completed 90 - previous total 90 = 0) + previous over-limit 30.
	EXPECT_EQ(dql.limit, 80u);
}

// While data stays queued across completions, the smallest slack seen is
// taken off the limit once the hold time has passed.
TEST_F(DqlTest, SlackShrinksTheLimitAfterTheHoldTime)
{
	dql.limit = 1000;
	dql.adj_limit = 1000;
	dql_queued(&dql, 100);
	dql_queued(&dql, 100);
	dql_completed(&dql, 50); // first: nothing queued at the previous completion
	EXPECT_EQ(dql.limit, 1000u);
	EXPECT_EQ(dql.lowest_slack, 0xffffffffu);

	dql_queued(&dql, 100);
	dql_completed(&dql, 100); // slack = 1000 + 0 - 2 * 100 = 800
	EXPECT_EQ(dql.lowest_slack, 800u);
	EXPECT_EQ(dql.limit, 1000u);

	dql_queued(&dql, 100);
	dql_completed(&dql, 50); // slack 900: the lowest stays 800
	EXPECT_EQ(dql.lowest_slack, 800u);

	jiffies = jiffies + 11; // past slack start + hold time
	dql_queued(&dql, 100);
	dql_completed(&dql, 50); // slack 900 again; 800 is taken off
	EXPECT_EQ(dql.limit, 200u);
	EXPECT_EQ(dql.lowest_slack, 0xffffffffu);
	EXPECT_EQ(dql.slack_start_time, 1011u);
}

TEST_F(DqlTest, LimitIsClampedToTheMaximum)
{
	dql.max_limit = 150;
	dql_queued(&dql, 400);
	dql_completed(&dql, 400);
	EXPECT_EQ(dql.limit, 150u);
}

TEST_F(DqlTest, CompletingMoreThanQueuedIsABug)
{
	dql_queued(&dql, 10);
	EXPECT_DEATH(dql_completed(&dql, 11), "BUG");
}

} // namespace
