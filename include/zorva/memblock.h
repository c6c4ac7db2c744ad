// The boot-time memory allocator.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

#define NUMA_NO_NODE (-1)

// Region flags.
#define MEMBLOCK_NONE 0x0
#define MEMBLOCK_HOTPLUG 0x1
#define MEMBLOCK_MIRROR 0x2
#define MEMBLOCK_NOMAP 0x4

// One region of a boot-memory list.
struct memblock_region {
	phys_addr_t base;
	phys_addr_t size;
	unsigned long flags;
	int nid;
};
#define BOOTMEM_ALLOC_ACCESSIBLE 0

// Interim, until boot memory exists: the placeholders keep their last calls
// (`op` is "reserve", "add", "remove" or "hotplug"); the counter counts all
// calls, the array holds the last MEMBLOCK_PLACEHOLDER_CALLS of them.
#define MEMBLOCK_PLACEHOLDER_CALLS 32
struct memblock_placeholder_call {
	const char *op;
	phys_addr_t base;
	phys_addr_t size;
};

__BEGIN_C
extern struct memblock_placeholder_call memblock_placeholder_calls[MEMBLOCK_PLACEHOLDER_CALLS];
extern unsigned int memblock_placeholder_ncalls;

int memblock_reserve(phys_addr_t base, phys_addr_t size);
int memblock_add(phys_addr_t base, phys_addr_t size);
int memblock_remove_region(phys_addr_t base, phys_addr_t size);
int memblock_flag_hotplug(phys_addr_t base, phys_addr_t size);
void *memblock_virt_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                  phys_addr_t max_addr, int nid);
// Returns boot memory taken by the allocation above.
void __memblock_free_early(phys_addr_t base, phys_addr_t size);
// Calls `fn` for each region of the memory list in address order; stops at
// the first non-zero result and returns it.
int memblock_walk_memory(int (*fn)(const struct memblock_region *region, void *arg), void *arg);
__END_C
