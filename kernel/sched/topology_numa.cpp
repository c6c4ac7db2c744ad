// The topology table the domains are built from, and its NUMA levels: the
// default rows (hardware threads, core group, node), and on machines with
// several memory nodes one more row per distinct node distance, each with
// per-node masks of the CPUs within that distance (kept up to date as CPUs
// come and go), plus the classification of the node interconnect.
#include "sched.h"
#include "sched_topology.h"
#include <zorva/slab.h>
#include <zorva/printk.h>
#include <zorva/topology.h>
#include <zorva/mmzone.h>
#include <asm/topology.h>

extern "C" {
int numa_current_level;
int numa_distance_levels;
int numa_max_distance;
int numa_topology_type;
int *numa_level_distance;
struct cpumask ***numa_level_masks;
}

namespace {

const struct cpumask *smt_mask(int cpu) { return topology_sibling_cpumask((unsigned int)cpu); }
const struct cpumask *core_mask(int cpu) { return topology_core_cpumask((unsigned int)cpu); }
const struct cpumask *node_mask(int cpu) { return cpumask_of_node(cpu_to_node(cpu)); }
int smt_flags(void) { return SD_SHARED_CAPACITY | SD_SHARED_PACKAGE; }
int core_flags(void) { return SD_SHARED_PACKAGE; }

struct sched_topology_level default_topology[] = {
	{smt_mask, smt_flags, 0, 0, {}, "SMT"},
	{core_mask, core_flags, 0, 0, {}, "MC"},
	{node_mask, nullptr, 0, 0, {}, "DIE"},
	{nullptr, nullptr, 0, 0, {}, nullptr},
};

// Once per boot, with the whole distance table.
void distance_warning(const char *msg)
{
	static bool done;

	if (done)
		return;
	done = true;
	printk(KERN_WARNING "ERROR: %s\n\n", msg);
	for (unsigned int i = 0; i < nr_node_ids; i++) {
		printk(KERN_WARNING "  ");
		for (unsigned int j = 0; j < nr_node_ids; j++)
			printk(KERN_CONT "%02d ", node_distance((int)i, (int)j));
		printk(KERN_CONT "\n");
	}
	printk(KERN_WARNING "\n");
}

} // namespace

extern "C" {

struct sched_topology_level *sched_topology_table = default_topology;

const struct cpumask *sched_numa_mask_fn(int cpu)
{
	return numa_level_masks[numa_current_level][cpu_to_node(cpu)];
}

int cpu_numa_flags_fn(void) { return SD_NUMA_LEVEL; }

bool sched_numa_distance_known(int distance)
{
	if (distance == node_distance(0, 0))
		return true;
	for (int i = 0; i < numa_distance_levels; i++)
		if (numa_level_distance[i] == distance)
			return true;
	return false;
}

void sched_numa_init(void)
{
	int curr = node_distance(0, 0);
	int levels = 0;

	numa_level_distance = (int *)kzalloc(nr_node_ids * sizeof(int), GFP_KERNEL);
	if (!numa_level_distance)
		return;

	// The distinct distances in ascending order; node 0's row is assumed
	// to hold every one of them, the other rows are scanned as a check
	// when domain debugging is on.
	for (unsigned int i = 0; i < nr_node_ids; i++) {
		for (unsigned int j = 0; j < nr_node_ids; j++) {
			int next = curr;
			for (unsigned int k = 0; k < nr_node_ids; k++) {
				int d = node_distance((int)i, (int)k);
				if (d > curr && (d < next || next == curr))
					next = d;
				if (sched_debug_enabled) {
					if (node_distance((int)k, (int)i) != d)
						distance_warning("Node-distance not symmetric");
					if (i && !sched_numa_distance_known(d))
						distance_warning("Node-0 not representative");
				}
			}
			if (next == curr)
				break;
			numa_level_distance[levels++] = next;
			numa_distance_levels = levels;
			curr = next;
		}
		if (!sched_debug_enabled)
			break;
	}
	if (!levels)
		return;
	// Readers see no levels while the masks are built.
	numa_distance_levels = 0;

	numa_level_masks = (struct cpumask ***)kzalloc(levels * sizeof(void *), GFP_KERNEL);
	if (!numa_level_masks)
		return;
	for (int l = 0; l < levels; l++) {
		numa_level_masks[l] = (struct cpumask **)kzalloc(nr_node_ids * sizeof(void *), GFP_KERNEL);
		if (!numa_level_masks[l])
			return;
		for (unsigned int j = 0; j < nr_node_ids; j++) {
			struct cpumask *mask = (struct cpumask *)kzalloc(cpumask_size(), GFP_KERNEL);
			if (!mask)
				return;
			numa_level_masks[l][j] = mask;
			for (unsigned int k = 0; k < nr_node_ids; k++) {
				if (!node_state((int)k, N_POSSIBLE))
					continue;
				if (node_distance((int)j, (int)k) > numa_level_distance[l])
					continue;
				cpumask_or(mask, mask, cpumask_of_node((int)k));
			}
		}
	}

	int rows = 0;
	while (sched_topology_table[rows].mask)
		rows++;
	auto *table = (struct sched_topology_level *)kzalloc((rows + levels + 1) * sizeof(struct sched_topology_level), GFP_KERNEL);
	if (!table)
		return;
	for (int i = 0; i < rows; i++)
		table[i] = sched_topology_table[i];
	for (int l = 0; l < levels; l++) {
		struct sched_topology_level *tl = &table[rows + l];
		tl->mask = sched_numa_mask_fn;
		tl->sd_flags = cpu_numa_flags_fn;
		tl->flags = SDTL_OVERLAP;
		tl->numa_level = l;
		tl->name = "NUMA";
	}
	sched_topology_table = table;

	numa_distance_levels = levels;
	numa_max_distance = numa_level_distance[levels - 1];

	// The interconnect: with one level every node reaches every other
	// directly; otherwise the two farthest nodes either have a node closer
	// to both (a glueless mesh) or not (a backplane).
	numa_topology_type = 0;
	if (levels == 1)
		return;
	for (unsigned int a = 0; a < nr_node_ids; a++) {
		if (!node_online((int)a))
			continue;
		for (unsigned int b = a; b < nr_node_ids; b++) {
			if (!node_online((int)b))
				continue;
			if (node_distance((int)a, (int)b) < numa_max_distance)
				continue;
			numa_topology_type = 2;
			for (unsigned int c = 0; c < nr_node_ids; c++) {
				if (node_online((int)c) && node_distance((int)a, (int)c) < numa_max_distance &&
				    node_distance((int)b, (int)c) < numa_max_distance) {
					numa_topology_type = 1;
					break;
				}
			}
			return;
		}
	}
}

void sched_numa_masks_add_cpu(unsigned int cpu)
{
	int node = cpu_to_node((int)cpu);

	for (int i = 0; i < numa_distance_levels; i++)
		for (unsigned int j = 0; j < nr_node_ids; j++)
			if (node_distance((int)j, node) <= numa_level_distance[i])
				cpumask_set_cpu(cpu, numa_level_masks[i][j]);
}

void sched_numa_masks_remove_cpu(unsigned int cpu)
{
	for (int i = 0; i < numa_distance_levels; i++)
		for (unsigned int j = 0; j < nr_node_ids; j++)
			cpumask_clear_cpu(cpu, numa_level_masks[i][j]);
}

}
