// The workqueue's pure rules: the work item's state word, flush colours,
// activity limits and their clamp, a pool's worker-count decisions,
// attribute identity (hash and equality), the CPUs a NUMA node gives a
// floating workqueue, and the round-robin CPU choice.
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/cpumask.h>
#include "../../kernel/workqueue/wq_internal.h"

namespace {

struct cpumask mask_of(std::initializer_list<unsigned int> cpus)
{
	struct cpumask m = {};
	for (unsigned int c : cpus)
		cpumask_set_cpu(c, &m);
	return m;
}

// ---- The state word ----

TEST(WorkData, QueuedWordCarriesPwqColourAndFlags)
{
	struct Case {
		unsigned long pwq;
		int color;
		unsigned long extra;
	} cases[] = {
		{0x1000, 0, 0},
		{0xffff000012345e00UL, 14, WORK_DATA_INACTIVE},
		{0xffff800000000200UL, wq::kNoColor, WORK_DATA_LINKED},
		{0x200, 1, WORK_DATA_INACTIVE | WORK_DATA_LINKED},
	};
	for (const Case &c : cases) {
		unsigned long d = wq::work_data_pwq_bits(c.pwq, c.color, c.extra);
		EXPECT_TRUE(d & WORK_DATA_PENDING);
		EXPECT_TRUE(wq::work_data_has_pwq(d));
		EXPECT_EQ(wq::work_data_pwq_addr(d), c.pwq);
		EXPECT_EQ(wq::work_data_color(d), c.color);
		EXPECT_EQ(d & (WORK_DATA_INACTIVE | WORK_DATA_LINKED), c.extra);
		// Colour 1 sets bit 5, which off queue would mean "cancelling".
		EXPECT_FALSE(wq::work_data_is_canceling(d));
	}
}

TEST(WorkData, OffQueueWordCarriesPoolId)
{
	for (unsigned long id : {0UL, 1UL, 12345UL, 0x7ffffffeUL}) {
		unsigned long d = wq::work_data_off_queue(id, 0);
		EXPECT_FALSE(wq::work_data_has_pwq(d));
		EXPECT_EQ(wq::work_data_pwq_addr(d), 0UL);
		EXPECT_EQ(wq::work_data_pool_id(d), id);
		EXPECT_FALSE(d & WORK_DATA_PENDING);
		unsigned long c = wq::work_data_off_queue(id, WORK_DATA_CANCELING | WORK_DATA_PENDING);
		EXPECT_TRUE(wq::work_data_is_canceling(c));
		EXPECT_EQ(wq::work_data_pool_id(c), id);
	}
	// A fresh item records no pool.
	EXPECT_EQ(wq::work_data_pool_id(WORK_DATA_NO_POOL), wq::kPoolIdMask);
}

TEST(WorkData, RewritesKeepTheStaticMark)
{
	unsigned long old = WORK_DATA_NO_POOL | WORK_DATA_STATIC;
	unsigned long d = wq::work_data_rewrite(old, wq::work_data_pwq_bits(0x4000, 3, 0));
	EXPECT_TRUE(d & WORK_DATA_STATIC);
	EXPECT_EQ(wq::work_data_pwq_addr(d), 0x4000UL);
	EXPECT_FALSE(wq::work_data_rewrite(WORK_DATA_NO_POOL, 0) & WORK_DATA_STATIC);

	DECLARE_WORK(item, nullptr);
	EXPECT_EQ((unsigned long)item.data.counter, WORK_DATA_NO_POOL | WORK_DATA_STATIC);
	EXPECT_EQ(item.link.next, &item.link);
}

TEST(WorkData, PoolWorkqueueRecordsLeaveTheFlagBitsFree)
{
	EXPECT_EQ(alignof(struct pool_workqueue), 512u);
	EXPECT_EQ(sizeof(struct pool_workqueue) % 512, 0u);
}

// ---- Flush colours ----

TEST(FlushColors, FifteenColoursCycle)
{
	int c = 0;
	for (int i = 1; i <= 15; i++) {
		c = wq::next_color(c);
		EXPECT_EQ(c, i % 15);
	}
	// With colour 0 being flushed, 14 colours can be given out before the
	// space is full.
	int flushing = 0, cur = 0, given = 0;
	while (wq::next_color(cur) != flushing) {
		cur = wq::next_color(cur);
		given++;
	}
	EXPECT_EQ(given, 14);
}

// ---- Limits ----

TEST(Limits, FloatingLimitGrowsWithCpus)
{
	EXPECT_EQ(wq::floating_max_active(1), 512);
	EXPECT_EQ(wq::floating_max_active(128), 512);
	EXPECT_EQ(wq::floating_max_active(129), 516);
	EXPECT_EQ(wq::floating_max_active(256), 1024);
	EXPECT_EQ(wq::max_active_limit(false, 256), 512);
}

TEST(Limits, ClampWarnsOutOfRange)
{
	struct Case {
		int requested;
		unsigned int flags;
		int expected;
		bool warns;
	} cases[] = {
		{1, 0, 1, false}, {512, 0, 512, false}, {513, 0, 512, true},
		{1000, 0, 512, true}, {0, 0, 1, true},    {-3, WQ_FLOATING, 1, true},
	};
	for (const Case &c : cases) {
		host_log().clear();
		EXPECT_EQ(wq_clamp_max_active(c.requested, c.flags, "wq_x"), c.expected) << c.requested;
		EXPECT_EQ(!host_log().empty(), c.warns) << c.requested;
	}
	host_log().clear();
	wq_clamp_max_active(1000, 0, "wq_x");
	EXPECT_NE(host_log().find("workqueue: max_active 1000 requested for wq_x is out of range, clamping between 1 "
	                          "and 512\n"),
	          std::string::npos);
}

// ---- Worker counts of a pool ----

TEST(PoolDecisions, WhoWorksAndWhoIsCreated)
{
	struct Case {
		wq::pool_counts p;
		bool need_more, may_start, keep, create;
	} cases[] = {
		// Nothing waits.
		{{false, 0, 1, 1, false}, false, true, false, false},
		// Work waits, nobody runs, an idle worker answers.
		{{true, 0, 1, 2, false}, true, true, true, false},
		// Work waits, nobody runs, nobody idle: create one.
		{{true, 0, 0, 1, false}, true, false, true, true},
		// One runs: it keeps working, nobody else is woken.
		{{true, 1, 0, 1, false}, false, false, true, false},
		// Two run (one woke up again): the second stops taking items.
		{{true, 2, 1, 3, false}, false, true, false, false},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(wq::need_more_worker(c.p), c.need_more);
		EXPECT_EQ(wq::may_start_working(c.p), c.may_start);
		EXPECT_EQ(wq::keep_working(c.p), c.keep);
		EXPECT_EQ(wq::need_to_create_worker(c.p), c.create);
	}
}

TEST(PoolDecisions, TooManyIdleWorkers)
{
	struct Case {
		int idle, workers;
		bool managing, too_many;
	} cases[] = {
		{3, 7, false, true},  // 3 idle, 4 busy: (3-2)*4 >= 4
		{3, 8, false, false}, // 3 idle, 5 busy
		{2, 2, false, false}, // the reserve of 2
		{2, 5, true, true},   // the manager counts as idle: 3 idle, 3 busy
		{10, 10, false, true},
	};
	for (const Case &c : cases) {
		wq::pool_counts p = {false, 0, c.idle, c.workers, c.managing};
		EXPECT_EQ(wq::too_many_workers(p), c.too_many) << c.idle << "/" << c.workers;
	}
}

// ---- Attribute identity ----

struct AttrsFixture : ::testing::Test {
	unsigned int saved_ids = nr_cpu_ids;
	struct cpumask mask_a = {}, mask_b = {};
	struct wq_attrs a = {}, b = {};
	void SetUp() override
	{
		nr_cpu_ids = 8;
		a.cpumask = &mask_a;
		b.cpumask = &mask_b;
	}
	void TearDown() override { nr_cpu_ids = saved_ids; }
};

TEST_F(AttrsFixture, EqualSetsHashAlike)
{
	mask_a = mask_of({0, 1, 2, 3});
	mask_b = mask_of({0, 1, 2, 3});
	a.nice = b.nice = -20;
	a.ignore_numa = true; // not part of a pool's identity
	EXPECT_TRUE(wq_attrs_equal(&a, &b));
	EXPECT_EQ(wq_attrs_hash(&a), wq_attrs_hash(&b));

	b.nice = 0;
	EXPECT_FALSE(wq_attrs_equal(&a, &b));
	EXPECT_NE(wq_attrs_hash(&a), wq_attrs_hash(&b));
	b.nice = -20;
	mask_b = mask_of({0, 1, 2});
	EXPECT_FALSE(wq_attrs_equal(&a, &b));
	EXPECT_NE(wq_attrs_hash(&a), wq_attrs_hash(&b));
}

TEST_F(AttrsFixture, HashesSpreadOverChains)
{
	// Every subset of 8 CPUs at two nice values: the top 6 bits of the
	// golden-ratio product fill most of the 64 chains.
	bool used[64] = {};
	for (unsigned int bits = 1; bits < 256; bits++) {
		mask_a = {};
		mask_a.bits[0] = bits;
		for (int nice : {0, -20}) {
			a.nice = nice;
			used[hash_32(wq_attrs_hash(&a), WQ_FLOATING_HASH_BITS)] = true;
		}
	}
	int chains = 0;
	for (bool u : used)
		chains += u;
	EXPECT_GE(chains, 60);
}

// ---- NUMA node masks ----

TEST(NodeMask, WhatANodeGives)
{
	unsigned int saved_ids = nr_cpu_ids;
	nr_cpu_ids = 8;
	struct Case {
		const char *what;
		struct cpumask attrs;
		bool use_numa;
		struct cpumask online, possible;
		int going_down;
		bool node_pool;
		struct cpumask out;
	} cases[] = {
		{"no NUMA", mask_of({0, 5}), false, {}, {}, -1, false, mask_of({0, 5})},
		{"node has none of the mask online", mask_of({4, 5}), true, mask_of({0, 1}), mask_of({0, 1, 2, 3}), -1, false,
		 mask_of({4, 5})},
		{"its only one goes down", mask_of({1, 5}), true, mask_of({0, 1}), mask_of({0, 1, 2, 3}), 1, false,
		 mask_of({1, 5})},
		{"mask spans two nodes", mask_of({0, 1, 2, 3, 4, 5, 6, 7}), true, mask_of({0, 1}), mask_of({0, 1, 2, 3}), -1,
		 true, mask_of({0, 1, 2, 3})},
		{"mask within the node", mask_of({0, 1}), true, mask_of({0, 1, 2}), mask_of({0, 1, 2, 3}), -1, false,
		 mask_of({0, 1})},
	};
	for (const Case &c : cases) {
		struct cpumask out = {};
		EXPECT_EQ(wq_node_mask(&c.attrs, c.use_numa, &c.online, &c.possible, c.going_down, &out), c.node_pool)
			<< c.what;
		EXPECT_TRUE(cpumask_equal(&out, &c.out)) << c.what;
	}

	// Online CPUs the node does not have as possible: no pool of its own,
	// with a warning.
	host_log().clear();
	struct cpumask attrs = mask_of({2, 3}), online = mask_of({2}), possible = mask_of({0, 1}), out = {};
	EXPECT_FALSE(wq_node_mask(&attrs, true, &online, &possible, -1, &out));
	EXPECT_NE(host_log().find("WARNING: workqueue cpumask: online intersect > possible intersect\n"),
	          std::string::npos);

	// The node's online CPUs may be passed in the output mask itself.
	struct cpumask inplace = mask_of({4, 5});
	struct cpumask wide = mask_of({0, 1, 2, 3, 4, 5, 6, 7});
	struct cpumask node1 = mask_of({4, 5, 6, 7});
	EXPECT_TRUE(wq_node_mask(&wide, true, &inplace, &node1, -1, &inplace));
	EXPECT_TRUE(cpumask_equal(&inplace, &node1));
	nr_cpu_ids = saved_ids;
}

// ---- Round-robin CPU choice ----

TEST(RoundRobin, NextFloatingOnlineCpuWrapping)
{
	unsigned int saved_ids = nr_cpu_ids;
	nr_cpu_ids = 8;
	struct cpumask floating = mask_of({1, 3, 5}), online = mask_of({0, 1, 3, 4});
	EXPECT_EQ(wq_rr_next_cpu(-1, &floating, &online), 1u);
	EXPECT_EQ(wq_rr_next_cpu(1, &floating, &online), 3u);
	EXPECT_EQ(wq_rr_next_cpu(3, &floating, &online), 1u);
	EXPECT_EQ(wq_rr_next_cpu(7, &floating, &online), 1u);
	struct cpumask none = mask_of({2});
	EXPECT_GE(wq_rr_next_cpu(0, &none, &online), nr_cpu_ids);
	nr_cpu_ids = saved_ids;
}

} // namespace
