// The CPU topology: which CPUs are thread siblings (hardware threads of one
// core) and core siblings (cores of one cluster), and the node of each CPU.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct cpumask;

__BEGIN_C
const struct cpumask *topology_sibling_cpumask(unsigned int cpu);
const struct cpumask *topology_core_cpumask(unsigned int cpu);
__END_C
