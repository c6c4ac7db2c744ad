// Where CPUs and memory sit: the NUMA node queries.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct cpumask;

__BEGIN_C
// The CPUs of a memory node.
const struct cpumask *cpumask_of_node(int node);
// The node of a CPU, and setting it.
int cpu_to_node(int cpu);
void set_cpu_numa_node(int cpu, int node);
// The distance between two nodes (10 local, 20 remote by default).
int __node_distance(int from, int to);
__END_C

#include <zorva/cpumask.h>
#define node_distance(a, b) __node_distance((a), (b))
#define LOCAL_DISTANCE 10
#define REMOTE_DISTANCE 20
static inline int numa_node_id(void) { return cpu_to_node((int)smp_processor_id()); }
