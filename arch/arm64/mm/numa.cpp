// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/percpu.h>
#include <zorva/kernel.h>
#include <asm/numa.h>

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


// Until the distance table exists: local or remote.
int __node_distance(int from, int to)
{
	TALVEK_PENDING();
	return from == to ? 10 : 20;
}

// ---- NUMA set-up services used by the firmware parsers ----

// Calls made before the NUMA set-up exists, kept so that the parsers'
// effects can be seen.
struct numa_pending_calls numa_pending_calls;

// Until the NUMA set-up runs only node 0 exists.
nodemask_t numa_nodes_parsed;
nodemask_t node_possible_map = {{1UL}};

int arm64_numa_add_memory_block(int nid, u64 start, u64 end)
{
	TALVEK_PENDING();
	struct numa_pending_calls *c = &numa_pending_calls;
	if (c->nr_blocks < ARRAY_SIZE(c->blocks))
		c->blocks[c->nr_blocks++] = {nid, start, end};
	return 0;
}

void arm64_numa_set_node_distance(int from, int to, int distance)
{
	TALVEK_PENDING();
	struct numa_pending_calls *c = &numa_pending_calls;
	if (c->nr_distances < ARRAY_SIZE(c->distances))
		c->distances[c->nr_distances++] = {from, to, distance};
}

}
