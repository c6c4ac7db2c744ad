// The architecture's NUMA set-up: the node of every memory region and CPU,
// the distance table, and the services the firmware parsers call.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/nodemask.h>
#include <zorva/mmzone.h>

// The nodes the system may have: the possible-node state itself.
#define node_possible_map (node_states[N_POSSIBLE])

__BEGIN_C
// Nodes seen in the firmware description.
extern nodemask_t numa_nodes_parsed;
// Set by "numa=off" and by the fake set-up.
extern bool numa_off;

// Assigns the boot memory in [start, end) to a node and marks it parsed;
// 0 or a negative error.
int arm64_numa_add_memory_block(int nid, u64 start, u64 end);
// Sets the distance from one node to another (misuse is reported once and
// ignored).
void arm64_numa_set_node_distance(int from, int to, int distance);
// One NUMA attempt with the firmware's parser (or the fake set-up).
int arm64_numa_run(int (*init_func)(void));
// Records the node of a CPU as the firmware gave it.
void arm64_numa_map_cpu_to_node(int cpu, int nid);
// Makes that node the CPU's node and adds the CPU to the node's mask.
void arm64_numa_store_cpu_info(int cpu);
// That node, for use before the per-CPU areas exist.
int early_cpu_to_node(int cpu);
// __node_distance of two CPUs' early nodes: the per-CPU areas' grouping.
int arm64_pcpu_cpu_distance(unsigned int from, unsigned int to);

// ACPI: the SRAT's view of the CPUs.
int arm64_acpi_numa_setup(void);
void arm64_acpi_numa_gicc_affinity(const u8 *entry);
void arm64_acpi_map_cpus_to_nodes(void);
int arm64_acpi_numa_get_nid(int cpu);
__END_C

__BEGIN_C
void arm64_setup_percpu_areas(void);
__END_C
