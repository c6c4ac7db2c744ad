// CPU topology: how the processors are grouped (threads of a core, cores of
// a cluster, CPUs sharing the last-level cache). At SMP preparation the
// records are reset and filled from the ACPI processor-properties table or
// the device tree's "cpu-map"; a CPU the firmware did not describe (or
// described badly: the whole description is then dropped) gets its ids from
// its MPIDR when it starts. Each start also updates the sibling masks.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/of.h>
#include <zorva/acpi.h>
#include <zorva/cpu.h>
#include <zorva/mmzone.h>
#include <zorva/topology.h>
#include <asm/topology.h>
#include <asm/sysreg.h>

extern "C" {
DEFINE_PER_CPU(struct cpu_topology, cpu_topology);
}

namespace {

constexpr u64 kMpidrUp = 1UL << 30;
constexpr u64 kMpidrMt = 1UL << 24;

int mpidr_aff(u64 mpidr, int level)
{
	unsigned shift = level == 3 ? 32 : 8 * level;
	return (int)((mpidr >> shift) & 0xff);
}

void reset_cpu_topology()
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpu_topology *t = &per_cpu(cpu_topology, cpu);
		t->thread_id = -1;
		t->core_id = 0;
		t->cluster_id = -1;
		t->llc_id = -1;
		cpumask_clear(&t->thread_sibling);
		cpumask_set_cpu(cpu, &t->thread_sibling);
		cpumask_clear(&t->core_sibling);
		cpumask_set_cpu(cpu, &t->core_sibling);
		cpumask_clear(&t->llc_sibling);
		cpumask_set_cpu(cpu, &t->llc_sibling);
	}
}

// ---- Device tree ----

int cluster_counter;

int get_cpu_for_node(struct dt_node *node)
{
	struct dt_node *cpu_node = of_parse_phandle(node, "cpu", 0);
	if (!cpu_node)
		return -1;

	unsigned int cpu;
	int found = -1;
	for_each_possible_cpu(cpu) {
		struct dt_node *np = of_get_cpu_node((int)cpu, nullptr);
		bool same = np == cpu_node;
		of_node_put(np);
		if (same) {
			topology_parse_cpu_capacity(cpu_node, (int)cpu);
			found = (int)cpu;
			break;
		}
	}
	if (found < 0)
		printk(KERN_CRIT "Unable to find CPU node for %pOF\n", cpu_node);
	of_node_put(cpu_node);
	return found;
}

int parse_core(struct dt_node *core, int cluster_id, int core_id)
{
	char name[10];
	bool leaf = true;

	for (int i = 0;; i++) {
		snprintf(name, sizeof(name), "thread%d", i);
		struct dt_node *t = of_get_child_by_name(core, name);
		if (!t)
			break;
		leaf = false;
		int cpu = get_cpu_for_node(t);
		if (cpu < 0) {
			printk(KERN_ERR "%pOF: Can't get CPU for thread\n", t);
			of_node_put(t);
			return -EINVAL;
		}
		struct cpu_topology *topo = &per_cpu(cpu_topology, cpu);
		topo->cluster_id = cluster_id;
		topo->core_id = core_id;
		topo->thread_id = i;
		of_node_put(t);
	}

	int cpu = get_cpu_for_node(core);
	if (cpu >= 0) {
		if (!leaf) {
			printk(KERN_ERR "%pOF: Core has both threads and CPU\n", core);
			return -EINVAL;
		}
		struct cpu_topology *topo = &per_cpu(cpu_topology, cpu);
		topo->cluster_id = cluster_id;
		topo->core_id = core_id;
	} else if (leaf) {
		printk(KERN_ERR "%pOF: Can't get CPU for leaf core\n", core);
		return -EINVAL;
	}
	return 0;
}

int parse_cluster(struct dt_node *cluster, int depth)
{
	char name[10];
	bool leaf = true;
	bool has_cores = false;

	// Nested clusters are flattened: only the leaves get ids.
	for (int i = 0;; i++) {
		snprintf(name, sizeof(name), "cluster%d", i);
		struct dt_node *c = of_get_child_by_name(cluster, name);
		if (!c)
			break;
		leaf = false;
		int ret = parse_cluster(c, depth + 1);
		of_node_put(c);
		if (ret)
			return ret;
	}

	int core_id = 0;
	for (int i = 0;; i++) {
		snprintf(name, sizeof(name), "core%d", i);
		struct dt_node *c = of_get_child_by_name(cluster, name);
		if (!c)
			break;
		has_cores = true;
		int ret = 0;
		if (depth == 0) {
			printk(KERN_ERR "%pOF: cpu-map children should be clusters\n", c);
			ret = -EINVAL;
		} else if (!leaf) {
			printk(KERN_ERR "%pOF: Non-leaf cluster with core %s\n", cluster, name);
			ret = -EINVAL;
		} else {
			ret = parse_core(c, cluster_counter, core_id++);
		}
		of_node_put(c);
		if (ret)
			return ret;
	}

	if (leaf) {
		if (!has_cores)
			printk(KERN_WARNING "%pOF: empty cluster\n", cluster);
		cluster_counter++;
	}
	return 0;
}

// ---- ACPI ----

int parse_acpi_topology()
{
	bool is_threaded = read_sysreg(mpidr_el1) & kMpidrMt;
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		int id = find_acpi_cpu_topology(cpu, 0);
		if (id < 0)
			return id;
		struct cpu_topology *topo = &per_cpu(cpu_topology, cpu);
		if (is_threaded) {
			topo->thread_id = id;
			topo->core_id = find_acpi_cpu_topology(cpu, 1);
		} else {
			topo->thread_id = -1;
			topo->core_id = id;
		}
		topo->cluster_id = find_acpi_cpu_topology_package(cpu);

		int cache_level = acpi_find_last_cache_level(cpu);
		if (cache_level > 0) {
			int cache_id = find_acpi_cpu_cache_topology(cpu, cache_level);
			if (cache_id > 0)
				topo->llc_id = cache_id;
		}
	}
	return 0;
}

} // namespace

extern "C" {

void arm64_topology_from_mpidr(u64 mpidr, int *thread, int *core, int *cluster)
{
	if (mpidr & kMpidrMt) {
		*thread = mpidr_aff(mpidr, 0);
		*core = mpidr_aff(mpidr, 1);
		*cluster = mpidr_aff(mpidr, 2) | mpidr_aff(mpidr, 3) << 8;
	} else {
		*thread = -1;
		*core = mpidr_aff(mpidr, 0);
		*cluster = mpidr_aff(mpidr, 1) | mpidr_aff(mpidr, 2) << 8 | mpidr_aff(mpidr, 3) << 16;
	}
}

int arm64_parse_dt_topology(void)
{
	struct dt_node *cn = of_find_node_by_path("/cpus");
	if (!cn) {
		printk(KERN_ERR "No CPU information found in DT\n");
		return 0;
	}

	int ret = 0;
	struct dt_node *map = of_get_child_by_name(cn, "cpu-map");
	if (!map)
		goto out;

	cluster_counter = 0;
	ret = parse_cluster(map, 0);
	if (ret)
		goto out_map;

	topology_normalize_cpu_scale();

	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		if (per_cpu(cpu_topology, cpu).cluster_id == -1)
			ret = -EINVAL;
	}

out_map:
	of_node_put(map);
out:
	of_node_put(cn);
	return ret;
}

void arm64_init_cpu_topology(void)
{
	reset_cpu_topology();

	// A description that fails in part is dropped whole: MPIDR values are
	// better than a half-filled picture.
	if (!acpi_disabled && parse_acpi_topology() < 0) {
		reset_cpu_topology();
		return;
	}
	if (of_root && arm64_parse_dt_topology())
		reset_cpu_topology();
}

void store_cpu_topology(unsigned int cpuid)
{
	struct cpu_topology *me = &per_cpu(cpu_topology, cpuid);

	if (me->cluster_id == -1) {
		u64 mpidr = read_sysreg(mpidr_el1);
		// A uniprocessor system says so: there are no siblings to find.
		if (mpidr & kMpidrUp)
			return;
		arm64_topology_from_mpidr(mpidr, &me->thread_id, &me->core_id, &me->cluster_id);
		printk(KERN_DEBUG "CPU%u: cluster %d core %d thread %d mpidr %#016llx\n", cpuid,
		       me->cluster_id, me->core_id, me->thread_id, mpidr);
	}

	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpu_topology *t = &per_cpu(cpu_topology, cpu);

		if (me->llc_id == t->llc_id) {
			cpumask_set_cpu(cpuid, &t->llc_sibling);
			cpumask_set_cpu(cpu, &me->llc_sibling);
		}
		if (me->cluster_id != t->cluster_id)
			continue;
		cpumask_set_cpu(cpuid, &t->core_sibling);
		cpumask_set_cpu(cpu, &me->core_sibling);
		if (me->core_id != t->core_id)
			continue;
		cpumask_set_cpu(cpuid, &t->thread_sibling);
		cpumask_set_cpu(cpu, &me->thread_sibling);
	}
}

const struct cpumask *arm64_cpu_coregroup_mask(int cpu)
{
	const struct cpu_topology *t = &per_cpu(cpu_topology, cpu);
	if (t->llc_id != -1 && cpumask_subset(&t->llc_sibling, &t->core_sibling))
		return &t->llc_sibling;
	return &t->core_sibling;
}

const struct cpumask *topology_sibling_cpumask(unsigned int cpu)
{
	return &per_cpu(cpu_topology, cpu).thread_sibling;
}

const struct cpumask *topology_core_cpumask(unsigned int cpu)
{
	return &per_cpu(cpu_topology, cpu).core_sibling;
}

}

namespace {

// Each possible CPU's record for the driver core.
DEFINE_PER_CPU(struct cpu, arm64_cpu_records);

// Registers the online nodes and then every possible CPU, each hot-
// pluggable, with the driver core.
int __init arm64_topology_init(void)
{
	// At most 64 nodes exist (MAX_NUMNODES).
	for_each_online_node(node)
		node_register_device(node);

	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpu *rec = &per_cpu(arm64_cpu_records, cpu);
		rec->hotpluggable = 1;
		cpu_register_device(rec, (int)cpu);
	}
	return 0;
}

} // namespace

subsys_initcall(arm64_topology_init);
