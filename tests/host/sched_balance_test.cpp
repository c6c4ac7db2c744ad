// The fair balancer's arithmetic on the host: the decay of the CPU load
// histories over missed ticks, and the verdict of a balance attempt from
// group statistics (balanced, forced, how much to pull, the small-imbalance
// rule, the cap on overloaded groups, packing onto preferred CPUs).
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "../../kernel/sched/fair_lb.h"

namespace {

TEST(CpuLoadHistory, DecayTable)
{
	// Index 1 halves per missed tick; every index reaches 0 at its limit.
	EXPECT_EQ(cfs_cpu_load_decay(1024, 3, 1), 128u);
	EXPECT_EQ(cfs_cpu_load_decay(1024, 8, 1), 0u);
	EXPECT_EQ(cfs_cpu_load_decay(1024, 31, 2), (((((1024UL * 96 >> 7) * 72 >> 7) * 40 >> 7) * 12 >> 7) * 1) >> 7);
	EXPECT_EQ(cfs_cpu_load_decay(1024, 32, 2), 0u);
	EXPECT_EQ(cfs_cpu_load_decay(1000, 0, 4), 1000u);
	EXPECT_EQ(cfs_cpu_load_decay(1 << 20, 5, 4), (((1UL << 20) * 120 >> 7) * 98) >> 7);
	EXPECT_EQ(cfs_cpu_load_decay(1 << 20, 128, 4), 0u);
}

// After 32 or more missed ticks at a tickless load of 0, index 2 forgets
// its old value: (load + 3) >> 2 for a positive load.
TEST(CpuLoadHistory, TicklessCatchUp)
{
	unsigned long hist[5] = {0, 5000, 5000, 5000, 5000};
	cfs_cpu_load_fold(hist, 2000, 33);
	EXPECT_EQ(hist[0], 2000u);
	EXPECT_EQ(hist[2], (2000u + 3) >> 2);
	EXPECT_EQ(hist[1], (2000u + 1) >> 1);
	// Index 4 still remembers part of it.
	EXPECT_GT(hist[4], 2000u / 16 + 1);

	// A tickless load counts for the missed ticks at its own level.
	unsigned long held[5] = {800, 800, 800, 800, 800};
	cfs_cpu_load_fold(held, 800, 20);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(held[i], 800u) << i;
}

TEST(CpuLoadHistory, ConstantLoadConverges)
{
	unsigned long hist[5] = {};
	for (int tick = 0; tick < 400; tick++)
		cfs_cpu_load_fold(hist, 1234, 1);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(hist[i], 1234u) << i;
	// Falling loads decay toward the new value from above.
	cfs_cpu_load_fold(hist, 0, 1);
	EXPECT_EQ(hist[1], 617u);
	EXPECT_GT(hist[4], hist[3]);
}

// ---- The verdict -----------------------------------------------------------------------

class DecideTest : public ::testing::Test {
protected:
	alignas(8) unsigned char sd_store[sizeof(struct sched_domain) + 64] = {};
	alignas(8) unsigned char busiest_group[sizeof(struct sched_group) + 64] = {};
	struct sched_domain *sd = reinterpret_cast<struct sched_domain *>(sd_store);
	struct lb_env env = {};
	struct lb_domain_stats sds = {};

	void SetUp() override
	{
		sd->imbalance_pct = 125;
		env.sd = sd;
		env.dst_cpu = 1;
		env.idle = CPU_IDLE;
		sds.busiest = reinterpret_cast<struct sched_group *>(busiest_group);
	}
	// One-CPU groups: the busiest with `tasks` tasks of `load` each, the
	// local one with `local_tasks`.
	void groups(unsigned tasks, unsigned long load, unsigned local_tasks)
	{
		auto fill = [&](struct lb_group_stats *s, unsigned n) {
			s->group_capacity = 1024;
			s->group_weight = 1;
			s->sum_nr_running = n;
			s->group_load = s->sum_weighted_load = n * load;
			s->avg_load = s->group_load;
			s->load_per_task = n ? load : 0;
			s->group_util = n ? 1024 : 0;
			s->idle_cpus = n ? 0 : 1;
			s->group_no_capacity = cfs_group_is_overloaded(&env, s);
			s->group_type = s->group_no_capacity ? GROUP_OVERLOADED : GROUP_OTHER;
		};
		fill(&sds.busiest_stat, tasks);
		fill(&sds.local_stat, local_tasks);
		sds.total_load = (tasks + local_tasks) * load;
		sds.total_capacity = 2048;
		sds.dst_load_per_task = 0;
	}
};

// Three equal tasks against an idle CPU: pull between one and two tasks'
// worth (half the difference).
TEST_F(DecideTest, IdleCpuPullsFromOverloaded)
{
	groups(3, 1024, 0);
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	EXPECT_EQ(env.imbalance, 1536);
	EXPECT_EQ(sds.avg_load, 1536u);
}

TEST_F(DecideTest, BalancedCases)
{
	// Equal groups.
	groups(2, 1024, 2);
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 0);
	EXPECT_EQ(env.imbalance, 0);
	// Nothing to take.
	groups(0, 1024, 1);
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 0);
	// A busy destination tolerates up to imbalance_pct: 5 vs 4 tasks.
	env.idle = CPU_NOT_IDLE;
	groups(5, 1024, 4);
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 0);
	groups(6, 1024, 4);
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	EXPECT_EQ(env.imbalance, 1024);
	// An idle destination leaves a not-overloaded group with few idle CPUs
	// alone.
	env.idle = CPU_IDLE;
	groups(1, 1024, 0);
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 0);
	// Newly idle with room, against a group over its capacity: forced.
	env.idle = CPU_NEWLY_IDLE;
	groups(2, 1024, 0);
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	EXPECT_GT(env.imbalance, 0);
}

// Two tasks against one: the average says pull half a task, too little to
// move one, but moving one raises throughput when the local group's task
// is small.
TEST_F(DecideTest, SmallImbalanceRule)
{
	env.idle = CPU_NOT_IDLE;
	groups(2, 1024, 1);
	sds.local_stat.load_per_task = 100;
	sds.local_stat.avg_load = sds.local_stat.group_load = 100;
	sds.total_load = 2048 + 100;
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	EXPECT_EQ(env.imbalance, 1024);

	// A heavier local task: moving one of the busiest group's tasks would
	// not raise the throughput, so the pull stays below one task's load
	// (and nothing will be moved).
	groups(2, 1024, 1);
	sd->imbalance_pct = 100;
	sds.local_stat.load_per_task = 1500;
	sds.local_stat.avg_load = sds.local_stat.group_load = 1500;
	sds.total_load = 2048 + 1500;
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	EXPECT_EQ(env.imbalance, 274);
}

// Both groups overloaded: the pull is capped by the busiest group's load
// above its capacity.
TEST_F(DecideTest, OverloadedCap)
{
	env.idle = CPU_NOT_IDLE;
	// Four CPUs running eight tasks of 4096; one CPU running two small ones.
	struct lb_group_stats *b = &sds.busiest_stat, *l = &sds.local_stat;
	*b = {};
	b->group_capacity = 4096;
	b->group_weight = 4;
	b->sum_nr_running = 8;
	b->group_load = 8 * 4096;
	b->avg_load = 8192;
	b->load_per_task = 4096;
	b->group_util = 4096;
	b->group_no_capacity = cfs_group_is_overloaded(&env, b);
	ASSERT_TRUE(b->group_no_capacity);
	b->group_type = GROUP_OVERLOADED;
	*l = {};
	l->group_capacity = 1024;
	l->group_weight = 1;
	l->sum_nr_running = 2;
	l->group_load = l->avg_load = 20;
	l->load_per_task = 10;
	l->group_util = 1024;
	l->group_type = GROUP_OVERLOADED;
	sds.total_load = 8 * 4096 + 20;
	sds.total_capacity = 5120;
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	// Above capacity: (8 * 1024 - 4096) * 1024 / 4096 = 1024, times 4096.
	EXPECT_EQ(env.imbalance, 4096);
	// Not capped when the local group has room.
	l->group_type = GROUP_OTHER;
	b->avg_load = 8192;
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	EXPECT_EQ(env.imbalance, 6537);
}

// Packing: an idle destination with a lower number than the busiest
// group's preferred CPU takes its whole load.
TEST_F(DecideTest, AsymPacking)
{
	sd->flags = SD_ASYM_PACK;
	groups(1, 700, 0);
	sds.busiest->preferred_cpu = 3;
	env.dst_cpu = 1;
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 1);
	EXPECT_EQ(env.imbalance, 700);
	// A destination ranked below the group's preferred CPU gets nothing
	// this way (and one task on one CPU is balanced).
	env.dst_cpu = 5;
	EXPECT_EQ(cfs_lb_decide(&env, &sds), 0);
}

} // namespace
