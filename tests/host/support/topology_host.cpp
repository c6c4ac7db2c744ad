// The CPU topology on the host: thread and core sibling masks and the node of
// each CPU, for tests to set (host_topology_*); by default every CPU is its
// own only sibling and on node 0.
#include <cstring>
#include "host_topology.h"
#include <zorva/cpumask.h>
#include <asm/topology.h>

static struct cpumask g_thread[host_topology_cpus], g_core[host_topology_cpus];
static int g_node[host_topology_cpus];
static bool g_set;

static void defaults()
{
	if (g_set)
		return;
	g_set = true;
	for (int cpu = 0; cpu < host_topology_cpus; cpu++) {
		memset(&g_thread[cpu], 0, sizeof(g_thread[cpu]));
		memset(&g_core[cpu], 0, sizeof(g_core[cpu]));
		g_thread[cpu].bits[0] = g_core[cpu].bits[0] = 1UL << cpu;
	}
}

struct cpumask *host_topology_threads(int cpu)
{
	defaults();
	return &g_thread[cpu];
}

struct cpumask *host_topology_cores(int cpu)
{
	defaults();
	return &g_core[cpu];
}

void host_topology_set_node(int cpu, int node) { g_node[cpu] = node; }

extern "C" {

const struct cpumask *topology_sibling_cpumask(unsigned int cpu) { return host_topology_threads(cpu); }
const struct cpumask *topology_core_cpumask(unsigned int cpu) { return host_topology_cores(cpu); }
int cpu_to_node(int cpu) { return g_node[cpu]; }

}
