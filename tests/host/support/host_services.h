// Controls of the host shims for the library's neighbouring services
// (user memory, CPUs and nodes, node allocation).
#pragma once

struct cpumask;

// Accesses to user memory at or above addr fault; nullptr: none do.
void host_uaccess_fault_from(const void *addr);

// The CPU mask that cpumask_of_node() returns for a node (0-3), for the test
// to fill.
constexpr int host_nr_nodes = 4;
struct cpumask *host_node_cpus(int node);

// Makes every kmalloc_node() fail (or succeed again).
void host_kmalloc_node_fail(bool fail);
