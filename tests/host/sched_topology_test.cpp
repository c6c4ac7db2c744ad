// Scheduling domains built from a topology on the host: the levels, spans,
// groups and flags of the chains, the pruning of levels that add nothing,
// relax levels, bad topology flags, and the NUMA levels derived from a node
// distance table.
#include <cstring>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "support/host_topology.h"
#include "../../kernel/sched/sched.h"
#include "../../kernel/sched/sched_topology.h"
#include <zorva/mmzone.h>
#include <zorva/slab.h>
#include <zorva/topology.h>


namespace {

int g_distance[4][4];

} // namespace

extern "C" int __node_distance(int from, int to) { return g_distance[from][to]; }

namespace {

struct cpumask mask_of(std::initializer_list<int> cpus)
{
	struct cpumask m = {};
	for (int c : cpus)
		cpumask_set_cpu((unsigned)c, &m);
	return m;
}

struct cpumask range(int from, int to)
{
	struct cpumask m = {};
	for (int c = from; c <= to; c++)
		cpumask_set_cpu((unsigned)c, &m);
	return m;
}

int group_count(struct sched_domain *sd)
{
	int n = 0;
	struct sched_group *sg = sd->groups;
	do {
		n++;
		sg = sg->next;
	} while (sg != sd->groups);
	return n;
}

// A machine of `nodes` nodes of `per_node` CPUs each, with `threads`
// hardware threads per core and the cores of one node sharing a cache
// (`core_is_node`) or each core on its own.
class TopologyTest : public ::testing::Test {
protected:
	struct sched_topology_level *saved_table;
	unsigned int saved_ids;
	nodemask_t saved_states[NR_NODE_STATES];

	void SetUp() override
	{
		saved_table = sched_topology_table;
		saved_ids = nr_node_ids;
		memcpy(saved_states, node_states, sizeof(saved_states));
		default_relax_domain_level = -1;
		sched_debug_enabled = false;
	}
	void TearDown() override
	{
		sched_topology_table = saved_table;
		nr_node_ids = saved_ids;
		memcpy(node_states, saved_states, sizeof(saved_states));
		numa_distance_levels = 0;
		machine(1, 8, 1, true);
	}

	void machine(int nodes, int per_node, int threads, bool core_is_node)
	{
		for (int n = 0; n < host_nr_nodes; n++)
			cpumask_clear(host_node_cpus(n));
		for (int c = 0; c < nodes * per_node; c++) {
			int node = c / per_node;
			int core = c / threads;
			*host_topology_threads(c) = range(core * threads, core * threads + threads - 1);
			*host_topology_cores(c) = core_is_node ? range(node * per_node, node * per_node + per_node - 1)
			                                       : *host_topology_threads(c);
			host_topology_set_node(c, node);
			cpumask_set_cpu((unsigned)c, host_node_cpus(node));
		}
		nr_node_ids = (unsigned)nodes;
		for (int n = 0; n < 4; n++) {
			for (int m = 0; m < 4; m++)
				g_distance[n][m] = n == m ? 10 : 20;
			if (n < nodes) {
				node_set_state(n, N_POSSIBLE);
				node_set_state(n, N_ONLINE);
			} else {
				node_clear_state(n, N_POSSIBLE);
				node_clear_state(n, N_ONLINE);
			}
		}
	}

	// Builds and prunes the chains of every CPU of the map.
	std::vector<struct sched_domain *> build(const struct cpumask &map, struct sched_domain_attr *attr = nullptr)
	{
		struct sd_build_result res = {};
		EXPECT_EQ(sched_domains_build_chains(&map, attr, &res), 0);
		std::vector<struct sched_domain *> chains(nr_cpu_ids, nullptr);
		for (unsigned c = 0; c < nr_cpu_ids; c++)
			if (cpumask_test_cpu(c, &map))
				chains[c] = sched_domain_chain_prune(res.bottom[c]);
		sched_domains_build_cleanup(&map);
		kfree(res.bottom);
		return chains;
	}

	void free_all(std::vector<struct sched_domain *> &chains)
	{
		for (auto *sd : chains)
			sched_domain_chain_free(sd);
	}
};

// One node, 2 threads per core, 4 cores sharing a cache: SMT (2 CPUs, 2
// groups) and MC (8 CPUs, 4 groups); MC spans everything, so no DIE.
TEST_F(TopologyTest, ThreadsAndCores)
{
	machine(1, 8, 2, true);
	auto map = range(0, 7);
	auto chains = build(map);
	for (int c = 0; c < 8; c++) {
		struct sched_domain *smt = chains[c];
		ASSERT_NE(smt, nullptr);
		EXPECT_STREQ(smt->name, "SMT");
		EXPECT_EQ(smt->span_size, 2u);
		EXPECT_EQ(group_count(smt), 2);
		EXPECT_EQ(smt->imbalance_pct, 110u);
		EXPECT_EQ(smt->smt_bonus, 1178u);
		EXPECT_TRUE(smt->flags & SD_SIBLING_FIRST);
		// The first group is the building CPU's own.
		EXPECT_TRUE(cpumask_test_cpu((unsigned)c, sched_group_span(smt->groups)));
		struct sched_domain *mc = smt->parent;
		ASSERT_NE(mc, nullptr);
		EXPECT_STREQ(mc->name, "MC");
		EXPECT_EQ(mc->span_size, 8u);
		EXPECT_EQ(group_count(mc), 4);
		EXPECT_EQ(mc->imbalance_pct, 117u);
		EXPECT_EQ(mc->busy_idx, 2u);
		EXPECT_EQ(mc->depth, 1);
		EXPECT_EQ(mc->parent, nullptr);
		// The cache domain's shared record counts its CPUs as busy.
		ASSERT_NE(mc->shared, nullptr);
		EXPECT_EQ(atomic_read(&mc->shared->busy_cpus), 8);
		EXPECT_EQ(mc->groups->capacity_record->capacity, 2048u);
		EXPECT_EQ(mc->groups->weight, 2u);
	}
	// Every CPU reaching a group shares its records.
	EXPECT_EQ(chains[0]->parent->groups, chains[1]->parent->groups);
	EXPECT_EQ(chains[0]->parent->shared, chains[7]->parent->shared);
	EXPECT_EQ(atomic_read(&chains[0]->parent->shared->refs), 8);
	free_all(chains);
}

// Each core alone (one thread): SMT spans one CPU and is dropped; a
// partition of one CPU gets no domain at all.
TEST_F(TopologyTest, DegenerateLevelsDropped)
{
	machine(1, 4, 1, true);
	auto map = range(0, 3);
	auto chains = build(map);
	ASSERT_NE(chains[2], nullptr);
	EXPECT_STREQ(chains[2]->name, "MC");
	EXPECT_EQ(chains[2]->child, nullptr);
	EXPECT_EQ(group_count(chains[2]), 4);
	free_all(chains);

	auto one = mask_of({3});
	auto lone = build(one);
	EXPECT_EQ(lone[3], nullptr);
}

// Relax level 0: wake and newly-idle balancing stay only on the lowest
// level.
TEST_F(TopologyTest, RelaxLevel)
{
	machine(1, 8, 2, true);
	auto map = range(0, 7);
	struct sched_domain_attr attr = {0};
	auto chains = build(map, &attr);
	EXPECT_TRUE(chains[0]->flags & SD_WAKE_BALANCE);
	EXPECT_TRUE(chains[0]->flags & SD_NEWIDLE_BALANCE);
	EXPECT_FALSE(chains[0]->parent->flags & SD_WAKE_BALANCE);
	EXPECT_FALSE(chains[0]->parent->flags & SD_NEWIDLE_BALANCE);
	free_all(chains);

	// Without an attribute the default level applies; -1 leaves the flags.
	default_relax_domain_level = 1;
	chains = build(map);
	EXPECT_TRUE(chains[0]->parent->flags & SD_WAKE_BALANCE);
	free_all(chains);
}

int bad_flags(void) { return SD_EXEC_BALANCE | SD_SHARED_PACKAGE; }
const struct cpumask *all_mask(int cpu)
{
	static struct cpumask all = range(0, 3);
	return &all;
}

TEST_F(TopologyTest, BadTopologyFlagsMasked)
{
	machine(1, 4, 1, true);
	struct sched_topology_level table[] = {
		{all_mask, bad_flags, 0, 0, {}, "BAD"},
		{nullptr, nullptr, 0, 0, {}, nullptr},
	};
	sched_topology_table = table;
	auto map = range(0, 3);
	auto chains = build(map);
	ASSERT_NE(chains[0], nullptr);
	// SD_SHARED_PACKAGE is allowed; the default EXEC flag stays anyway.
	EXPECT_EQ(chains[0]->flags & ~(SD_LOAD_BALANCE | SD_NEWIDLE_BALANCE | SD_EXEC_BALANCE | SD_FORK_BALANCE |
	                               SD_AFFINE_WAKE),
	          SD_SHARED_PACKAGE);
	free_all(chains);
}

// Two nodes whose cache groups are their nodes: DIE repeats MC with a
// single group and goes, MC inherits its SD_SIBLING_FIRST; one NUMA level
// spans both nodes with overlapping groups.
TEST_F(TopologyTest, TwoNodes)
{
	machine(2, 4, 1, true);
	sched_numa_init();
	EXPECT_EQ(numa_distance_levels, 1);
	EXPECT_EQ(numa_level_distance[0], 20);
	EXPECT_EQ(numa_topology_type, 0);
	auto map = range(0, 7);
	auto chains = build(map);
	for (int c = 0; c < 8; c++) {
		struct sched_domain *mc = chains[c];
		ASSERT_NE(mc, nullptr);
		EXPECT_STREQ(mc->name, "MC");
		EXPECT_TRUE(mc->flags & SD_SIBLING_FIRST);
		struct sched_domain *numa = mc->parent;
		ASSERT_NE(numa, nullptr);
		EXPECT_STREQ(numa->name, "NUMA");
		EXPECT_EQ(numa->span_size, 8u);
		EXPECT_TRUE(numa->flags & SD_OVERLAPPING);
		EXPECT_TRUE(numa->flags & SD_SERIAL);
		EXPECT_EQ(numa->cache_nice_tries, 2u);
		EXPECT_EQ(group_count(numa), 2);
		EXPECT_EQ(numa->parent, nullptr);
		// Balance mask: the CPUs whose own child spans the group.
		EXPECT_TRUE(cpumask_equal(group_balance_mask(numa->groups), sched_group_span(numa->groups)));
	}
	free_all(chains);
}

// Four nodes in a ring: distances 20 to the neighbours, 30 across, so two
// levels and a glueless mesh; masks follow CPUs leaving and coming back.
TEST_F(TopologyTest, NumaRing)
{
	machine(4, 2, 1, true);
	int ring[4][4] = {{10, 20, 30, 20}, {20, 10, 20, 30}, {30, 20, 10, 20}, {20, 30, 20, 10}};
	memcpy(g_distance, ring, sizeof(ring));
	sched_numa_init();
	ASSERT_EQ(numa_distance_levels, 2);
	EXPECT_EQ(numa_level_distance[0], 20);
	EXPECT_EQ(numa_level_distance[1], 30);
	EXPECT_EQ(numa_max_distance, 30);
	EXPECT_EQ(numa_topology_type, 1);
	// Level 0 of node 0: nodes 0, 1 and 3.
	auto want = mask_of({0, 1, 2, 3, 6, 7});
	EXPECT_TRUE(cpumask_equal(numa_level_masks[0][0], &want));
	EXPECT_TRUE(sched_numa_distance_known(30));
	EXPECT_FALSE(sched_numa_distance_known(25));

	sched_numa_masks_remove_cpu(6);
	for (int l = 0; l < 2; l++)
		for (int n = 0; n < 4; n++)
			EXPECT_FALSE(cpumask_test_cpu(6, numa_level_masks[l][n]));
	sched_numa_masks_add_cpu(6);
	EXPECT_TRUE(cpumask_equal(numa_level_masks[0][0], &want));
	EXPECT_FALSE(cpumask_test_cpu(6, numa_level_masks[0][1]));
	EXPECT_TRUE(cpumask_test_cpu(6, numa_level_masks[1][1]));

	auto map = range(0, 7);
	auto chains = build(map);
	// Node pair, node neighbourhood, whole machine.
	struct sched_domain *sd = chains[0];
	ASSERT_NE(sd, nullptr);
	std::vector<unsigned> spans;
	for (; sd; sd = sd->parent)
		spans.push_back(sd->span_size);
	EXPECT_EQ(spans, (std::vector<unsigned>{2, 6, 8}));
	free_all(chains);
}

// A backplane: the farthest nodes have no node closer to both.
TEST_F(TopologyTest, NumaBackplane)
{
	machine(3, 2, 1, true);
	int d[4][4] = {{10, 20, 40, 0}, {20, 10, 40, 0}, {40, 40, 10, 0}, {0, 0, 0, 10}};
	memcpy(g_distance, d, sizeof(d));
	sched_numa_init();
	EXPECT_EQ(numa_distance_levels, 2);
	EXPECT_EQ(numa_topology_type, 2);
}

TEST_F(TopologyTest, SingleNodeHasNoNumaLevel)
{
	machine(1, 4, 1, true);
	sched_numa_init();
	EXPECT_EQ(numa_distance_levels, 0);
	EXPECT_EQ(sched_topology_table, saved_table);
}

} // namespace
