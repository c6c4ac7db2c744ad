// Where CPUs and memory sit: the NUMA node queries.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct cpumask;

__BEGIN_C
// The CPUs of a memory node.
const struct cpumask *cpumask_of_node(int node);
__END_C
