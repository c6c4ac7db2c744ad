// CPU reverse maps on eight CPUs: the initial spread, the distances an
// affinity update gives through thread siblings, core siblings and the node,
// and the interrupt glue with its notifier, failure and release.
#include <cstring>
#include <map>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "support/host_topology.h"
#include <zorva/cpu_rmap.h>
#include <zorva/cpumask.h>
#include <zorva/interrupt.h>
#include <zorva/errno.h>

// The interrupt core's notifier registration, as a test double: it records
// the record per interrupt and drops the reference of the one it replaces.
static std::map<unsigned int, irq_affinity_notifier_record *> g_notifiers;
static int g_register_error;

extern "C" int irq_set_affinity_notifier(unsigned int irq, struct irq_affinity_notifier_record *notify)
{
	if (g_register_error)
		return g_register_error;
	if (notify) {
		notify->irq = irq;
		kref_init(&notify->ref);
	}
	irq_affinity_notifier_record *old = g_notifiers[irq];
	g_notifiers[irq] = notify;
	if (old)
		kref_put(&old->ref, old->release);
	return 0;
}

namespace {

struct cpumask mask_of(std::initializer_list<int> cpus)
{
	struct cpumask m;
	memset(&m, 0, sizeof(m));
	for (int c : cpus)
		m.bits[0] |= 1UL << c;
	return m;
}

// Eight CPUs: threads {0,1} {2,3} {4,5} {6,7}, cores {0-3} {4-7}, and the
// nodes as given.
struct CpuRmapTest : ::testing::Test {
	void SetUp() override
	{
		for (int cpu = 0; cpu < 8; cpu++) {
			*host_topology_threads(cpu) = mask_of({cpu & ~1, cpu | 1});
			*host_topology_cores(cpu) = cpu < 4 ? mask_of({0, 1, 2, 3}) : mask_of({4, 5, 6, 7});
		}
		one_node();
		g_notifiers.clear();
		g_register_error = 0;
	}
	void one_node()
	{
		*host_node_cpus(0) = mask_of({0, 1, 2, 3, 4, 5, 6, 7});
		for (int cpu = 0; cpu < 8; cpu++)
			host_topology_set_node(cpu, 0);
	}
	void two_nodes()
	{
		*host_node_cpus(0) = mask_of({0, 1, 2, 3});
		*host_node_cpus(1) = mask_of({4, 5, 6, 7});
		for (int cpu = 0; cpu < 8; cpu++)
			host_topology_set_node(cpu, cpu < 4 ? 0 : 1);
	}
	static void expect_map(struct cpu_rmap *rmap, const int (&index)[8], const int (&dist)[8])
	{
		for (int cpu = 0; cpu < 8; cpu++) {
			EXPECT_EQ(rmap->near[cpu].index, index[cpu]) << "cpu " << cpu;
			EXPECT_EQ(rmap->near[cpu].dist, dist[cpu]) << "cpu " << cpu;
		}
	}
};

constexpr int INF = CPU_RMAP_DIST_INF;

TEST_F(CpuRmapTest, AllocationSpreadsTheCpus)
{
	struct cpu_rmap *rmap = alloc_cpu_rmap(3, GFP_KERNEL);
	ASSERT_NE(rmap, nullptr);
	EXPECT_EQ(rmap->size, 3);
	EXPECT_EQ(rmap->used, 0);
	expect_map(rmap, {0, 1, 2, 0, 1, 2, 0, 1}, {INF, INF, INF, INF, INF, INF, INF, INF});
	EXPECT_EQ(cpu_rmap_put(rmap), 1);

	EXPECT_EQ(alloc_cpu_rmap(0x10000, GFP_KERNEL), nullptr);
	EXPECT_EQ(alloc_cpu_rmap(0, GFP_KERNEL), nullptr);
	rmap = alloc_cpu_rmap(0xffff, GFP_KERNEL);
	ASSERT_NE(rmap, nullptr);
	EXPECT_EQ(cpu_rmap_put(rmap), 1);
}

TEST_F(CpuRmapTest, UpdatesFollowTheTopology)
{
	struct cpu_rmap *rmap = alloc_cpu_rmap(3, GFP_KERNEL);
	int objs[3];
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(cpu_rmap_add(rmap, &objs[i]), i);
	EXPECT_EQ(cpu_rmap_lookup_obj(rmap, 4), &objs[1]);

	// Object 0 on CPU 0: its thread sibling at 1, its core at 2, the node at 3.
	struct cpumask m = mask_of({0});
	EXPECT_EQ(cpu_rmap_update(rmap, 0, &m), 0);
	expect_map(rmap, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 2, 3, 3, 3, 3});

	// Object 1 on CPU 5: the other core moves to it; CPUs already as near
	// keep object 0.
	m = mask_of({5});
	EXPECT_EQ(cpu_rmap_update(rmap, 1, &m), 0);
	expect_map(rmap, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 1, 2, 2, 1, 0, 2, 2});
	EXPECT_EQ(cpu_rmap_lookup_index(rmap, 7), 1);

	// Object 0 loses all its CPUs: they copy from the first CPU of the node
	// that is near enough.
	m = mask_of({});
	EXPECT_EQ(cpu_rmap_update(rmap, 0, &m), 0);
	expect_map(rmap, {1, 1, 1, 1, 1, 1, 1, 1}, {3, 3, 3, 3, 1, 0, 2, 2});
	EXPECT_EQ(cpu_rmap_put(rmap), 1);
}

TEST_F(CpuRmapTest, CpusWithNothingNearKeepWhatTheyHad)
{
	two_nodes();
	struct cpu_rmap *rmap = alloc_cpu_rmap(3, GFP_KERNEL);
	struct cpumask m = mask_of({6});
	EXPECT_EQ(cpu_rmap_update(rmap, 2, &m), 0);
	// CPU 2 had object 2 and finds nothing on its node: it keeps the index
	// at unknown distance. Node 1 follows CPU 6.
	expect_map(rmap, {0, 1, 2, 0, 2, 2, 2, 2}, {INF, INF, INF, INF, 2, 2, 0, 1});
	cpu_rmap_put(rmap);
}

TEST_F(CpuRmapTest, FullMapIsABug)
{
	struct cpu_rmap *rmap = alloc_cpu_rmap(1, GFP_KERNEL);
	int obj;
	EXPECT_EQ(cpu_rmap_add(rmap, &obj), 0);
	EXPECT_DEATH(cpu_rmap_add(rmap, &obj), "BUG");
	cpu_rmap_put(rmap);
}

TEST_F(CpuRmapTest, InterruptGlue)
{
	struct cpu_rmap *rmap = alloc_irq_cpu_rmap(2);
	ASSERT_EQ(irq_cpu_rmap_add(rmap, 33), 0);
	EXPECT_EQ(rmap->used, 1);
	EXPECT_EQ(refcount_read(&rmap->refcount), 2); // the glue holds one
	irq_affinity_notifier_record *n = g_notifiers[33];
	ASSERT_NE(n, nullptr);
	EXPECT_EQ(n->irq, 33u);

	// An affinity change reaches the map.
	struct cpumask m = mask_of({3});
	n->notify(n, &m);
	EXPECT_EQ(rmap->near[3].index, 0);
	EXPECT_EQ(rmap->near[3].dist, 0);
	EXPECT_EQ(rmap->near[2].dist, 1);

	// A failed registration gives back the reference, the glue and the slot.
	g_register_error = -EINVAL;
	EXPECT_EQ(irq_cpu_rmap_add(rmap, 34), -EINVAL);
	EXPECT_EQ(rmap->used, 1);
	EXPECT_EQ(refcount_read(&rmap->refcount), 2);
	g_register_error = 0;

	ASSERT_EQ(irq_cpu_rmap_add(rmap, 35), 0);
	EXPECT_EQ(rmap->used, 2);
	EXPECT_EQ(refcount_read(&rmap->refcount), 3);

	// Freeing unregisters both notifiers; their release drops the glue's
	// references and the last put frees the map.
	free_irq_cpu_rmap(rmap);
	EXPECT_EQ(g_notifiers[33], nullptr);
	EXPECT_EQ(g_notifiers[35], nullptr);
	free_irq_cpu_rmap(nullptr);
}

} // namespace
