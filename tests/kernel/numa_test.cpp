// NUMA set-up: the single fake node of a machine without a NUMA description,
// the distance table's edges, the CPU queries and the "numa" option; and,
// in the "numa_nodes" boot, a machine with two nodes.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/topology.h>
#include <zorva/mmzone.h>
#include <zorva/memblock.h>
#include <zorva/init.h>
#include <asm/numa.h>

namespace {

int node_of(phys_addr_t addr)
{
	unsigned long s, e;
	return memblock_pfn_node(PHYS_PFN(addr), &s, &e);
}

// QEMU's machine without NUMA: one node faked over all of RAM.
void fake_node(struct ktest *t)
{
	KT_EXPECT(t, numa_off);
	KT_EXPECT_EQ(t, node_possible_map.bits[0], 1);
	KT_EXPECT_EQ(t, node_states[N_ONLINE].bits[0], 1);
	KT_EXPECT_EQ(t, nr_online_nodes, 1);
	KT_EXPECT(t, &node_possible_map == &node_states[N_POSSIBLE]);
	pg_data_t *pgdat = NODE_DATA(0);
	KT_EXPECT(t, pgdat != nullptr);
	if (pgdat) {
		KT_EXPECT_EQ(t, pgdat->node_id, 0);
		KT_EXPECT_EQ(t, pgdat->node_start_pfn, PHYS_PFN(memblock_ram_start()));
		KT_EXPECT_EQ(t, pgdat->node_start_pfn + pgdat->node_spanned_pages,
		             PHYS_PFN(memblock_ram_end()));
		KT_EXPECT_EQ(t, (u64)pgdat & 127, 0);
	}
	KT_EXPECT_EQ(t, node_of(memblock_ram_start()), 0);
	KT_EXPECT_EQ(t, node_of(memblock_ram_end() - 1), 0);
	KT_EXPECT(t, !NODE_DATA(1));
}

void distance_table(struct ktest *t)
{
	// Outside the table: local or remote, whatever the numbers.
	KT_EXPECT_EQ(t, __node_distance(0, 0), 10);
	KT_EXPECT_EQ(t, __node_distance(0, 1), 20);
	KT_EXPECT_EQ(t, __node_distance(70, 70), 10);
	KT_EXPECT_EQ(t, __node_distance(70, 71), 20);
	KT_EXPECT_EQ(t, __node_distance(-1, -1), 10);
	KT_EXPECT_EQ(t, __node_distance(-1, 0), 20);

	// Each kind of misuse is reported once and ignored.
	static const struct {
		int from, to, distance;
		const char *warning;
	} misuse[] = {
		{2, 2, 11, "NUMA: Warning: invalid distance parameter, from=2 to=2 distance=11"},
		{2, 3, 256, "NUMA: Warning: invalid distance parameter, from=2 to=3 distance=256"},
		{2, 70, 30, "NUMA: Warning: node ids are out of bound, from=2 to=70 distance=30"},
		{-1, 3, 30, "NUMA: Warning: node ids are out of bound, from=-1 to=3 distance=30"},
	};
	ktest_log::start();
	for (auto &m : misuse)
		arm64_numa_set_node_distance(m.from, m.to, m.distance);
	arm64_numa_set_node_distance(2, 2, 11);
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("invalid distance parameter"), 1);
	KT_EXPECT_EQ(t, ktest_log::count("out of bound"), 1);
	KT_EXPECT(t, ktest_log::contains(misuse[0].warning));
	KT_EXPECT(t, ktest_log::contains(misuse[2].warning));
	KT_EXPECT_EQ(t, __node_distance(2, 2), 10);
	KT_EXPECT_EQ(t, __node_distance(2, 3), 20);

	arm64_numa_set_node_distance(2, 3, 40);
	KT_EXPECT_EQ(t, __node_distance(2, 3), 40);
	KT_EXPECT_EQ(t, __node_distance(3, 2), 20);
	arm64_numa_set_node_distance(2, 3, 20);
}

void cpus_and_nodes(struct ktest *t)
{
	// numa-off (the fake set-up) puts every CPU on node 0.
	arm64_numa_map_cpu_to_node(1, 1);
	KT_EXPECT_EQ(t, early_cpu_to_node(1), 0);
	arm64_numa_map_cpu_to_node(0, 70);
	KT_EXPECT_EQ(t, early_cpu_to_node(0), 0);
	KT_EXPECT_EQ(t, cpu_to_node(0), 0);
	KT_EXPECT_EQ(t, arm64_pcpu_cpu_distance(0, 1), 10);

	const struct cpumask *mask = cpumask_of_node(0);
	KT_EXPECT(t, mask && mask != cpu_online_mask);
	ktest_log::start();
	const struct cpumask *none = cpumask_of_node((int)nr_node_ids);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("WARNING"));
	KT_EXPECT(t, none && cpumask_first(none) >= nr_cpu_ids);
}

void numa_option(struct ktest *t)
{
	const struct boot_option *opt = nullptr;
	for (const struct boot_option *p = __setup_start; p < __setup_end; p++)
		if (p->early && !strcmp(p->text, "numa"))
			opt = p;
	KT_EXPECT(t, opt != nullptr);
	if (!opt)
		return;
	bool saved = numa_off;
	numa_off = false;
	KT_EXPECT_EQ(t, opt->handler((char *)"on"), 0);
	KT_EXPECT(t, !numa_off);
	KT_EXPECT_EQ(t, opt->handler(nullptr), -22);
	KT_EXPECT(t, !numa_off);
	KT_EXPECT_EQ(t, opt->handler((char *)"offline"), 0);
	KT_EXPECT(t, numa_off);
	numa_off = saved;
}

// Booted on two nodes of 256 MiB each, one CPU each, 15 apart.
void two_nodes(struct ktest *t)
{
	KT_EXPECT(t, !numa_off);
	KT_EXPECT_EQ(t, node_possible_map.bits[0], 3);
	KT_EXPECT_EQ(t, node_states[N_ONLINE].bits[0], 3);
	KT_EXPECT_EQ(t, nr_online_nodes, 2);
	static const struct {
		int nid;
		unsigned long start_pfn, spanned;
	} nodes[] = {{0, 0x4000, 0x1000}, {1, 0x5000, 0x1000}};
	for (auto &n : nodes) {
		pg_data_t *pgdat = NODE_DATA(n.nid);
		if (!pgdat || pgdat->node_id != n.nid || pgdat->node_start_pfn != n.start_pfn ||
		    pgdat->node_spanned_pages != n.spanned) {
			ktest_fail(t, __FILE__, __LINE__, "node %d", n.nid);
			continue;
		}
		// Each record lies on its own node.
		KT_EXPECT_EQ(t, node_of(__pa(pgdat)), n.nid);
	}
	KT_EXPECT_EQ(t, node_of(0x4fff0000), 0);
	KT_EXPECT_EQ(t, node_of(0x50000000), 1);
	KT_EXPECT_EQ(t, __node_distance(0, 1), 15);
	KT_EXPECT_EQ(t, __node_distance(1, 0), 15);
	KT_EXPECT_EQ(t, __node_distance(1, 1), 10);
}

} // namespace

KTEST_SUITE(numa, "numa",
	KTEST_CASE(fake_node),
	KTEST_CASE(distance_table),
	KTEST_CASE(cpus_and_nodes),
	KTEST_CASE(numa_option));

KTEST_SUITE(numa_nodes, "numa_nodes", KTEST_CASE(two_nodes));
