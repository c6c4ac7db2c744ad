// CPU topology and cache levels: the device tree's "cpu-map" (nested
// clusters flattened, malformed maps refused and dropped whole), the ids an
// MPIDR gives, the sibling masks and the core-group mask, and the cache
// levels and leaves from CLIDR. The suite runs on four CPUs and puts the
// real topology back after each case.
#include "ktest.h"
#include "log_capture.h"
#include "of_fixture.h"
#include <zorva/slab.h>
#include <zorva/cacheinfo.h>
#include <zorva/cpumask.h>
#include <asm/topology.h>
#include <asm/sysreg.h>

extern "C" const char ktest_dtb_topology_nested[], ktest_dtb_topology_core_at_top[],
	ktest_dtb_topology_thread_and_cpu[], ktest_dtb_topology_partial[];

namespace {

// The records of every possible CPU, put back when the case ends.
class saved_topology {
public:
	saved_topology()
	{
		saved_ = (struct cpu_topology *)kmalloc(nr_cpu_ids * sizeof(*saved_), GFP_KERNEL);
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			if (saved_)
				saved_[cpu] = per_cpu(cpu_topology, cpu);
	}
	~saved_topology()
	{
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			if (saved_)
				per_cpu(cpu_topology, cpu) = saved_[cpu];
		kfree(saved_);
	}
	bool ok() const { return saved_ != nullptr; }

private:
	struct cpu_topology *saved_;
};

struct ids {
	int thread, core, cluster;
};

ids ids_of(unsigned int cpu)
{
	const struct cpu_topology *t = &per_cpu(cpu_topology, cpu);
	return {t->thread_id, t->core_id, t->cluster_id};
}

bool enough_cpus(struct ktest *t)
{
	if (num_possible_cpus() >= 4)
		return true;
	ktest_fail(t, __FILE__, __LINE__, "the suite needs four CPUs, not %u", num_possible_cpus());
	return false;
}

void nested_clusters_are_flattened(struct ktest *t)
{
	saved_topology saved;
	if (!saved.ok() || !enough_cpus(t))
		return;
	LiveTreeFixture tree(ktest_dtb_topology_nested);
	KT_EXPECT(t, tree.ok());

	arm64_init_cpu_topology();
	const ids want[] = {{-1, 0, 0}, {-1, 1, 0}, {-1, 0, 1}, {0, 1, 1}};
	for (unsigned int cpu = 0; cpu < 4; cpu++) {
		ids got = ids_of(cpu);
		if (got.thread != want[cpu].thread || got.core != want[cpu].core ||
		    got.cluster != want[cpu].cluster)
			ktest_fail(t, __FILE__, __LINE__, "CPU%u: thread %d core %d cluster %d", cpu,
			           got.thread, got.core, got.cluster);
	}
}

// A malformed map is refused with its message, and every CPU falls back to
// the reset state (its MPIDR decides when it starts).
void malformed_maps_are_dropped(struct ktest *t)
{
	saved_topology saved;
	if (!saved.ok() || !enough_cpus(t))
		return;
	const struct {
		const char *blob;
		const char *message;
	} cases[] = {
		{ktest_dtb_topology_core_at_top, "/cpus/cpu-map/core0: cpu-map children should be clusters\n"},
		{ktest_dtb_topology_thread_and_cpu, "/cpus/cpu-map/cluster0/core0: Core has both threads and CPU\n"},
		{ktest_dtb_topology_partial, "/cpus/cpu-map/cluster1: empty cluster\n"},
	};
	for (const auto &c : cases) {
		LiveTreeFixture tree(c.blob);
		ktest_log::start();
		KT_EXPECT_EQ(t, arm64_parse_dt_topology(), -EINVAL);
		arm64_init_cpu_topology();
		ktest_log::stop();
		KT_EXPECT(t, ktest_log::contains(c.message));
		unsigned int cpu;
		for_each_possible_cpu(cpu) {
			const struct cpu_topology *topo = &per_cpu(cpu_topology, cpu);
			if (topo->cluster_id != -1 || topo->thread_id != -1 || topo->core_id != 0 ||
			    cpumask_weight(&topo->core_sibling) != 1)
				ktest_fail(t, __FILE__, __LINE__, "CPU%u not reset", cpu);
		}
	}
}

void ids_from_mpidr(struct ktest *t)
{
	const struct {
		u64 mpidr;
		ids want;
	} cases[] = {
		{0x81000100, {0, 1, 0}},	// MT: Aff0 is the thread
		{0x80000102, {-1, 2, 1}},	// no MT: Aff0 is the core
		{0x8001030201ULL, {1, 2, 3 | 0x80 << 8}},	// MT: Aff3 above Aff2
		{0x0200030201ULL, {-1, 1, 2 | 3 << 8 | 2 << 16}},
	};
	for (const auto &c : cases) {
		ids got;
		arm64_topology_from_mpidr(c.mpidr, &got.thread, &got.core, &got.cluster);
		if (got.thread != c.want.thread || got.core != c.want.core || got.cluster != c.want.cluster)
			ktest_fail(t, __FILE__, __LINE__, "%#llx: thread %d core %d cluster %d", c.mpidr,
			           got.thread, got.core, got.cluster);
	}
}

void set_ids(unsigned int cpu, int thread, int core, int cluster, int llc)
{
	struct cpu_topology *topo = &per_cpu(cpu_topology, cpu);
	topo->thread_id = thread;
	topo->core_id = core;
	topo->cluster_id = cluster;
	topo->llc_id = llc;
}

bool mask_is(const struct cpumask *m, unsigned long bits) { return cpumask_bits(m)[0] == bits; }

// Siblings: CPUs 0 and 1 are cores of cluster 0; 2 and 3 threads of one
// core of cluster 1.
void sibling_masks(struct ktest *t)
{
	saved_topology saved;
	if (!saved.ok() || !enough_cpus(t) || num_possible_cpus() != 4)
		return;
	{
		// The reset state: each CPU alone in its masks.
		LiveTreeFixture tree(ktest_dtb_topology_core_at_top);
		arm64_init_cpu_topology();
	}
	set_ids(0, -1, 0, 0, -1);
	set_ids(1, -1, 1, 0, -1);
	set_ids(2, 0, 0, 1, -1);
	set_ids(3, 1, 0, 1, -1);
	for (unsigned int cpu = 0; cpu < 4; cpu++)
		store_cpu_topology(cpu);

	KT_EXPECT(t, mask_is(topology_core_cpumask(0), 0x3));
	KT_EXPECT(t, mask_is(topology_core_cpumask(3), 0xc));
	KT_EXPECT(t, mask_is(topology_sibling_cpumask(0), 0x1));
	KT_EXPECT(t, mask_is(topology_sibling_cpumask(2), 0xc));
	// Last-level-cache ids all -1: everyone's last-level-cache sibling, but
	// the core group stays the core siblings.
	KT_EXPECT(t, mask_is(&per_cpu(cpu_topology, 1).llc_sibling, 0xf));
	KT_EXPECT(t, arm64_cpu_coregroup_mask(1) == topology_core_cpumask(1));

	// A last-level cache shared by CPUs 2 and 3 only: it is their core group.
	per_cpu(cpu_topology, 2).llc_id = per_cpu(cpu_topology, 3).llc_id = 7;
	cpumask_clear(&per_cpu(cpu_topology, 2).llc_sibling);
	cpumask_clear(&per_cpu(cpu_topology, 3).llc_sibling);
	store_cpu_topology(2);
	store_cpu_topology(3);
	KT_EXPECT(t, mask_is(&per_cpu(cpu_topology, 2).llc_sibling, 0xc));
	KT_EXPECT(t, arm64_cpu_coregroup_mask(3) == &per_cpu(cpu_topology, 3).llc_sibling);
}

constexpr u64 clidr_of(const u32 (&types)[7])
{
	u64 v = 0;
	for (int i = 0; i < 7; i++)
		v |= (u64)types[i] << (3 * i);
	return v;
}

void cache_levels_from_clidr(struct ktest *t)
{
	const struct {
		u32 types[7];
		int firmware;
		unsigned levels, leaves;
	} cases[] = {
		{{3, 4}, 0, 2, 3},
		{{3, 4}, 3, 3, 4},		// the firmware describes a third level
		{{3, 4}, 1, 2, 3},		// fewer than the register: ignored
		{{4, 4, 4, 4, 4, 4, 4}, 0, 7, 7},
		{{2, 0, 4}, 0, 1, 1},		// the walk ends at the first empty level
		{{0}, 0, 0, 0},
	};
	for (const auto &c : cases) {
		unsigned levels, leaves;
		arm64_cache_levels_from_clidr(clidr_of(c.types), c.firmware, &levels, &leaves);
		if (levels != c.levels || leaves != c.leaves)
			ktest_fail(t, __FILE__, __LINE__, "%#llx/%d: %u levels %u leaves",
			           clidr_of(c.types), c.firmware, levels, leaves);
	}
}

// On every CPU: the counts and the leaves agree with its CLIDR, a separate
// level giving its data leaf before its instruction leaf.
void cache_leaves_of_each_cpu(struct ktest *t)
{
	u64 clidr = read_sysreg(clidr_el1);
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		struct cpu_cacheinfo *cci = cpu_cache_leaves_of(cpu);
		KT_EXPECT_EQ(t, arm64_cacheinfo_count_levels(cpu), 0);
		KT_EXPECT(t, cci->num_leaves > 0 && cci->num_leaves <= 14);
		if (!cci->num_leaves)
			continue;
		cci->leaves = (struct cacheinfo *)kzalloc(cci->num_leaves * sizeof(struct cacheinfo),
		                                          GFP_KERNEL);
		if (!cci->leaves)
			continue;
		KT_EXPECT_EQ(t, arm64_cacheinfo_fill_leaves(cpu), 0);
		unsigned idx = 0;
		for (unsigned level = 1; level <= cci->num_levels && idx < cci->num_leaves; level++) {
			u32 type = (clidr >> (3 * (level - 1))) & 7;
			if (type == CACHE_TYPE_SEPARATE) {
				KT_EXPECT(t, cci->leaves[idx].type == CACHE_TYPE_DATA);
				KT_EXPECT(t, cci->leaves[idx + 1].type == CACHE_TYPE_INST);
				KT_EXPECT_EQ(t, cci->leaves[idx + 1].level, level);
				idx += 2;
			} else {
				KT_EXPECT_EQ(t, cci->leaves[idx].type, type);
				KT_EXPECT_EQ(t, cci->leaves[idx].level, level);
				idx++;
			}
		}
		kfree(cci->leaves);
		cci->leaves = nullptr;
	}
}

} // namespace

KTEST_SUITE(topology, "topology",
	KTEST_CASE(nested_clusters_are_flattened),
	KTEST_CASE(malformed_maps_are_dropped),
	KTEST_CASE(ids_from_mpidr),
	KTEST_CASE(sibling_masks),
	KTEST_CASE(cache_levels_from_clidr),
	KTEST_CASE(cache_leaves_of_each_cpu));
