// Boot memory regions: the physical memory that exists ("memory") and the
// parts of it already taken ("reserved"), kept as two sorted arrays of
// ranges, and the allocator that hands out the gaps before the page
// allocator exists.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/nodemask.h>

// An upper bound meaning "whatever the current allocation limit allows".
#define BOOTMEM_ALLOC_ACCESSIBLE 0
// An upper bound meaning "anywhere in the address space".
#define BOOTMEM_ALLOC_ANYWHERE (~(phys_addr_t)0)

// Capacity of each region array before it first grows.
#define MEMBLOCK_INIT_REGIONS 128

// Region flags.
#define MEMBLOCK_NONE 0x0UL
#define MEMBLOCK_HOTPLUG 0x1UL // may be unplugged
#define MEMBLOCK_MIRROR 0x2UL  // mirrored (more reliable) memory
#define MEMBLOCK_NOMAP 0x4UL   // not to be mapped by the kernel

// One range. `nid` is MAX_NUMNODES until a node is assigned.
struct memblock_area {
	phys_addr_t base;
	phys_addr_t size;
	unsigned long flags;
	int nid;
};

// One sorted array of non-overlapping ranges. An empty list still holds one
// all-zero region (of node MAX_NUMNODES), so cnt is never 0.
struct memblock_list {
	unsigned long cnt;
	unsigned long max;
	phys_addr_t total_size;
	struct memblock_area *regions;
	const char *name;
};

struct memblock {
	bool alloc_upwards;       // allocate from the bottom instead of the top
	phys_addr_t alloc_limit;  // allocations end below this address
	struct memblock_list memory;
	struct memblock_list reserved;
};

__BEGIN_C
extern struct memblock memblock;
// Set by "memblock=debug": every change and allocation is logged.
extern bool memblock_verbose;
// Whether the region arrays may grow (see memblock_resize_allow).
extern bool memblock_growable;
// Whether any memory was marked mirrored.
extern bool memblock_has_mirror;
// Whether each list's array came from the slab allocator.
extern bool memblock_memory_in_slab;
extern bool memblock_reserved_in_slab;
extern unsigned long min_low_pfn;

// Region maintenance: 0, or -ENOMEM when an array had to grow and could not.
int memblock_add(phys_addr_t base, phys_addr_t size);
int memblock_add_on_node(phys_addr_t base, phys_addr_t size, int nid);
int memblock_reserve(phys_addr_t base, phys_addr_t size);
int memblock_remove_region(phys_addr_t base, phys_addr_t size);
int memblock_free(phys_addr_t base, phys_addr_t size);
int memblock_assign_node(phys_addr_t base, phys_addr_t size, struct memblock_list *type, int nid);
int memblock_flag_hotplug(phys_addr_t base, phys_addr_t size);
int memblock_unflag_hotplug(phys_addr_t base, phys_addr_t size);
int memblock_flag_mirror(phys_addr_t base, phys_addr_t size);
int memblock_flag_nomap(phys_addr_t base, phys_addr_t size);
int memblock_unflag_nomap(phys_addr_t base, phys_addr_t size);
// Shrinks every memory region inwards to multiples of align.
void memblock_trim_to_alignment(phys_addr_t align);

// The allocation limit (highest address plus one).
void memblock_set_limit(phys_addr_t limit);
phys_addr_t memblock_get_limit(void);
// Lets the region arrays grow. The architecture calls it once the reserved
// regions are known and memory is reachable through the linear map: a grown
// array is written there, and so is every virtual allocation.
void memblock_resize_allow(void);

// Keeps the first `limit` bytes of memory and drops everything above them
// from both lists (0: no limit).
void memblock_limit_memory(phys_addr_t limit);
// Keeps only [base, base + size) of memory (no-map regions outside survive)
// and trims the reserved list to it.
void memblock_cap_range(phys_addr_t base, phys_addr_t size);
// memblock_limit_memory that keeps the no-map regions above the limit.
void memblock_limit_memory_keep_nomap(phys_addr_t limit);

// Queries.
phys_addr_t memblock_memory_total(void);
phys_addr_t memblock_reserved_total(void);
phys_addr_t memblock_ram_start(void);
phys_addr_t memblock_ram_end(void);
bool memblock_contains_addr(phys_addr_t addr);
bool memblock_addr_is_mapped(phys_addr_t addr);
bool memblock_contains_range(phys_addr_t base, phys_addr_t size);
bool memblock_range_overlaps_reserved(phys_addr_t base, phys_addr_t size);
bool memblock_is_reserved_addr(phys_addr_t addr);
// Node of the memory region holding pfn and the region's whole-page frame
// range; -1 when pfn is not in memory.
int memblock_pfn_node(unsigned long pfn, unsigned long *start_pfn, unsigned long *end_pfn);
unsigned long memblock_next_present_pfn(unsigned long pfn, unsigned long max_pfn);
phys_addr_t memblock_reserved_within(phys_addr_t start, phys_addr_t end);
phys_addr_t memblock_memory_below(unsigned long limit_pfn);

// Iterators. Memory regions as whole-page frame ranges of a node (or of any
// node with NUMA_NO_NODE); *idx starts at -1 and is -1 again at the end.
void memblock_pfn_range_next(int *idx, int nid, unsigned long *out_start_pfn,
                             unsigned long *out_end_pfn, int *out_nid);
// Reserved regions with inclusive ends; *idx starts at 0 and is all ones at
// the end.
void memblock_reserved_next(u64 *idx, phys_addr_t *out_start, phys_addr_t *out_end);
// Free ranges (memory minus reserved) of node nid (or any), mirrored only
// when flags ask for MEMBLOCK_MIRROR, no-map ones only when flags include
// MEMBLOCK_NOMAP. Upwards *idx starts at 0, downwards at all ones; all ones
// ends both.
void memblock_free_range_next(u64 *idx, int nid, unsigned long flags, phys_addr_t *out_start,
                              phys_addr_t *out_end, int *out_nid);
void memblock_free_range_prev(u64 *idx, int nid, unsigned long flags, phys_addr_t *out_start,
                              phys_addr_t *out_end, int *out_nid);

// Allocation. Every allocation is reserved at once; physical results are 0
// on failure.
phys_addr_t memblock_locate_free(phys_addr_t start, phys_addr_t end, phys_addr_t size,
                                 phys_addr_t align);
phys_addr_t memblock_find_free_node(phys_addr_t size, phys_addr_t align, phys_addr_t start,
                                    phys_addr_t end, int nid, unsigned long flags);
phys_addr_t memblock_alloc_in_range(phys_addr_t size, phys_addr_t align, phys_addr_t start,
                                    phys_addr_t end, int nid, unsigned long flags);
phys_addr_t memblock_alloc_on_node(phys_addr_t size, phys_addr_t align, int nid);
phys_addr_t memblock_alloc_try_node(phys_addr_t size, phys_addr_t align, int nid);
phys_addr_t memblock_alloc_below(phys_addr_t size, phys_addr_t align, phys_addr_t max_addr);
phys_addr_t memblock_alloc_below_or_die(phys_addr_t size, phys_addr_t align, phys_addr_t max_addr);
phys_addr_t memblock_alloc_anywhere(phys_addr_t size, phys_addr_t align);

// Zeroed memory at a linear-map address: align 0 means 128, max_addr 0
// means the allocation limit, nid NUMA_NO_NODE means any node. The first
// returns null on failure, the second panics.
void *memblock_virt_alloc_core(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                               phys_addr_t max_addr, int nid);
void *memblock_virt_alloc_try_nid_nopanic(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                          phys_addr_t max_addr, int nid);
void *memblock_virt_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                  phys_addr_t max_addr, int nid);
// Returns boot memory taken by the allocations above, before the hand-over
// (back to the free ranges) or after it (to the page allocator).
void __memblock_free_early(phys_addr_t base, phys_addr_t size);
void __memblock_free_late(phys_addr_t base, phys_addr_t size);

// Prints both lists when "memblock=debug" is set.
void memblock_dump_all_regions(void);
__END_C

#define for_each_memblock_pfn_range(i, nid, p_start, p_end, p_nid)             \
	for (i = -1, memblock_pfn_range_next(&i, nid, p_start, p_end, p_nid); i >= 0; \
	     memblock_pfn_range_next(&i, nid, p_start, p_end, p_nid))

#define for_each_memblock_reserved(i, p_start, p_end)                          \
	for (i = 0, memblock_reserved_next(&i, p_start, p_end); i != ~0ULL;         \
	     memblock_reserved_next(&i, p_start, p_end))

#define for_each_memblock_free_range(i, nid, flags, p_start, p_end, p_nid)     \
	for (i = 0, memblock_free_range_next(&i, nid, flags, p_start, p_end, p_nid); \
	     i != ~0ULL; memblock_free_range_next(&i, nid, flags, p_start, p_end, p_nid))

#define for_each_memblock_free_range_reverse(i, nid, flags, p_start, p_end, p_nid) \
	for (i = ~0ULL, memblock_free_range_prev(&i, nid, flags, p_start, p_end, p_nid); \
	     i != ~0ULL; memblock_free_range_prev(&i, nid, flags, p_start, p_end, p_nid))
