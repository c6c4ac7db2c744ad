// Masks of NUMA node numbers (0-63).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define MAX_NUMNODES 64
#define NUMA_NO_NODE (-1)

typedef struct {
	unsigned long bits[MAX_NUMNODES / 64];
} nodemask_t;

static inline void node_set(int node, nodemask_t *mask)
{
	mask->bits[node / 64] |= 1UL << (node % 64);
}
static inline void node_clear(int node, nodemask_t *mask)
{
	mask->bits[node / 64] &= ~(1UL << (node % 64));
}
// Whether node is in the mask; false for a node outside 0-63.
static inline bool node_isset(int node, const nodemask_t *mask)
{
	return node >= 0 && node < MAX_NUMNODES && (mask->bits[node / 64] >> (node % 64)) & 1;
}

__BEGIN_C
// The first node of the mask after `node`, wrapping round to the first node
// of the mask; MAX_NUMNODES when the mask is empty.
unsigned int __next_node_in(int node, const nodemask_t *mask);
// A node of the mask chosen at random; NUMA_NO_NODE when the mask is empty.
int node_random(const nodemask_t *mask);
__END_C
