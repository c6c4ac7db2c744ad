// CPU masks: the searches (including the wrapping walk and the node-first
// spread), the single-CPU masks for every CPU number, allocation, the
// CPU-number warnings, and the decrement that locks only for the last drop.
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_shims.h"
#include <zorva/cpumask.h>
#include <zorva/dec_and_lock.h>
#include <zorva/memblock.h>

namespace {

// Sets nr_cpu_ids and the online mask for one test and puts them back.
struct CpuSetup {
	unsigned int saved_ids = nr_cpu_ids;
	struct cpumask saved_online = __cpu_online_mask;
	CpuSetup(unsigned int ids, std::initializer_list<unsigned int> online)
	{
		nr_cpu_ids = ids;
		cpumask_clear(&__cpu_online_mask);
		for (unsigned int c : online)
			cpumask_set_cpu(c, &__cpu_online_mask);
	}
	~CpuSetup()
	{
		nr_cpu_ids = saved_ids;
		__cpu_online_mask = saved_online;
		for (int n = 0; n < host_nr_nodes; n++)
			cpumask_clear(host_node_cpus(n));
	}
};

struct cpumask mask_of(std::initializer_list<unsigned int> cpus)
{
	struct cpumask m = {};
	for (unsigned int c : cpus)
		cpumask_set_cpu(c, &m);
	return m;
}

} // namespace

TEST(Cpumask, NextNextAndAndAnyBut)
{
	CpuSetup cpus(8, {0, 1, 2, 3, 4, 5, 6, 7});
	struct cpumask a = mask_of({1, 4, 6}), b = mask_of({4, 5, 6, 7});
	EXPECT_EQ(cpumask_next(-1, &a), 1U);
	EXPECT_EQ(cpumask_next(1, &a), 4U);
	EXPECT_EQ(cpumask_next(6, &a), 8U);
	EXPECT_EQ(cpumask_next_and(-1, &a, &b), 4U);
	EXPECT_EQ(cpumask_next_and(4, &a, &b), 6U);
	EXPECT_EQ(cpumask_next_and(6, &a, &b), 8U);
	EXPECT_EQ(cpumask_any_but(&a, 1), 4U);
	EXPECT_EQ(cpumask_any_but(&a, 4), 1U);
	struct cpumask one = mask_of({3});
	EXPECT_GE(cpumask_any_but(&one, 3), 8U);
	// Bits at or above nr_cpu_ids are not CPUs.
	struct cpumask high = mask_of({9});
	EXPECT_EQ(cpumask_next(-1, &high), 8U);

	std::vector<unsigned int> seen;
	unsigned int cpu;
	for_each_cpu_and(cpu, &a, &b)
		seen.push_back(cpu);
	EXPECT_EQ(seen, (std::vector<unsigned int>{4, 6}));
}

TEST(Cpumask, CpuNumbersBeyondTheIdsWarnOnceAndCarryOn)
{
	CpuSetup cpus(8, {0});
	struct cpumask a = mask_of({1, 2});
	host_log().clear();
	EXPECT_EQ(cpumask_any_but(&a, 9), 1U);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	host_log().clear();
	EXPECT_EQ(cpumask_next(8, &a), 8U);
	EXPECT_EQ(cpumask_any_but(&a, 8), 1U);
	EXPECT_EQ(host_log(), "");
}

TEST(Cpumask, NextWrapVisitsFromStartRoundToStartOnce)
{
	CpuSetup cpus(8, {0});
	struct Case {
		std::initializer_list<unsigned int> set;
		int start;
		std::vector<int> order;
	} cases[] = {
	        {{0, 1, 3}, 2, {3, 0, 1}},
	        {{0, 1, 3}, 0, {0, 1, 3}},
	        {{2}, 2, {2}},
	        {{7}, 3, {7}},
	        {{0, 5, 7}, 5, {5, 7, 0}},
	        {{}, 4, {}},
	};
	for (const auto &c : cases) {
		struct cpumask m = mask_of(c.set);
		std::vector<int> order;
		int cpu;
		for_each_cpu_wrap(cpu, &m, c.start) {
			order.push_back(cpu);
			ASSERT_LT(order.size(), 10U);
		}
		EXPECT_EQ(order, c.order) << "start " << c.start;
	}
	// The single steps of the first case.
	struct cpumask m = mask_of({0, 1, 3});
	EXPECT_EQ(cpumask_next_wrap(1, &m, 2, false), 3);
	EXPECT_EQ(cpumask_next_wrap(3, &m, 2, true), 0);
	EXPECT_EQ(cpumask_next_wrap(0, &m, 2, true), 1);
	EXPECT_EQ(cpumask_next_wrap(1, &m, 2, true), 8);
}

TEST(Cpumask, LocalSpreadTakesTheNodesCpusFirst)
{
	CpuSetup cpus(8, {0, 1, 2, 3, 5, 6});
	*host_node_cpus(1) = mask_of({2, 4, 5}); // 4 is offline
	const unsigned int node_first[] = {2, 5, 0, 1, 3, 6};
	const unsigned int any_node[] = {0, 1, 2, 3, 5, 6};
	for (unsigned int i = 0; i < 14; i++) {
		EXPECT_EQ(cpumask_local_spread(i, 1), node_first[i % 6]) << i;
		EXPECT_EQ(cpumask_local_spread(i, NUMA_NO_NODE), any_node[i % 6]) << i;
	}
}

TEST(Cpumask, CpumaskOfHasExactlyThatCpuForEveryNumber)
{
	CpuSetup cpus(CONFIG_NR_CPUS, {0});
	for (unsigned int cpu : {0U, 1U, 63U, 64U, 65U, 127U, 128U, 1000U, 4031U, 4032U, 4095U}) {
		const struct cpumask *m = cpumask_of(cpu);
		EXPECT_EQ(cpumask_weight(m), 1U) << cpu;
		EXPECT_TRUE(cpumask_test_cpu(cpu, m)) << cpu;
	}
	// Distinct masks: the first one still holds after the others were made.
	const struct cpumask *zero = cpumask_of(0), *last = cpumask_of(4095);
	EXPECT_TRUE(cpumask_test_cpu(0, zero));
	EXPECT_TRUE(cpumask_test_cpu(4095, last));
}

TEST(Cpumask, AllocationSizedByTheIdsAndFailureReported)
{
	CpuSetup cpus(130, {0});
	cpumask_var_t m;
	ASSERT_TRUE(zalloc_cpumask_var(&m, GFP_KERNEL));
	EXPECT_EQ(cpumask_size(), 3 * sizeof(long));
	EXPECT_TRUE(cpumask_empty(m));
	cpumask_set_cpu(129, m);
	EXPECT_EQ(cpumask_weight(m), 1U);
	free_cpumask_var(m);

	host_log().clear();
	host_kmalloc_node_fail(true);
	EXPECT_FALSE(alloc_cpumask_var_node(&m, GFP_KERNEL, 1));
	host_kmalloc_node_fail(false);
	EXPECT_EQ(m, nullptr);
	// The message, then the call trace (which the host does not print).
	EXPECT_EQ(host_log().rfind(KERN_ERR "=> alloc_cpumask_var: failed!\n", 0), 0U) << host_log();
}

TEST(AtomicDecAndLock, LocksOnlyForTheLastReference)
{
	DEFINE_SPINLOCK(lock);
	atomic_t count = {2};
	EXPECT_EQ(_atomic_dec_and_lock(&count, &lock), 0);
	EXPECT_EQ(count.counter, 1);
	EXPECT_FALSE(spin_is_locked(&lock));
	EXPECT_EQ(_atomic_dec_and_lock(&count, &lock), 1);
	EXPECT_EQ(count.counter, 0);
	EXPECT_TRUE(spin_is_locked(&lock));
	spin_unlock(&lock);
}

TEST(AtomicDecAndLock, ExactlyOneOfManyConcurrentDropsSeesZero)
{
	for (int round = 0; round < 20; round++) {
		DEFINE_SPINLOCK(lock);
		constexpr int threads = 8, drops = 500;
		atomic_t count = {threads * drops};
		std::atomic<int> last{0};
		std::vector<std::thread> pool;
		for (int t = 0; t < threads; t++)
			pool.emplace_back([&] {
				for (int i = 0; i < drops; i++)
					if (_atomic_dec_and_lock(&count, &lock)) {
						last++;
						spin_unlock(&lock);
					}
			});
		for (auto &t : pool)
			t.join();
		EXPECT_EQ(last.load(), 1);
		EXPECT_EQ(count.counter, 0);
	}
}
