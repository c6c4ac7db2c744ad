// The CPUs host tests see: eight possible and online CPUs unless a test
// changes the masks, and node masks it can set (host_node_cpus).
#include "host_shims.h"
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/cpuhotplug.h>

extern "C" {
unsigned int nr_cpu_ids = 8;
struct cpumask __cpu_possible_mask = {{0xffUL}};
struct cpumask __cpu_online_mask = {{0xffUL}};
struct cpumask __cpu_present_mask = {{0xffUL}};
}

static struct cpumask g_node_cpus[host_nr_nodes];

struct cpumask *host_node_cpus(int node) { return &g_node_cpus[node]; }

extern "C" const struct cpumask *cpumask_of_node(int node) { return &g_node_cpus[node]; }

// CPU hot-plug never runs on the host: the read side has nothing to hold.
extern "C" void cpus_read_lock(void) {}
extern "C" void cpus_read_unlock(void) {}

extern "C" bool cpu_online(unsigned int cpu) { return cpumask_test_cpu(cpu, cpu_online_mask); }
