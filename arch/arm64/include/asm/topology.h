// The CPU topology: which CPUs are thread siblings (hardware threads of one
// core), core siblings (cores of one cluster) and share the last-level
// cache, read from the firmware's description or from each CPU's MPIDR.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>

struct dt_node;

// One CPU's place; -1 in an id means "not described".
struct cpu_topology {
	int thread_id;		// -1: the CPU has no hardware threads
	int core_id;
	int cluster_id;
	int llc_id;		// last-level cache
	struct cpumask thread_sibling;
	struct cpumask core_sibling;
	struct cpumask llc_sibling;
};

__BEGIN_C
// Each possible CPU's record (per-CPU variable).
DECLARE_PER_CPU(struct cpu_topology, cpu_topology);

// Resets the records and reads the firmware's description (SMP
// preparation, before the boot CPU's topology is stored).
void arm64_init_cpu_topology(void);
// Fills the running CPU's ids from MPIDR unless the firmware described it,
// and updates the sibling masks of every possible CPU.
void store_cpu_topology(unsigned int cpu);
// The mask the scheduler uses for the multi-core level.
const struct cpumask *arm64_cpu_coregroup_mask(int cpu);
const struct cpumask *topology_sibling_cpumask(unsigned int cpu);
const struct cpumask *topology_core_cpumask(unsigned int cpu);

// The device-tree description ("/cpus/cpu-map"): 0, or -22 when it is
// malformed or leaves a possible CPU without a cluster.
int arm64_parse_dt_topology(void);
// The ids an MPIDR value gives (MT bit set: Aff0 is the thread).
void arm64_topology_from_mpidr(u64 mpidr, int *thread, int *core, int *cluster);

// Cache-information hooks: count a CPU's cache levels and leaves, and fill
// its leaves' types and levels, on that CPU; the worker's result (0).
int arm64_cacheinfo_count_levels(unsigned int cpu);
int arm64_cacheinfo_fill_leaves(unsigned int cpu);
// The counting and filling from a CLIDR_EL1 value and the firmware's last
// cache level (0 when it gives none).
void arm64_cache_levels_from_clidr(u64 clidr, int firmware_level, unsigned int *levels,
                                   unsigned int *leaves);
__END_C
