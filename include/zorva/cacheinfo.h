// Cache information: one record per cache leaf of a CPU (level, type,
// geometry, policy, sharing), and each CPU's list of leaves. The
// architecture counts the levels and fills the leaves' types and levels;
// the cache-information layer completes them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/cpumask.h>

enum cache_type {
	CACHE_TYPE_NOCACHE = 0,
	CACHE_TYPE_INST = 1,
	CACHE_TYPE_DATA = 2,
	CACHE_TYPE_SEPARATE = 3,	// instruction and data apart, before splitting
	CACHE_TYPE_UNIFIED = 4,
};

struct cacheinfo {
	u32 id;
	enum cache_type type;
	u32 level;
	u32 coherency_line_size;
	u32 number_of_sets;
	u32 ways_of_associativity;
	u32 physical_line_partition;
	u32 size;
	struct cpumask shared_cpu_map;
	u32 attributes;
	void *firmware_node;
	bool disable_sysfs;
	void *priv;
};

struct cpu_cacheinfo {
	struct cacheinfo *leaves;
	u32 num_levels;
	u32 num_leaves;
	bool cpu_map_populated;
};

__BEGIN_C
// A CPU's record of cache leaves.
struct cpu_cacheinfo *cpu_cache_leaves_of(unsigned int cpu);
__END_C
