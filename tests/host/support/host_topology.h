// Controls of the host's CPU topology shim.
#pragma once

struct cpumask;

constexpr int host_topology_cpus = 64;
// The sibling masks of a CPU, for the test to fill.
struct cpumask *host_topology_threads(int cpu);
struct cpumask *host_topology_cores(int cpu);
void host_topology_set_node(int cpu, int node);
