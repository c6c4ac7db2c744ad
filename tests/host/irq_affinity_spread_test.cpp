// Spreading a device's vectors over nodes and CPUs: the reserved vectors at
// both ends, hardware-thread siblings kept together, whole nodes per vector
// when nodes outnumber vectors, the possible-but-absent CPUs of the second
// pass, and the vector count.
#include <cstring>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_topology.h"
#include <zorva/interrupt.h>
#include <zorva/cpumask.h>
#include <zorva/slab.h>

extern "C" {
// The descriptor set's default affinity (a test double of the interrupt
// core's variable).
struct cpumask *default_irq_affinity;
}

namespace {

struct cpumask mask_of(std::initializer_list<unsigned int> cpus)
{
	struct cpumask m;
	memset(&m, 0, sizeof(m));
	for (unsigned int c : cpus)
		cpumask_set_cpu(c, &m);
	return m;
}

std::set<unsigned int> cpus_of(const struct cpumask *m)
{
	std::set<unsigned int> s;
	unsigned int cpu;
	for_each_cpu(cpu, m)
		s.insert(cpu);
	return s;
}

// Eight possible CPUs on `nodes` nodes (CPU c on node c * nodes / 8), in
// thread pairs (0,1), (2,3), ...; `present` of them present.
class Spread : public ::testing::Test {
protected:
	void machine(int nodes, const std::set<unsigned int> &present, bool pairs)
	{
		nr_cpu_ids = 8;
		cpumask_clear(&__cpu_possible_mask);
		cpumask_clear(&__cpu_present_mask);
		for (unsigned int c = 0; c < 8; c++) {
			cpumask_set_cpu(c, &__cpu_possible_mask);
			if (present.count(c))
				cpumask_set_cpu(c, &__cpu_present_mask);
			host_topology_set_node((int)c, (int)(c * nodes / 8));
			struct cpumask *t = host_topology_threads((int)c);
			cpumask_clear(t);
			cpumask_set_cpu(c, t);
			if (pairs)
				cpumask_set_cpu(c ^ 1, t);
		}
	}
	void SetUp() override
	{
		saved_possible_ = __cpu_possible_mask;
		saved_present_ = __cpu_present_mask;
		default_mask_ = mask_of({0, 1, 2, 3, 4, 5, 6, 7});
		default_irq_affinity = &default_mask_;
	}
	void TearDown() override
	{
		__cpu_possible_mask = saved_possible_;
		__cpu_present_mask = saved_present_;
		machine(1, {0, 1, 2, 3, 4, 5, 6, 7}, false);
	}
	struct cpumask saved_possible_, saved_present_, default_mask_;
};

TEST_F(Spread, OneNodeOfThreadPairsKeepsSiblingsTogether)
{
	machine(1, {0, 1, 2, 3, 4, 5, 6, 7}, true);
	struct irq_affinity_spec spec = {1, 1};
	struct cpumask *masks = irq_affinity_masks_create(4, &spec);
	ASSERT_NE(masks, nullptr);
	EXPECT_EQ(cpus_of(&masks[0]), cpus_of(&default_mask_));
	EXPECT_EQ(cpus_of(&masks[1]), (std::set<unsigned int>{0, 1, 2, 3}));
	EXPECT_EQ(cpus_of(&masks[2]), (std::set<unsigned int>{4, 5, 6, 7}));
	EXPECT_EQ(cpus_of(&masks[3]), cpus_of(&default_mask_));
	kfree(masks);
}

TEST_F(Spread, UnevenSplitGivesTheFirstVectorsTheExtraCpu)
{
	machine(1, {0, 1, 2, 3, 4, 5, 6, 7}, false);
	struct irq_affinity_spec spec = {0, 0};
	struct cpumask *masks = irq_affinity_masks_create(3, &spec);
	ASSERT_NE(masks, nullptr);
	EXPECT_EQ(cpus_of(&masks[0]), (std::set<unsigned int>{0, 1, 2}));
	EXPECT_EQ(cpus_of(&masks[1]), (std::set<unsigned int>{3, 4, 5}));
	EXPECT_EQ(cpus_of(&masks[2]), (std::set<unsigned int>{6, 7}));
	kfree(masks);
}

TEST_F(Spread, MoreNodesThanVectorsGiveWholeNodes)
{
	machine(4, {0, 1, 2, 3, 4, 5, 6, 7}, false);
	struct irq_affinity_spec spec = {0, 0};
	struct cpumask *masks = irq_affinity_masks_create(2, &spec);
	ASSERT_NE(masks, nullptr);
	EXPECT_EQ(cpus_of(&masks[0]), (std::set<unsigned int>{0, 1}));
	EXPECT_EQ(cpus_of(&masks[1]), (std::set<unsigned int>{2, 3}));
	kfree(masks);
}

TEST_F(Spread, AbsentCpusAreSpreadInTheSecondPass)
{
	// Two nodes, only node 0's CPUs present: the first pass fills the
	// vectors from node 0, the second adds node 1's CPUs to them.
	machine(2, {0, 1, 2, 3}, false);
	struct irq_affinity_spec spec = {0, 0};
	struct cpumask *masks = irq_affinity_masks_create(4, &spec);
	ASSERT_NE(masks, nullptr);
	std::set<unsigned int> all;
	for (int v = 0; v < 4; v++) {
		EXPECT_FALSE(cpumask_empty(&masks[v])) << "vector " << v;
		for (unsigned int c : cpus_of(&masks[v]))
			all.insert(c);
	}
	EXPECT_EQ(all, (std::set<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7}));
	EXPECT_EQ(cpus_of(&masks[0]).count(0), 1u);
	kfree(masks);
}

TEST_F(Spread, LateSecondPassWithFewerVectorsThanNodesStillFills)
{
	// Two of four vectors go to node 0's two present CPUs; the second pass
	// starts at vector 2 with two vectors left for three nodes of absent
	// CPUs. Each node still gets a vector (the share per node rounds to 0,
	// which must not become a division by zero).
	machine(4, {0, 1}, false);
	struct irq_affinity_spec spec = {0, 0};
	struct cpumask *masks = irq_affinity_masks_create(4, &spec);
	ASSERT_NE(masks, nullptr);
	std::set<unsigned int> all;
	for (int v = 0; v < 4; v++)
		for (unsigned int c : cpus_of(&masks[v]))
			all.insert(c);
	EXPECT_EQ(all, (std::set<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7}));
	EXPECT_EQ(cpus_of(&masks[0]).count(0), 1u);
	EXPECT_EQ(cpus_of(&masks[1]).count(1), 1u);
	kfree(masks);
}

TEST_F(Spread, NothingToSpread)
{
	struct irq_affinity_spec spec = {2, 2};
	EXPECT_EQ(irq_affinity_masks_create(4, &spec), nullptr);
	EXPECT_EQ(irq_affinity_masks_create(3, &spec), nullptr);
}

TEST_F(Spread, VectorCount)
{
	machine(1, {0, 1, 2, 3, 4, 5, 6, 7}, false);
	struct irq_affinity_spec spec = {2, 1};
	EXPECT_EQ(irq_affinity_vectors_count(2, 100, &spec), 0);
	EXPECT_EQ(irq_affinity_vectors_count(3, 100, &spec), 8 + 3);
	EXPECT_EQ(irq_affinity_vectors_count(3, 6, &spec), 6);
}

} // namespace
