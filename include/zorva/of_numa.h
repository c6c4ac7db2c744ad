// NUMA topology from the device tree.
#pragma once

#include <zorva/compiler.h>

struct dt_node;

__BEGIN_C
// The NUMA node of a device node (from it or its nearest ancestor with a
// node id), or -1.
int of_node_to_nid(struct dt_node *np);
// Records the nodes with CPUs, the memory of each node and the distances
// between nodes; 0, or a negative error when a memory node is bad.
int of_numa_boot_parse(void);
__END_C
