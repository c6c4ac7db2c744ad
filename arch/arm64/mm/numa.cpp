// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/percpu.h>

extern "C" {

// Filled in when the per-CPU areas are laid out; until then every CPU
// would share the first copy, which is safe while only the boot CPU runs.
unsigned long __per_cpu_offset[CONFIG_NR_CPUS];

void arm64_setup_percpu_areas(void)
{
	TALVEK_PENDING();
}

// Until the node masks exist every CPU counts as local to every node, as
// for a node without a mask.
const struct cpumask *cpumask_of_node(int node)
{
	TALVEK_PENDING();
	return cpu_online_mask;
}

// Until the CPU-to-node map exists every CPU is on node 0.
int cpu_to_node(int cpu)
{
	TALVEK_PENDING();
	return 0;
}

}
