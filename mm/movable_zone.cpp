// Where each node's Movable zone starts: from "kernelcore=" (memory usable
// by the kernel, spread evenly over the nodes), "movablecore=" (memory kept
// for movable allocations) or "kernelcore=mirror" (everything that is not
// mirrored above the low 64 GiB).
#include <zorva/memblock.h>
#include <zorva/kstrtox.h>
#include <zorva/parser.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include "internal.h"
#include "zone_setup.h"

extern "C" {

unsigned long movable_start_pfn[MAX_NUMNODES] __initdata;
int movable_zone;
unsigned long kernelcore_pages __initdata;
unsigned long movablecore_pages __initdata;
bool kernelcore_mirror __initdata;

} // extern "C"

namespace {

// Regions below this frame (64 GiB) are where unmirrored kernel memory is
// expected; they do not start a Movable zone.
constexpr unsigned long kMirrorLowPfn = 0x100000;

void __init movable_zone_choose()
{
	if (zone_highest_pfn[ZONE_NORMAL] > zone_lowest_pfn[ZONE_NORMAL])
		movable_zone = ZONE_NORMAL;
	else if (zone_highest_pfn[ZONE_DMA] > zone_lowest_pfn[ZONE_DMA])
		movable_zone = ZONE_DMA;
}

// With "kernelcore=mirror": each node's Movable zone starts at its first
// unmirrored region above the low 64 GiB.
void __init movable_from_mirror()
{
	bool low_unmirrored = false;
	const struct memblock_list *mem = &memblock.memory;
	for (unsigned long i = 0; i < mem->cnt; i++) {
		const struct memblock_area *r = &mem->regions[i];
		if (!r->size || (r->flags & MEMBLOCK_MIRROR) || r->nid >= MAX_NUMNODES)
			continue;
		unsigned long start = PFN_UP(r->base);
		if (start < kMirrorLowPfn) {
			low_unmirrored = true;
			continue;
		}
		unsigned long &m = movable_start_pfn[r->nid];
		m = m ? min(m, start) : start;
	}
	if (low_unmirrored)
		pr_warn("This configuration results in unmirrored kernel memory.");
}

// Spreads the kernel's share over the nodes with memory; whatever a node
// has above its share becomes its Movable zone.
void __init movable_spread(const nodemask_t &with_memory, int usable_nodes)
{
	unsigned long kernelcore = kernelcore_pages;
	unsigned long usable_start = zone_lowest_pfn[movable_zone];

	do {
		unsigned long per_node = kernelcore / usable_nodes;
		for (int nid = 0; nid < MAX_NUMNODES; nid++) {
			if (!node_isset(nid, &with_memory))
				continue;
			// What is left may need less than an even share.
			if (kernelcore < per_node)
				per_node = kernelcore / usable_nodes;
			unsigned long node_left = per_node;
			int i;
			unsigned long start, end;
			for_each_memblock_pfn_range(i, nid, &start, &end, nullptr) {
				start = max(start, movable_start_pfn[nid]);
				if (start >= end)
					continue;
				// Memory below the Movable-capable zone can only be the
				// kernel's.
				if (start < usable_start) {
					unsigned long kernel = min(end, usable_start) - start;
					node_left -= min(kernel, node_left);
					kernelcore -= min(kernel, kernelcore);
					if (end <= usable_start) {
						// Counted: a further pass must not count it again.
						movable_start_pfn[nid] = end;
						continue;
					}
					start = usable_start;
				}
				unsigned long size = min(end - start, node_left);
				movable_start_pfn[nid] = start + size;
				kernelcore -= min(kernelcore, size);
				node_left -= size;
				if (!node_left)
					break;
			}
		}
		// Still short: another pass, shared by one node fewer.
		usable_nodes--;
	} while (usable_nodes && kernelcore > (unsigned long)usable_nodes);
}

// "kernelcore=<size>" or "kernelcore=mirror".
int __init kernelcore_option(char *value)
{
	if (!value)
		return -EINVAL;
	if (cmdline_list_contains(value, "mirror")) {
		kernelcore_mirror = true;
		return 0;
	}
	kernelcore_pages = (unsigned long)(memparse(value, &value) >> PAGE_SHIFT);
	return 0;
}

// "movablecore=<size>".
int __init movablecore_option(char *value)
{
	if (!value)
		return -EINVAL;
	movablecore_pages = (unsigned long)(memparse(value, &value) >> PAGE_SHIFT);
	return 0;
}

} // namespace

early_param("kernelcore", kernelcore_option);
early_param("movablecore", movablecore_option);

extern "C" void __init movable_zone_place(void)
{
	// Nodes with memory count as such while the placement runs.
	nodemask_t saved = node_states[N_MEMORY];
	nodemask_t with_memory = {};
	unsigned long total = 0;
	int usable_nodes = 0;
	int i, nid;
	unsigned long start, end;
	for_each_memblock_pfn_range(i, NUMA_NO_NODE, &start, &end, &nid) {
		total += end - start;
		if (nid < MAX_NUMNODES && !node_isset(nid, &with_memory)) {
			node_set(nid, &with_memory);
			node_set_state(nid, N_MEMORY);
			usable_nodes++;
		}
	}

	movable_zone_choose();

	if (kernelcore_mirror) {
		movable_from_mirror();
	} else {
		if (movablecore_pages) {
			unsigned long movable = min(total, ALIGN(movablecore_pages, pageblock_nr_pages));
			movablecore_pages = movable;
			kernelcore_pages = max(kernelcore_pages, total - movable);
		}
		if (!kernelcore_pages || kernelcore_pages >= total) {
			node_states[N_MEMORY] = saved;
			return;
		}
		movable_spread(with_memory, usable_nodes);
	}

	for (int n = 0; n < MAX_NUMNODES; n++)
		movable_start_pfn[n] = ALIGN(movable_start_pfn[n], pageblock_nr_pages);
	node_states[N_MEMORY] = saved;
}
