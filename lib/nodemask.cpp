// NUMA node masks.
#include <zorva/nodemask.h>
#include <zorva/find_bit.h>
#include <zorva/start.h>
#include <zorva/random.h>

extern "C" unsigned int __next_node_in(int node, const nodemask_t *mask)
{
	unsigned int next = find_next_bit(mask->bits, MAX_NUMNODES, node + 1);
	if (next == MAX_NUMNODES)
		next = find_next_bit(mask->bits, MAX_NUMNODES, 0);
	return next;
}

// Not exported: used by the memory-policy code to spread allocations.
extern "C" int node_random(const nodemask_t *mask)
{
	unsigned int weight = __builtin_popcountl(mask->bits[0]);
	if (!weight)
		return NUMA_NO_NODE;
	unsigned int r;
	get_random_bytes(&r, sizeof(r));
	unsigned int rank = r % weight;
	unsigned int node = find_next_bit(mask->bits, MAX_NUMNODES, 0);
	while (rank--)
		node = find_next_bit(mask->bits, MAX_NUMNODES, node + 1);
	return node;
}
