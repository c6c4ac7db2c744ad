// The real-time and deadline classes' data structures and arithmetic on the
// host: the priority map and the deadline heap of a root domain, the
// deadline server rules (valid parameters, replenishment, the wake-up
// overflow test, the 0-lag time, reclaiming) and the admission test.
#include <cstdint>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "../../kernel/sched/cpupri.h"
#include "../../kernel/sched/deadline_math.h"
#include <zorva/cpumask.h>
#include <zorva/sched.h>

namespace {

struct task_struct task_of_prio(int prio, std::initializer_list<int> cpus)
{
	struct task_struct p = {};
	p.prio = prio;
	for (int c : cpus)
		cpumask_set_cpu((unsigned)c, &p.cpus_allowed);
	p.nr_cpus_allowed = (int)cpus.size();
	return p;
}

// ---- Priority map ------------------------------------------------------------

class CpupriTest : public ::testing::Test {
protected:
	struct cpupri cp;
	cpumask_var_t mask;
	void SetUp() override
	{
		ASSERT_EQ(cpupri_setup(&cp), 0);
		ASSERT_TRUE(zalloc_cpumask_var(&mask, GFP_KERNEL));
	}
	void TearDown() override
	{
		cpupri_teardown(&cp);
		free_cpumask_var(mask);
	}
};

TEST_F(CpupriTest, LevelConversion)
{
	EXPECT_EQ(cpupri_level_of(-1), CPUPRI_INVALID);
	EXPECT_EQ(cpupri_level_of(MAX_PRIO), CPUPRI_IDLE);
	EXPECT_EQ(cpupri_level_of(100), CPUPRI_NORMAL);
	EXPECT_EQ(cpupri_level_of(139), CPUPRI_NORMAL);
	EXPECT_EQ(cpupri_level_of(99), 2);
	EXPECT_EQ(cpupri_level_of(10), 91);
	EXPECT_EQ(cpupri_level_of(0), 101);
}

// Priority 10 (level 91) with one CPU idle and one running priority 50:
// the idle level answers first, and the mask holds only idle CPUs.
TEST_F(CpupriTest, LowestLevelWins)
{
	cpupri_update(&cp, 0, 50);
	cpupri_update(&cp, 1, MAX_PRIO);
	cpupri_update(&cp, 2, 120);
	auto p = task_of_prio(10, {0, 1, 2});
	EXPECT_EQ(cpupri_find_lowest(&cp, &p, mask), 1);
	EXPECT_EQ(cpumask_weight(mask), 1u);
	EXPECT_TRUE(cpumask_test_cpu(1, mask));

	// Without the idle CPU the fair one is next, then the priority-50 one.
	auto q = task_of_prio(10, {0, 2});
	EXPECT_EQ(cpupri_find_lowest(&cp, &q, mask), 1);
	EXPECT_TRUE(cpumask_test_cpu(2, mask));
	auto r = task_of_prio(10, {0});
	EXPECT_EQ(cpupri_find_lowest(&cp, &r, mask), 1);
	EXPECT_TRUE(cpumask_test_cpu(0, mask));
	// Priority 99 (level 2) finds only idle and fair CPUs.
	auto low = task_of_prio(99, {0});
	EXPECT_EQ(cpupri_find_lowest(&cp, &low, nullptr), 0);
	// Priority 50 does not look at its own level.
	auto same = task_of_prio(50, {0});
	EXPECT_EQ(cpupri_find_lowest(&cp, &same, mask), 0);
}

TEST_F(CpupriTest, UpdatesMoveCountsOnce)
{
	cpupri_update(&cp, 3, 40);
	cpupri_update(&cp, 3, 40);
	EXPECT_EQ(atomic_read(&cp.vectors[cpupri_level_of(40)].count), 1);
	cpupri_update(&cp, 3, 120);
	EXPECT_EQ(atomic_read(&cp.vectors[cpupri_level_of(40)].count), 0);
	EXPECT_FALSE(cpumask_test_cpu(3, cp.vectors[cpupri_level_of(40)].mask));
	EXPECT_EQ(atomic_read(&cp.vectors[CPUPRI_NORMAL].count), 1);
	cpupri_update(&cp, 3, CPUPRI_INVALID);
	for (int l = 0; l < CPUPRI_NR_LEVELS; l++)
		EXPECT_EQ(atomic_read(&cp.vectors[l].count), 0) << l;
	EXPECT_EQ(cp.cpu_level[3], CPUPRI_INVALID);
}

// ---- Deadline heap ---------------------------------------------------------------

class CpudlTest : public ::testing::Test {
protected:
	struct cpudeadline cp;
	cpumask_var_t mask;
	void SetUp() override
	{
		ASSERT_EQ(cpudeadline_setup(&cp), 0);
		ASSERT_TRUE(zalloc_cpumask_var(&mask, GFP_KERNEL));
	}
	void TearDown() override
	{
		cpudeadline_teardown(&cp);
		free_cpumask_var(mask);
	}
	// The heap property and the slot index agree with the entries.
	void check_heap()
	{
		for (int i = 0; i < cp.used; i++) {
			EXPECT_EQ(cp.items[cp.items[i].cpu].slot, i);
			if (i > 0)
				EXPECT_FALSE(dl_time_before(cp.items[(i - 1) / 2].deadline, cp.items[i].deadline)) << i;
		}
	}
};

TEST_F(CpudlTest, RootIsLatestDeadline)
{
	const u64 base = ~0ULL - 250; // wraps around 2^64 below
	u64 dls[8] = {base + 10, base + 300, base + 40, base + 200, base + 100, base + 5, base + 260, base + 50};
	for (int c = 0; c < 8; c++) {
		cpudeadline_update(&cp, c, dls[c]);
		check_heap();
	}
	EXPECT_EQ(cp.used, 8);
	EXPECT_EQ(cp.items[0].cpu, 1);
	// Moving entries up and down keeps the order.
	cpudeadline_update(&cp, 5, base + 400);
	check_heap();
	EXPECT_EQ(cp.items[0].cpu, 5);
	cpudeadline_update(&cp, 5, base + 1);
	check_heap();
	EXPECT_EQ(cp.items[0].cpu, 1);
	cpudeadline_remove(&cp, 1);
	check_heap();
	EXPECT_EQ(cp.items[0].cpu, 6);
	EXPECT_EQ(cp.used, 7);
	EXPECT_TRUE(cpumask_test_cpu(1, cp.free_cpu_mask));
	EXPECT_EQ(cp.items[1].slot, -1);
}

TEST_F(CpudlTest, FindLater)
{
	cpudeadline_update(&cp, 2, 1000);
	cpudeadline_update(&cp, 3, 5000);
	cpudeadline_mark_free(&cp, 0);

	// A free CPU the task may use comes first, all of them in the mask.
	struct task_struct p = task_of_prio(-1, {0, 1, 3});
	p.dl.deadline = 4000;
	EXPECT_EQ(cpudeadline_find_later(&cp, &p, mask), 1);
	EXPECT_EQ(cpumask_weight(mask), 1u);
	EXPECT_TRUE(cpumask_test_cpu(0, mask));

	// Otherwise the root when its deadline is later than the task's.
	struct task_struct q = task_of_prio(-1, {3});
	q.dl.deadline = 4000;
	cpumask_clear(mask);
	EXPECT_EQ(cpudeadline_find_later(&cp, &q, mask), 1);
	EXPECT_TRUE(cpumask_test_cpu(3, mask));
	q.dl.deadline = 6000;
	EXPECT_EQ(cpudeadline_find_later(&cp, &q, nullptr), 0);
	// The root's CPU must be allowed.
	struct task_struct r = task_of_prio(-1, {2});
	r.dl.deadline = 10;
	EXPECT_EQ(cpudeadline_find_later(&cp, &r, nullptr), 0);
}

// Removing a CPU not in the heap changes nothing; after the last entry goes,
// its stale root still answers (the caller re-checks).
TEST_F(CpudlTest, RemovalEdges)
{
	cpudeadline_mark_busy(&cp, 4);
	cpudeadline_remove(&cp, 4);
	EXPECT_FALSE(cpumask_test_cpu(4, cp.free_cpu_mask));
	cpudeadline_update(&cp, 4, 900);
	cpudeadline_remove(&cp, 4);
	EXPECT_EQ(cp.used, 0);
	struct task_struct p = task_of_prio(-1, {4});
	p.dl.deadline = 100;
	EXPECT_EQ(cpudeadline_find_later(&cp, &p, nullptr), 1);
}

// ---- Deadline parameters and servers ----------------------------------------------------

struct sched_attr attr_of(u64 runtime, u64 deadline, u64 period, u64 flags = 0)
{
	struct sched_attr a = {};
	a.size = SCHED_ATTR_SIZE_VER0;
	a.sched_policy = SCHED_DEADLINE;
	a.sched_flags = flags;
	a.sched_runtime = runtime;
	a.sched_deadline = deadline;
	a.sched_period = period;
	return a;
}

TEST(DeadlineParams, Validity)
{
	struct {
		u64 runtime, deadline, period;
		bool valid;
	} cases[] = {
		{1023, 2000, 0, false},        // below 1024 ns
		{1024, 1024, 0, true},         // period becomes the deadline
		{1024, 0, 0, false},           // no deadline
		{2000, 1000, 0, false},        // deadline below runtime
		{2000, 5000, 4000, false},     // deadline above a non-zero period
		{2000, 4000, 4000, true},
		{2000, 1ULL << 63, 0, false},  // bit 63
		{2000, 4000, (1ULL << 63) | 8000, false},
	};
	for (const auto &c : cases) {
		auto a = attr_of(c.runtime, c.deadline, c.period);
		EXPECT_EQ(dl_params_valid(&a), c.valid) << c.runtime << " " << c.deadline << " " << c.period;
	}
}

TEST(DeadlineParams, SetGetChanged)
{
	struct task_struct p = {};
	auto a = attr_of(10000000, 100000000, 0, SCHED_FLAG_RECLAIM);
	dl_set_params(&p, &a);
	EXPECT_EQ(p.dl.period, 100000000u);
	EXPECT_EQ(p.dl.task_bw, 104857u);
	EXPECT_EQ(p.dl.density, 104857u);
	EXPECT_EQ(p.dl.sched_flags, SCHED_FLAG_RECLAIM);
	// The stored period differs from the 0 asked for: a change.
	EXPECT_TRUE(dl_params_changed(&p, &a));
	auto same = attr_of(10000000, 100000000, 100000000, SCHED_FLAG_RECLAIM);
	EXPECT_FALSE(dl_params_changed(&p, &same));
	struct sched_attr out = {};
	p.rt_priority = 7;
	dl_get_params(&p, &out);
	EXPECT_EQ(out.sched_priority, 7u);
	EXPECT_EQ(out.sched_period, 100000000u);
	EXPECT_EQ(out.sched_flags, (u64)SCHED_FLAG_RECLAIM);
	p.dl.boosted = 1;
	p.dl.runtime = 5;
	dl_clear_params(&p);
	EXPECT_EQ(p.dl.max_runtime, 0u);
	EXPECT_EQ(p.dl.task_bw, 0u);
	EXPECT_EQ(p.dl.boosted, 1);
	EXPECT_EQ(p.dl.runtime, 5);
}

struct dl_entity entity(u64 runtime, u64 deadline, u64 period)
{
	struct task_struct p = {};
	auto a = attr_of(runtime, deadline, period);
	dl_set_params(&p, &a);
	return p.dl;
}

// An overrun of 2.5 periods' worth of runtime is paid back in three
// replenishments in one step.
TEST(DeadlineServer, ReplenishPaysBackOverrun)
{
	auto e = entity(10000000, 100000000, 100000000);
	const u64 t = 1000000000;
	e.deadline = t + 50000000;
	e.runtime = -25000000;
	dl_entity_replenish_at(&e, &e, t);
	EXPECT_EQ(e.deadline, t + 50000000 + 3 * 100000000ULL);
	EXPECT_EQ(e.runtime, 5000000);
	EXPECT_EQ(e.throttled, 0);

	// A yielded instance gives up what was left.
	e.yielded = 1;
	e.runtime = 4000000;
	u64 dl = e.deadline;
	dl_entity_replenish_at(&e, &e, t);
	EXPECT_EQ(e.deadline, dl + 100000000);
	EXPECT_EQ(e.runtime, 10000000);
	EXPECT_EQ(e.yielded, 0);

	// Still in the past after paying back: a new instance from now.
	e.deadline = t - 500000000;
	e.runtime = 0;
	dl_entity_replenish_at(&e, &e, t);
	EXPECT_EQ(e.deadline, t + 100000000);
	EXPECT_EQ(e.runtime, 10000000);
}

TEST(DeadlineServer, WakeupRules)
{
	const u64 t = 5000000000;
	// Enough runtime left for the time to the deadline: unchanged.
	auto e = entity(10000000, 100000000, 100000000);
	e.deadline = t + 80000000;
	e.runtime = 5000000;
	dl_entity_wakeup_at(&e, &e, t);
	EXPECT_EQ(e.deadline, t + 80000000);
	EXPECT_EQ(e.runtime, 5000000);
	// Too much runtime for the time left: a new instance.
	e.deadline = t + 10000000;
	e.runtime = 5000000;
	dl_entity_wakeup_at(&e, &e, t);
	EXPECT_EQ(e.deadline, t + 100000000);
	EXPECT_EQ(e.runtime, 10000000);
	// Deadline passed: a new instance.
	e.deadline = t - 1;
	e.runtime = 1;
	dl_entity_wakeup_at(&e, &e, t);
	EXPECT_EQ(e.deadline, t + 100000000);

	// A constrained task before its deadline gets density x time left.
	auto c = entity(5000000, 10000000, 100000000);
	c.deadline = t + 4000000;
	c.runtime = 5000000;
	dl_entity_wakeup_at(&c, &c, t);
	EXPECT_EQ(c.deadline, t + 4000000);
	EXPECT_EQ(c.runtime, (s64)((c.density * 4000000) >> 20));
	EXPECT_LT(c.runtime, 2000001);
}

TEST(DeadlineServer, ZeroLagTime)
{
	auto e = entity(10000000, 100000000, 100000000);
	const u64 t = 1000000000;
	e.deadline = t + 60000000;
	e.runtime = 4000000;
	// deadline - runtime * period / max_runtime = t + 20 ms.
	EXPECT_EQ(dl_zerolag_from(&e, t), 20000000);
	e.runtime = 7000000;
	EXPECT_EQ(dl_zerolag_from(&e, t), -10000000);
}

TEST(DeadlineServer, ReclaimScale)
{
	u64 ratio, spare;
	dl_reclaim_values(1000000000, 950000000, &ratio, &spare);
	EXPECT_EQ(ratio, 269u);
	EXPECT_EQ(spare, 996147u);
	// Alone on an idle CPU with the whole spare bandwidth taken by
	// admission: charged less than wall time.
	u64 task_bw = 104857;
	u64 charged = dl_reclaim_scale(1000000, task_bw, task_bw, spare - task_bw, ratio, task_bw);
	EXPECT_LT(charged, 1000000u);
	EXPECT_GE(charged, (1000000 * ((task_bw * ratio) >> 8)) >> 20);
	// Unlimited: ratio 1 and the whole CPU spare.
	dl_reclaim_values(1000000000, ~0ULL, &ratio, &spare);
	EXPECT_EQ(ratio, 256u);
	EXPECT_EQ(spare, 1048576u);
}

// Two CPUs at the default limit take three tasks of half a CPU each, not
// four; an unlimited limit admits everything.
TEST(DeadlineAdmission, OverflowTest)
{
	u64 bw = dl_bw_limit(1000000000, 950000000);
	EXPECT_EQ(bw, 996147u);
	u64 total = 0;
	int admitted = 0;
	for (int i = 0; i < 4; i++) {
		if (!dl_bw_overflows(bw, total, 2, 0, 524288)) {
			total += 524288;
			admitted++;
		}
	}
	EXPECT_EQ(admitted, 3);
	// Replacing a task's own share by a larger one that still fits.
	EXPECT_FALSE(dl_bw_overflows(bw, total, 2, 524288, 524288 + 300000));
	EXPECT_TRUE(dl_bw_overflows(bw, total, 2, 524288, 524288 + 500000));
	EXPECT_FALSE(dl_bw_overflows(dl_bw_limit(1000000000, ~0ULL), ~0ULL / 2, 1, 0, 1ULL << 40));
	EXPECT_EQ(rt_ratio(0, 5), 0u);
	EXPECT_EQ(rt_ratio(100, ~0ULL), 1048576u);
}

} // namespace
