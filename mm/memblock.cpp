// Boot memory regions. Before the page allocator exists, physical memory is
// described by two sorted arrays of ranges: the memory that exists and the
// parts of it already taken. Early code allocates from the gaps between
// them, top-down unless asked otherwise; the hand-over later gives every gap
// to the page allocator, and the arrays stay behind as a read-only
// description of memory.
#include <zorva/memblock.h>
#include <zorva/kmemleak.h>
#include <zorva/bootmem.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include <zorva/sprintf.h>
#include <asm/memory.h>

namespace {

constexpr phys_addr_t kPhysAddrMax = ~(phys_addr_t)0;
// Alignment of allocations that do not ask for one.
constexpr phys_addr_t kDefaultAlign = 128;
// The first page of the address space is never handed out, so that 0 can
// mean "none".
constexpr phys_addr_t kLowestAlloc = PAGE_SIZE;
// State of an iterator that has nothing more to produce.
constexpr u64 kIterDone = ~0ULL;

inline phys_addr_t region_end(const struct memblock_area *r) { return r->base + r->size; }

inline unsigned long pfn_up(phys_addr_t addr) { return (unsigned long)((addr + PAGE_SIZE - 1) >> PAGE_SHIFT); }
inline unsigned long pfn_down(phys_addr_t addr) { return (unsigned long)(addr >> PAGE_SHIFT); }
inline phys_addr_t pfn_phys(unsigned long pfn) { return (phys_addr_t)pfn << PAGE_SHIFT; }

// Sizes are cut so that base + size does not pass the end of the address
// space.
inline phys_addr_t cap_size(phys_addr_t base, phys_addr_t size) { return min(size, kPhysAddrMax - base); }

} // namespace

extern "C" {

unsigned long min_low_pfn;

static struct memblock_area memblock_memory_init_regions[MEMBLOCK_INIT_REGIONS] = {
	{0, 0, MEMBLOCK_NONE, MAX_NUMNODES}};
static struct memblock_area memblock_reserved_init_regions[MEMBLOCK_INIT_REGIONS] = {
	{0, 0, MEMBLOCK_NONE, MAX_NUMNODES}};

struct memblock memblock = {
	.alloc_upwards = false,
	.alloc_limit = ~(phys_addr_t)0,
	.memory = {1, MEMBLOCK_INIT_REGIONS, 0, memblock_memory_init_regions, "memory"},
	.reserved = {1, MEMBLOCK_INIT_REGIONS, 0, memblock_reserved_init_regions, "reserved"},
};

bool memblock_verbose;
bool memblock_growable;
bool memblock_has_mirror;
bool memblock_memory_in_slab;
bool memblock_reserved_in_slab;

} // extern "C"

#define memblock_dbg(fmt, ...)                                                 \
	do {                                                                       \
		if (memblock_verbose)                                                  \
			pr_info(fmt, ##__VA_ARGS__);                                       \
	} while (0)

namespace {

// ---- Interim boot arena ----
//
// Memory found through memblock is reached at its linear-map address, and
// the linear map is only built once the memory layout is settled; until
// memblock_resize_allow says it is, virtual allocations are carved from this
// array inside the kernel image instead. 4 MiB holds the start function's
// copies of the command line, the live device tree and a log buffer of twice
// the static ring. The whole arena is reserved, so its blocks are never
// handed out twice; blocks given back are not reused.
constexpr size_t kBootArenaSize = 4 * SZ_1M;
// Not cleared at boot: each block is zeroed when it is handed out.
alignas(PAGE_SIZE) __noclear char boot_arena[kBootArenaSize];
size_t boot_arena_used;

bool in_boot_arena(phys_addr_t base)
{
	phys_addr_t start = __pa(boot_arena);
	return base >= start && base - start < kBootArenaSize;
}

void *boot_arena_alloc(phys_addr_t size, phys_addr_t align)
{
	u64 first = (u64)boot_arena;
	u64 limit = first + kBootArenaSize;
	u64 start = ALIGN(first + boot_arena_used, align);
	if (start < first || start > limit || size > limit - start)
		return nullptr;
	boot_arena_used = start + size - first;
	if (!memblock_is_reserved_addr(__pa(boot_arena)) ||
	    !memblock_is_reserved_addr(__pa(boot_arena) + kBootArenaSize - 1))
		memblock_reserve(__pa(boot_arena), kBootArenaSize);
	memset((void *)start, 0, size);
	return (void *)start;
}

// ---- Region arrays ----

bool *list_in_slab(struct memblock_list *type)
{
	return type == &memblock.memory ? &memblock_memory_in_slab : &memblock_reserved_in_slab;
}

bool is_static_array(const struct memblock_area *regions)
{
	return regions == memblock_memory_init_regions || regions == memblock_reserved_init_regions;
}

void set_empty(struct memblock_list *type)
{
	type->cnt = 1;
	type->regions[0] = {0, 0, MEMBLOCK_NONE, MAX_NUMNODES};
}

void remove_entry(struct memblock_list *type, unsigned long r)
{
	type->total_size -= type->regions[r].size;
	memmove(&type->regions[r], &type->regions[r + 1],
	        (type->cnt - (r + 1)) * sizeof(type->regions[r]));
	type->cnt--;
	if (type->cnt == 0) {
		WARN_ON(type->total_size != 0);
		set_empty(type);
	}
}

void insert_entry(struct memblock_list *type, unsigned long idx, phys_addr_t base,
                  phys_addr_t size, int nid, unsigned long flags)
{
	BUG_ON(type->cnt >= type->max);
	struct memblock_area *r = &type->regions[idx];
	memmove(r + 1, r, (type->cnt - idx) * sizeof(*r));
	*r = {base, size, flags, nid};
	type->cnt++;
	type->total_size += size;
}

// Joins neighbours that touch and agree on node and flags.
void merge_neighbours(struct memblock_list *type)
{
	unsigned long i = 0;
	while (i + 1 < type->cnt) {
		struct memblock_area *a = &type->regions[i];
		struct memblock_area *b = &type->regions[i + 1];
		if (region_end(a) != b->base || a->nid != b->nid || a->flags != b->flags) {
			BUG_ON(region_end(a) > b->base);
			i++;
			continue;
		}
		a->size += b->size;
		memmove(b, b + 1, (type->cnt - (i + 2)) * sizeof(*b));
		type->cnt--;
	}
}

} // namespace

// Doubles a full array. The new one comes from the slab allocator when it
// works, otherwise from memblock itself, outside [new_start, new_start +
// new_size) for the reserved list (that range is being reserved right now).
static int memblock_array_double(struct memblock_list *type, phys_addr_t new_start,
                                 phys_addr_t new_size)
{
	if (!memblock_growable)
		return -1;

	size_t old_bytes = type->max * sizeof(struct memblock_area);
	size_t new_bytes = old_bytes * 2;
	phys_addr_t old_alloc = ALIGN((phys_addr_t)old_bytes, PAGE_SIZE);
	phys_addr_t new_alloc = ALIGN((phys_addr_t)new_bytes, PAGE_SIZE);
	bool *in_slab = list_in_slab(type);
	bool use_slab = slab_ready();
	struct memblock_area *new_array = nullptr;
	phys_addr_t addr = 0;

	if (use_slab) {
		new_array = (struct memblock_area *)kmalloc(new_bytes, GFP_KERNEL);
		addr = new_array ? __pa(new_array) : 0;
	} else {
		if (type != &memblock.reserved)
			new_start = new_size = 0;
		addr = memblock_locate_free(new_start + new_size, memblock.alloc_limit, new_alloc, PAGE_SIZE);
		if (!addr && new_size)
			addr = memblock_locate_free(0, min(new_start, memblock.alloc_limit), new_alloc, PAGE_SIZE);
		if (addr)
			new_array = (struct memblock_area *)__va(addr);
	}
	if (!addr) {
		pr_err("memblock: Failed to double %s array from %ld to %ld entries !\n", type->name,
		       (long)type->max, (long)type->max * 2);
		return -1;
	}
	memblock_dbg("memblock: %s is doubled to %ld at [%#010llx-%#010llx]\n", type->name,
	             (long)type->max * 2, addr, addr + new_bytes - 1);

	memcpy(new_array, type->regions, old_bytes);
	memset(new_array + type->max, 0, old_bytes);
	struct memblock_area *old_array = type->regions;
	type->regions = new_array;
	type->max *= 2;

	if (*in_slab)
		kfree(old_array);
	else if (!is_static_array(old_array))
		memblock_free(__pa(old_array), old_alloc);
	// With room in the new array this cannot fail.
	if (!use_slab)
		BUG_ON(memblock_reserve(addr, new_alloc));
	*in_slab = use_slab;
	return 0;
}

// Adds [base, base + size) to a list. Parts already covered keep their
// regions; the uncovered parts become regions of node nid with flags.
static int memblock_range_add(struct memblock_list *type, phys_addr_t base, phys_addr_t size,
                              int nid, unsigned long flags)
{
	size = cap_size(base, size);
	if (!size)
		return 0;
	phys_addr_t obase = base;
	phys_addr_t end = base + size;

	if (type->regions[0].size == 0) {
		WARN_ON(type->cnt != 1 || type->total_size);
		type->regions[0] = {base, size, flags, nid};
		type->total_size = size;
		return 0;
	}

	// The first pass counts the new regions, the second inserts them once
	// the array has room for all of them.
	for (bool insert = false;; insert = true) {
		unsigned long nr_new = 0;
		unsigned long idx;
		base = obase;
		for (idx = 0; idx < type->cnt; idx++) {
			struct memblock_area *r = &type->regions[idx];
			phys_addr_t rbase = r->base, rend = region_end(r);
			if (rbase >= end)
				break;
			if (rend <= base)
				continue;
			if (rbase > base) {
				nr_new++;
				if (insert) {
					// A region between two new parts keeps its own node
					// and flags; a disagreement is worth a warning.
					bool gap_after = rend < end &&
					                 (idx + 1 == type->cnt || type->regions[idx + 1].base > rend);
					if (gap_after)
						WARN_ON(r->nid != nid || r->flags != flags);
					insert_entry(type, idx++, base, rbase - base, nid, flags);
				}
			}
			base = min(rend, end);
		}
		if (base < end) {
			nr_new++;
			if (insert)
				insert_entry(type, idx, base, end - base, nid, flags);
		}
		if (!nr_new)
			return 0;
		if (insert) {
			merge_neighbours(type);
			return 0;
		}
		while (type->cnt + nr_new > type->max)
			if (memblock_array_double(type, obase, size) < 0)
				return -ENOMEM;
	}
}

// Splits the regions that straddle base or base + size there and returns
// the index range [*start, *end) of the regions inside [base, base + size).
static int memblock_range_isolate(struct memblock_list *type, phys_addr_t base, phys_addr_t size,
                                  unsigned long *start, unsigned long *end)
{
	*start = *end = 0;
	size = cap_size(base, size);
	if (!size)
		return 0;
	phys_addr_t limit = base + size;

	// At most two splits.
	while (type->cnt + 2 > type->max)
		if (memblock_array_double(type, base, size) < 0)
			return -ENOMEM;

	for (unsigned long idx = 0; idx < type->cnt; idx++) {
		struct memblock_area *r = &type->regions[idx];
		phys_addr_t rbase = r->base, rend = region_end(r);
		if (rbase >= limit)
			break;
		if (rend <= base)
			continue;
		if (rbase < base) {
			// The lower part stays at idx; look at the upper part again.
			r->base = base;
			r->size -= base - rbase;
			type->total_size -= base - rbase;
			insert_entry(type, idx, rbase, base - rbase, r->nid, r->flags);
		} else if (rend > limit) {
			r->base = limit;
			r->size -= limit - rbase;
			type->total_size -= limit - rbase;
			insert_entry(type, idx--, rbase, limit - rbase, r->nid, r->flags);
		} else {
			if (!*end)
				*start = idx;
			*end = idx + 1;
		}
	}
	return 0;
}

static int memblock_range_remove(struct memblock_list *type, phys_addr_t base, phys_addr_t size)
{
	unsigned long start, end;
	int ret = memblock_range_isolate(type, base, size, &start, &end);
	if (ret)
		return ret;
	for (unsigned long i = end; i > start; i--)
		remove_entry(type, i - 1);
	return 0;
}

static int memblock_change_flag(phys_addr_t base, phys_addr_t size, bool set, unsigned long flag)
{
	struct memblock_list *type = &memblock.memory;
	unsigned long start, end;
	int ret = memblock_range_isolate(type, base, size, &start, &end);
	if (ret)
		return ret;
	for (unsigned long i = start; i < end; i++) {
		if (set)
			type->regions[i].flags |= flag;
		else
			type->regions[i].flags &= ~flag;
	}
	merge_neighbours(type);
	return 0;
}

// Index of the region holding addr, or -1.
static long memblock_search(const struct memblock_list *type, phys_addr_t addr)
{
	unsigned long lo = 0, hi = type->cnt;
	while (lo < hi) {
		unsigned long mid = lo + (hi - lo) / 2;
		const struct memblock_area *r = &type->regions[mid];
		if (addr < r->base)
			hi = mid;
		else if (addr >= region_end(r))
			lo = mid + 1;
		else
			return (long)mid;
	}
	return -1;
}

// Index of the first region that ends above addr (cnt when none does).
static unsigned long memblock_first_ending_above(const struct memblock_list *type, phys_addr_t addr)
{
	unsigned long lo = 0, hi = type->cnt;
	while (lo < hi) {
		unsigned long mid = lo + (hi - lo) / 2;
		if (region_end(&type->regions[mid]) <= addr)
			lo = mid + 1;
		else
			hi = mid;
	}
	return lo;
}

// A node argument of MAX_NUMNODES is an old spelling of "any node".
static int memblock_node_arg(int nid)
{
	static bool warned;
	if (nid == MAX_NUMNODES) {
		if (!warned) {
			warned = true;
			WARN(1, "Usage of MAX_NUMNODES is deprecated. Use NUMA_NO_NODE instead\n");
		}
		return NUMA_NO_NODE;
	}
	return nid;
}

extern "C" {

// ---- Region maintenance ----

int memblock_add_on_node(phys_addr_t base, phys_addr_t size, int nid)
{
	return memblock_range_add(&memblock.memory, base, size, nid, MEMBLOCK_NONE);
}

int memblock_add(phys_addr_t base, phys_addr_t size)
{
	phys_addr_t last = base + size - 1;
	memblock_dbg("memblock_add: [%pa-%pa] %pF\n", &base, &last, __builtin_return_address(0));
	return memblock_range_add(&memblock.memory, base, size, MAX_NUMNODES, MEMBLOCK_NONE);
}

int memblock_reserve(phys_addr_t base, phys_addr_t size)
{
	phys_addr_t last = base + size - 1;
	memblock_dbg("memblock_reserve: [%pa-%pa] %pF\n", &base, &last, __builtin_return_address(0));
	return memblock_range_add(&memblock.reserved, base, size, MAX_NUMNODES, MEMBLOCK_NONE);
}

int memblock_remove_region(phys_addr_t base, phys_addr_t size)
{
	return memblock_range_remove(&memblock.memory, base, size);
}

int memblock_free(phys_addr_t base, phys_addr_t size)
{
	phys_addr_t last = base + size - 1;
	memblock_dbg("   memblock_free: [%pa-%pa] %pF\n", &base, &last, __builtin_return_address(0));
	kmemleak_free_part_phys(base, size);
	return memblock_range_remove(&memblock.reserved, base, size);
}

int memblock_assign_node(phys_addr_t base, phys_addr_t size, struct memblock_list *type, int nid)
{
	unsigned long start, end;
	int ret = memblock_range_isolate(type, base, size, &start, &end);
	if (ret)
		return ret;
	for (unsigned long i = start; i < end; i++)
		type->regions[i].nid = nid;
	merge_neighbours(type);
	return 0;
}

int memblock_flag_hotplug(phys_addr_t base, phys_addr_t size)
{
	return memblock_change_flag(base, size, true, MEMBLOCK_HOTPLUG);
}

int memblock_unflag_hotplug(phys_addr_t base, phys_addr_t size)
{
	return memblock_change_flag(base, size, false, MEMBLOCK_HOTPLUG);
}

int memblock_flag_mirror(phys_addr_t base, phys_addr_t size)
{
	memblock_has_mirror = true;
	return memblock_change_flag(base, size, true, MEMBLOCK_MIRROR);
}

int memblock_flag_nomap(phys_addr_t base, phys_addr_t size)
{
	return memblock_change_flag(base, size, true, MEMBLOCK_NOMAP);
}

int memblock_unflag_nomap(phys_addr_t base, phys_addr_t size)
{
	return memblock_change_flag(base, size, false, MEMBLOCK_NOMAP);
}

void memblock_trim_to_alignment(phys_addr_t align)
{
	struct memblock_list *type = &memblock.memory;
	for (unsigned long i = 0; i < type->cnt; i++) {
		struct memblock_area *r = &type->regions[i];
		if (!r->size)
			continue;
		phys_addr_t start = ALIGN(r->base, align);
		phys_addr_t end = ALIGN_DOWN(region_end(r), align);
		if (start == r->base && end == region_end(r))
			continue;
		if (start >= r->base && start < end) {
			type->total_size -= r->size - (end - start);
			r->base = start;
			r->size = end - start;
		} else {
			remove_entry(type, i);
			i--;
		}
	}
}

void memblock_set_limit(phys_addr_t limit) { memblock.alloc_limit = limit; }

phys_addr_t memblock_get_limit(void) { return memblock.alloc_limit; }

void memblock_resize_allow(void) { memblock_growable = true; }

} // extern "C"

// The address where the first `limit` bytes of memory end; all ones when
// there is less memory than that.
static phys_addr_t memblock_limit_address(phys_addr_t limit)
{
	const struct memblock_list *type = &memblock.memory;
	for (unsigned long i = 0; i < type->cnt; i++) {
		const struct memblock_area *r = &type->regions[i];
		if (limit <= r->size)
			return r->base + limit;
		limit -= r->size;
	}
	return kPhysAddrMax;
}

extern "C" {

void memblock_limit_memory(phys_addr_t limit)
{
	if (!limit)
		return;
	phys_addr_t max_addr = memblock_limit_address(limit);
	if (max_addr == kPhysAddrMax)
		return;
	memblock_range_remove(&memblock.memory, max_addr, kPhysAddrMax);
	memblock_range_remove(&memblock.reserved, max_addr, kPhysAddrMax);
}

void memblock_cap_range(phys_addr_t base, phys_addr_t size)
{
	struct memblock_list *type = &memblock.memory;
	unsigned long start, end;
	size = cap_size(base, size);
	if (!size)
		return;
	if (memblock_range_isolate(type, base, size, &start, &end))
		return;
	// Regions below start or from end on lie outside the range; an empty
	// isolation leaves them all there.
	if (start == end)
		start = end = memblock_first_ending_above(type, base);
	for (unsigned long i = type->cnt; i > end; i--)
		if (!(type->regions[i - 1].flags & MEMBLOCK_NOMAP))
			remove_entry(type, i - 1);
	for (unsigned long i = start; i > 0; i--)
		if (!(type->regions[i - 1].flags & MEMBLOCK_NOMAP))
			remove_entry(type, i - 1);
	memblock_range_remove(&memblock.reserved, 0, base);
	memblock_range_remove(&memblock.reserved, base + size, kPhysAddrMax);
}

void memblock_limit_memory_keep_nomap(phys_addr_t limit)
{
	if (!limit)
		return;
	phys_addr_t max_addr = memblock_limit_address(limit);
	if (max_addr == kPhysAddrMax)
		return;
	memblock_cap_range(0, max_addr);
}

// ---- Queries ----

phys_addr_t memblock_memory_total(void) { return memblock.memory.total_size; }

phys_addr_t memblock_reserved_total(void) { return memblock.reserved.total_size; }

phys_addr_t memblock_ram_start(void) { return memblock.memory.regions[0].base; }

phys_addr_t memblock_ram_end(void)
{
	const struct memblock_list *type = &memblock.memory;
	return region_end(&type->regions[type->cnt - 1]);
}

bool memblock_contains_addr(phys_addr_t addr) { return memblock_search(&memblock.memory, addr) >= 0; }

bool memblock_addr_is_mapped(phys_addr_t addr)
{
	long i = memblock_search(&memblock.memory, addr);
	return i >= 0 && !(memblock.memory.regions[i].flags & MEMBLOCK_NOMAP);
}

bool memblock_contains_range(phys_addr_t base, phys_addr_t size)
{
	long i = memblock_search(&memblock.memory, base);
	if (i < 0)
		return false;
	return region_end(&memblock.memory.regions[i]) >= base + cap_size(base, size);
}

bool memblock_range_overlaps_reserved(phys_addr_t base, phys_addr_t size)
{
	const struct memblock_list *type = &memblock.reserved;
	size = cap_size(base, size);
	if (!size)
		return false;
	unsigned long i = memblock_first_ending_above(type, base);
	return i < type->cnt && type->regions[i].base < base + size;
}

bool memblock_is_reserved_addr(phys_addr_t addr)
{
	return memblock_search(&memblock.reserved, addr) >= 0;
}

int memblock_pfn_node(unsigned long pfn, unsigned long *start_pfn, unsigned long *end_pfn)
{
	long i = memblock_search(&memblock.memory, pfn_phys(pfn));
	if (i < 0)
		return -1;
	const struct memblock_area *r = &memblock.memory.regions[i];
	*start_pfn = pfn_up(r->base);
	*end_pfn = pfn_down(region_end(r));
	return r->nid;
}

unsigned long memblock_next_present_pfn(unsigned long pfn, unsigned long max_pfn)
{
	const struct memblock_list *type = &memblock.memory;
	phys_addr_t addr = pfn_phys(++pfn);
	unsigned long next = memblock_first_ending_above(type, addr);
	if (next == type->cnt)
		return max_pfn;
	if (type->regions[next].base <= addr)
		return min(pfn, max_pfn);
	return min(pfn_down(type->regions[next].base), max_pfn);
}

phys_addr_t memblock_reserved_within(phys_addr_t start, phys_addr_t end)
{
	phys_addr_t total = 0, rstart, rlast;
	u64 i;
	for_each_memblock_reserved(i, &rstart, &rlast) {
		if (rlast < start || rstart > end)
			continue;
		total += rlast - rstart + 1;
	}
	return total;
}

phys_addr_t memblock_memory_below(unsigned long limit_pfn)
{
	phys_addr_t limit = pfn_phys(limit_pfn), total = 0;
	const struct memblock_list *type = &memblock.memory;
	for (unsigned long i = 0; i < type->cnt; i++) {
		const struct memblock_area *r = &type->regions[i];
		if (r->base >= limit)
			break;
		total += min(region_end(r), limit) - r->base;
	}
	return total;
}

// ---- Iterators ----

void memblock_pfn_range_next(int *idx, int nid, unsigned long *out_start_pfn,
                             unsigned long *out_end_pfn, int *out_nid)
{
	const struct memblock_list *type = &memblock.memory;
	while (++*idx < (int)type->cnt) {
		const struct memblock_area *r = &type->regions[*idx];
		if (pfn_up(r->base) >= pfn_down(region_end(r)))
			continue;
		if (nid != NUMA_NO_NODE && nid != r->nid)
			continue;
		if (out_start_pfn)
			*out_start_pfn = pfn_up(r->base);
		if (out_end_pfn)
			*out_end_pfn = pfn_down(region_end(r));
		if (out_nid)
			*out_nid = r->nid;
		return;
	}
	*idx = -1;
}

void memblock_reserved_next(u64 *idx, phys_addr_t *out_start, phys_addr_t *out_end)
{
	const struct memblock_list *type = &memblock.reserved;
	if (*idx < type->cnt && type->regions[*idx].size) {
		const struct memblock_area *r = &type->regions[*idx];
		if (out_start)
			*out_start = r->base;
		if (out_end)
			*out_end = region_end(r) - 1;
		++*idx;
		return;
	}
	*idx = kIterDone;
}

} // extern "C"

// Whether the free-range iterators look at this memory region.
static bool memory_region_matches(const struct memblock_area *m, int nid, unsigned long flags)
{
	if (nid != NUMA_NO_NODE && nid != m->nid)
		return false;
	if ((flags & MEMBLOCK_MIRROR) && !(m->flags & MEMBLOCK_MIRROR))
		return false;
	if (!(flags & MEMBLOCK_NOMAP) && (m->flags & MEMBLOCK_NOMAP))
		return false;
	return m->size != 0;
}

// The gap before reserved region b: [end of region b - 1, base of region b),
// from 0 for b = 0 and to the end of the address space for b = cnt.
static void reserved_gap(unsigned long b, phys_addr_t *start, phys_addr_t *end)
{
	const struct memblock_list *res = &memblock.reserved;
	*start = b ? region_end(&res->regions[b - 1]) : 0;
	*end = b < res->cnt ? res->regions[b].base : kPhysAddrMax;
}

static void free_range_out(phys_addr_t start, phys_addr_t end, int nid, phys_addr_t *out_start,
                           phys_addr_t *out_end, int *out_nid)
{
	if (out_start)
		*out_start = start;
	if (out_end)
		*out_end = end;
	if (out_nid)
		*out_nid = nid;
}

extern "C" {

// The state packs the memory index in the low half and the reserved-gap
// index in the high half.
void memblock_free_range_next(u64 *idx, int nid, unsigned long flags, phys_addr_t *out_start,
                              phys_addr_t *out_end, int *out_nid)
{
	const struct memblock_list *mem = &memblock.memory;
	const struct memblock_list *res = &memblock.reserved;
	unsigned long a = (u32)*idx, b = (u32)(*idx >> 32);

	for (; a < mem->cnt; a++) {
		const struct memblock_area *m = &mem->regions[a];
		if (!memory_region_matches(m, nid, flags))
			continue;
		phys_addr_t m_start = m->base, m_end = region_end(m);
		for (; b <= res->cnt; b++) {
			phys_addr_t r_start, r_end;
			reserved_gap(b, &r_start, &r_end);
			if (r_start >= m_end)
				break;
			if (r_start >= r_end || r_end <= m_start)
				continue;
			free_range_out(max(m_start, r_start), min(m_end, r_end), m->nid, out_start, out_end,
			               out_nid);
			// Step past whichever of the two ends first.
			if (m_end <= r_end)
				a++;
			else
				b++;
			*idx = (u64)a | ((u64)b << 32);
			return;
		}
	}
	*idx = kIterDone;
}

void memblock_free_range_prev(u64 *idx, int nid, unsigned long flags, phys_addr_t *out_start,
                              phys_addr_t *out_end, int *out_nid)
{
	const struct memblock_list *mem = &memblock.memory;
	const struct memblock_list *res = &memblock.reserved;
	long a, b;

	if (*idx == kIterDone) {
		a = (long)mem->cnt - 1;
		b = (long)res->cnt;
	} else {
		a = (s32)(u32)*idx;
		b = (s32)(u32)(*idx >> 32);
	}
	for (; a >= 0; a--) {
		const struct memblock_area *m = &mem->regions[a];
		if (!memory_region_matches(m, nid, flags))
			continue;
		phys_addr_t m_start = m->base, m_end = region_end(m);
		for (; b >= 0; b--) {
			phys_addr_t r_start, r_end;
			reserved_gap((unsigned long)b, &r_start, &r_end);
			if (r_end <= m_start)
				break;
			if (r_start >= r_end || r_start >= m_end)
				continue;
			free_range_out(max(m_start, r_start), min(m_end, r_end), m->nid, out_start, out_end,
			               out_nid);
			// Step below whichever of the two starts last.
			if (m_start >= r_start)
				a--;
			else
				b--;
			*idx = (u64)(u32)a | ((u64)(u32)b << 32);
			return;
		}
	}
	*idx = kIterDone;
}

// ---- Allocation ----

phys_addr_t memblock_find_free_node(phys_addr_t size, phys_addr_t align, phys_addr_t start,
                                    phys_addr_t end, int nid, unsigned long flags)
{
	nid = memblock_node_arg(nid);
	if (end == BOOTMEM_ALLOC_ACCESSIBLE)
		end = memblock.alloc_limit;
	start = max(start, kLowestAlloc);
	end = max(start, end);

	phys_addr_t kernel_end = __pa(_end);
	phys_addr_t this_start, this_end;
	u64 i;

	if (memblock.alloc_upwards && end > kernel_end) {
		phys_addr_t from = max(start, kernel_end);
		for_each_memblock_free_range(i, nid, flags, &this_start, &this_end, nullptr) {
			this_start = clamp(this_start, from, end);
			this_end = clamp(this_end, from, end);
			phys_addr_t cand = ALIGN(this_start, align);
			if (cand >= this_start && cand < this_end && this_end - cand >= size)
				return cand;
		}
		static bool warned;
		if (!warned) {
			warned = true;
			WARN(1, "memblock: bottom-up allocation failed, memory hotunplug may be affected\n");
		}
	}

	for_each_memblock_free_range_reverse(i, nid, flags, &this_start, &this_end, nullptr) {
		this_start = clamp(this_start, start, end);
		this_end = clamp(this_end, start, end);
		if (this_end < size)
			continue;
		phys_addr_t cand = ALIGN_DOWN(this_end - size, align);
		if (cand >= this_start)
			return cand;
	}
	return 0;
}

phys_addr_t memblock_locate_free(phys_addr_t start, phys_addr_t end, phys_addr_t size,
                                 phys_addr_t align)
{
	unsigned long flags = memblock_has_mirror ? MEMBLOCK_MIRROR : MEMBLOCK_NONE;
	phys_addr_t found = memblock_find_free_node(size, align, start, end, NUMA_NO_NODE, flags);
	if (!found && (flags & MEMBLOCK_MIRROR)) {
		pr_warn("Could not allocate %pap bytes of mirrored memory\n", &size);
		found = memblock_find_free_node(size, align, start, end, NUMA_NO_NODE, MEMBLOCK_NONE);
	}
	return found;
}

phys_addr_t memblock_alloc_in_range(phys_addr_t size, phys_addr_t align, phys_addr_t start,
                                    phys_addr_t end, int nid, unsigned long flags)
{
	if (!align)
		align = kDefaultAlign;
	phys_addr_t found = memblock_find_free_node(size, align, start, end, nid, flags);
	if (found && !memblock_reserve(found, size))
		return found;
	return 0;
}

phys_addr_t memblock_alloc_on_node(phys_addr_t size, phys_addr_t align, int nid)
{
	unsigned long flags = memblock_has_mirror ? MEMBLOCK_MIRROR : MEMBLOCK_NONE;
	phys_addr_t found = memblock_alloc_in_range(size, align, 0, BOOTMEM_ALLOC_ACCESSIBLE, nid, flags);
	if (!found && (flags & MEMBLOCK_MIRROR))
		found = memblock_alloc_in_range(size, align, 0, BOOTMEM_ALLOC_ACCESSIBLE, nid,
		                                MEMBLOCK_NONE);
	return found;
}

phys_addr_t memblock_alloc_below(phys_addr_t size, phys_addr_t align, phys_addr_t max_addr)
{
	return memblock_alloc_in_range(size, align, 0, max_addr, NUMA_NO_NODE, MEMBLOCK_NONE);
}

phys_addr_t memblock_alloc_below_or_die(phys_addr_t size, phys_addr_t align, phys_addr_t max_addr)
{
	phys_addr_t found = memblock_alloc_below(size, align, max_addr);
	if (!found)
		panic("ERROR: Failed to allocate %pa bytes below %pa.", &size, &max_addr);
	return found;
}

phys_addr_t memblock_alloc_try_node(phys_addr_t size, phys_addr_t align, int nid)
{
	phys_addr_t found = memblock_alloc_on_node(size, align, nid);
	if (found)
		return found;
	return memblock_alloc_below_or_die(size, align, BOOTMEM_ALLOC_ACCESSIBLE);
}

phys_addr_t memblock_alloc_anywhere(phys_addr_t size, phys_addr_t align)
{
	return memblock_alloc_below_or_die(size, align, BOOTMEM_ALLOC_ACCESSIBLE);
}

void *memblock_virt_alloc_core(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                               phys_addr_t max_addr, int nid)
{
	unsigned long flags = memblock_has_mirror ? MEMBLOCK_MIRROR : MEMBLOCK_NONE;
	nid = memblock_node_arg(nid);

	// Late callers get slab memory, without waiting.
	if (WARN_ON_ONCE(slab_ready()))
		return kzalloc_node(size, GFP_NOWAIT, nid);

	if (!align)
		align = kDefaultAlign;
	if (max_addr > memblock.alloc_limit)
		max_addr = memblock.alloc_limit;

	// Memory may not be reachable through the linear map yet.
	if (!memblock_growable) {
		void *ptr = boot_arena_alloc(size, align);
		if (ptr)
			kmemleak_alloc(ptr, size, 0, 0);
		return ptr;
	}

	// Reserves a block found on `node`, zeroed; null when there is none.
	auto take = [&](int node) -> void * {
		phys_addr_t found = memblock_find_free_node(size, align, min_addr, max_addr, node, flags);
		if (!found || memblock_reserve(found, size))
			return nullptr;
		void *ptr = __va(found);
		memset(ptr, 0, size);
		kmemleak_alloc(ptr, size, 0, 0);
		return ptr;
	};
	for (;;) {
		if (void *ptr = take(nid))
			return ptr;
		if (nid != NUMA_NO_NODE)
			if (void *ptr = take(NUMA_NO_NODE))
				return ptr;
		if (min_addr) {
			min_addr = 0;
			continue;
		}
		if (flags & MEMBLOCK_MIRROR) {
			flags &= ~MEMBLOCK_MIRROR;
			pr_warn("Could not allocate %pap bytes of mirrored memory\n", &size);
			continue;
		}
		return nullptr;
	}
}

void *memblock_virt_alloc_try_nid_nopanic(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                          phys_addr_t max_addr, int nid)
{
	memblock_dbg("%s: %llu bytes align=0x%llx nid=%d from=0x%llx max_addr=0x%llx %pF\n", __func__,
	             size, align, nid, min_addr, max_addr, __builtin_return_address(0));
	return memblock_virt_alloc_core(size, align, min_addr, max_addr, nid);
}

void *memblock_virt_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                  phys_addr_t max_addr, int nid)
{
	memblock_dbg("%s: %llu bytes align=0x%llx nid=%d from=0x%llx max_addr=0x%llx %pF\n", __func__,
	             size, align, nid, min_addr, max_addr, __builtin_return_address(0));
	void *ptr = memblock_virt_alloc_core(size, align, min_addr, max_addr, nid);
	if (ptr)
		return ptr;
	panic("%s: Failed to allocate %llu bytes align=0x%llx nid=%d from=0x%llx max_addr=0x%llx",
	      __func__, size, align, nid, min_addr, max_addr);
}

void __memblock_free_early(phys_addr_t base, phys_addr_t size)
{
	memblock_dbg("%s: [%#016llx-%#016llx] %pF\n", __func__, base, base + size - 1,
	             __builtin_return_address(0));
	// Blocks of the boot arena stay where they are.
	if (in_boot_arena(base))
		return;
	kmemleak_free_part_phys(base, size);
	memblock_range_remove(&memblock.reserved, base, size);
}

void __memblock_free_late(phys_addr_t base, phys_addr_t size)
{
	memblock_dbg("%s: [%#016llx-%#016llx] %pF\n", __func__, base, base + size - 1,
	             __builtin_return_address(0));
	bootmem_free_late(base, size);
}

} // extern "C"

// ---- Debug output ----

static void memblock_dump_list(const struct memblock_list *type)
{
	pr_info(" %s.cnt  = 0x%lx\n", type->name, type->cnt);
	for (unsigned long i = 0; i < type->cnt; i++) {
		const struct memblock_area *r = &type->regions[i];
		phys_addr_t base = r->base, size = r->size, last = base + size - 1;
		char node[32] = "";
		if (r->nid != MAX_NUMNODES)
			snprintf(node, sizeof(node), " on node %d", r->nid);
		pr_info(" %s[%#x]\t[%pa-%pa], %pa bytes%s flags: %#lx\n", type->name, (unsigned)i, &base,
		        &last, &size, node, r->flags);
	}
}

extern "C" void memblock_dump_all_regions(void)
{
	if (!memblock_verbose)
		return;
	pr_info("MEMBLOCK configuration:\n");
	pr_info(" memory size = %pa reserved size = %pa\n", &memblock.memory.total_size,
	        &memblock.reserved.total_size);
	memblock_dump_list(&memblock.memory);
	memblock_dump_list(&memblock.reserved);
}

// "memblock=debug" logs every change and allocation; other values are
// ignored.
static int __init memblock_debug_option(char *value)
{
	if (value && !strcmp(value, "debug"))
		memblock_verbose = true;
	return 0;
}
early_param("memblock", memblock_debug_option);
