// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/cpumask.h>
#include <asm/topology.h>

extern "C" {

// Until the topology is read, every CPU is its own only sibling (the reset
// state of the topology records).
const struct cpumask *topology_sibling_cpumask(unsigned int cpu)
{
	TALVEK_PENDING();
	return cpumask_of(cpu);
}

const struct cpumask *topology_core_cpumask(unsigned int cpu)
{
	TALVEK_PENDING();
	return cpumask_of(cpu);
}

}
