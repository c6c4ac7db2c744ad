// The architecture's NUMA set-up: services for the firmware parsers.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/nodemask.h>

// What the parsers asked of the NUMA set-up while it is not built.
struct numa_pending_calls {
	struct {
		int nid;
		u64 start, end;
	} blocks[16];
	unsigned nr_blocks;
	struct {
		int from, to, distance;
	} distances[16];
	unsigned nr_distances;
};

__BEGIN_C
extern struct numa_pending_calls numa_pending_calls;
// Nodes seen in the firmware description, and the nodes the system may have.
extern nodemask_t numa_nodes_parsed;
extern nodemask_t node_possible_map;

// Assigns the boot memory in [start, end) to a node.
int arm64_numa_add_memory_block(int nid, u64 start, u64 end);
// Sets the distance from one node to another.
void arm64_numa_set_node_distance(int from, int to, int distance);
__END_C

static inline void numa_node_set(int nid, nodemask_t *mask)
{
	mask->bits[nid / 64] |= 1UL << (nid % 64);
}

static inline bool numa_node_isset(int nid, const nodemask_t *mask)
{
	return nid >= 0 && nid < MAX_NUMNODES && (mask->bits[nid / 64] >> (nid % 64)) & 1;
}
