// The boot-allocation interface on top of the boot memory regions, and the
// hand-over of boot memory to the page allocator.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct pglist_data;

__BEGIN_C
// After the hand-over: gives every whole page of a boot-reserved range to
// the page allocator (the leak detector forgets the range first).
void bootmem_free_late(phys_addr_t addr, phys_addr_t size);
// Frees the whole pages of [start, end) to the page allocator (filling them
// with poison when it is 0-255) and reports "Freeing <name> memory".
unsigned long free_reserved_area(void *start, void *end, int poison, const char *name);

// Boot allocations, for the time before the slab allocator works (later
// calls warn once and get zeroed slab memory). Sizes and alignments are in
// bytes (align 0: 128), goal is the preferred lowest physical address (0:
// none); results are zeroed linear-map addresses.
//
// One block on node nid (NUMA_NO_NODE: any) below limit (capped at the boot
// allocation limit), mirrored memory first when there is any; null when
// nothing fits.
void *bootmem_alloc_core(int nid, phys_addr_t size, phys_addr_t align, phys_addr_t goal,
                         phys_addr_t limit);
// Any node; when nothing fits above goal, anywhere. The plain and low forms
// panic with "Out of memory" on failure, the _nopanic forms return null.
void *bootmem_alloc_nopanic(unsigned long size, unsigned long align, unsigned long goal);
void *bootmem_alloc(unsigned long size, unsigned long align, unsigned long goal);
void *bootmem_alloc_low(unsigned long size, unsigned long align, unsigned long goal);
void *bootmem_alloc_low_nopanic(unsigned long size, unsigned long align, unsigned long goal);
// The node first, then any node, then both without the goal.
void *bootmem_alloc_node_nopanic(struct pglist_data *pgdat, unsigned long size, unsigned long align,
                                 unsigned long goal);
void *bootmem_alloc_node(struct pglist_data *pgdat, unsigned long size, unsigned long align,
                         unsigned long goal);
void *bootmem_alloc_low_node(struct pglist_data *pgdat, unsigned long size, unsigned long align,
                             unsigned long goal);
// Gives a boot allocation back (physical address).
void bootmem_free(phys_addr_t addr, phys_addr_t size);
void bootmem_free_node(struct pglist_data *pgdat, phys_addr_t addr, phys_addr_t size);
__END_C
