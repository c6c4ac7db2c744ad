// The hand-over of boot memory to the page allocator, the later release of
// boot-only areas, the boot memory summary, and the boot-allocation
// interface that early code uses on top of the boot memory regions.
#include <zorva/bootmem.h>
#include <zorva/memblock.h>
#include <zorva/kmemleak.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/bug.h>
#include <zorva/panic.h>
#include <zorva/init.h>
#include <zorva/mm.h>
#include <asm/memory.h>
#include "internal.h"

bool managed_pages_reset_done;

namespace {

// Boot allocations may use the whole address space, low ones too.
constexpr phys_addr_t kAccessibleLimit = ~(phys_addr_t)0;
constexpr phys_addr_t kLowLimit = ~(phys_addr_t)0;
constexpr phys_addr_t kDefaultAlign = 128;

void __init managed_pages_reset()
{
	if (managed_pages_reset_done)
		return;
	for_each_zone_do([](struct zone *zone) { zone->managed_pages = 0; });
	managed_pages_reset_done = true;
}

// Releases the whole pages of [start, end) in the largest naturally aligned
// blocks that fit; how many pages.
unsigned long __init free_range_release(phys_addr_t start, phys_addr_t end)
{
	unsigned long start_pfn = PFN_UP(start);
	unsigned long end_pfn = min(PFN_DOWN(end), max_low_pfn);
	if (start_pfn >= end_pfn)
		return 0;
	unsigned long count = end_pfn - start_pfn;
	while (start_pfn < end_pfn) {
		unsigned int order = start_pfn ? min((unsigned int)__builtin_ctzl(start_pfn), MAX_ORDER - 1u)
		                               : MAX_ORDER - 1u;
		while (start_pfn + (1UL << order) > end_pfn)
			order--;
		boot_page_free(pfn_to_page(start_pfn), start_pfn, order);
		start_pfn += 1UL << order;
	}
	return count;
}

unsigned long present_pages_total()
{
	unsigned long total = 0;
	for_each_online_pgdat_do([&](pg_data_t *pgdat) { total += pgdat->node_present_pages; });
	return total;
}

unsigned long span(const char *start, const char *end)
{
	return end > start ? (unsigned long)(end - start) : 0;
}

// Bytes of [a, b) that also lie in [c, d).
unsigned long overlap(const char *a, const char *b, const char *c, const char *d)
{
	const char *lo = a > c ? a : c;
	const char *hi = b < d ? b : d;
	return span(lo, hi);
}

// The slab allocator serves boot allocations that come too late.
bool __init late_for_boot_memory()
{
	return WARN_ON_ONCE(slab_ready());
}

[[noreturn]] void __init boot_allocation_failed(unsigned long size)
{
	pr_alert("bootmem alloc of %lu bytes failed!\n", size);
	panic("Out of memory");
}

void *__init alloc_any_node(unsigned long size, unsigned long align, unsigned long goal,
                            phys_addr_t limit)
{
	if (late_for_boot_memory())
		return kzalloc(size, GFP_NOWAIT);
	for (;;) {
		if (void *ptr = bootmem_alloc_core(NUMA_NO_NODE, size, align, goal, limit))
			return ptr;
		if (!goal)
			return nullptr;
		goal = 0;
	}
}

void *__init alloc_on_node(pg_data_t *pgdat, unsigned long size, unsigned long align,
                           unsigned long goal, phys_addr_t limit)
{
	for (;;) {
		if (void *ptr = bootmem_alloc_core(pgdat->node_id, size, align, goal, limit))
			return ptr;
		if (void *ptr = bootmem_alloc_core(NUMA_NO_NODE, size, align, goal, limit))
			return ptr;
		if (!goal)
			return nullptr;
		goal = 0;
	}
}

void *__init alloc_on_node_or_die(pg_data_t *pgdat, unsigned long size, unsigned long align,
                                  unsigned long goal, phys_addr_t limit)
{
	if (late_for_boot_memory())
		return kzalloc_node(size, GFP_NOWAIT, pgdat->node_id);
	if (void *ptr = alloc_on_node(pgdat, size, align, goal, limit))
		return ptr;
	boot_allocation_failed(size);
}

} // namespace

extern "C" {

// ---- Hand-over ----

void boot_page_free(struct page *page, unsigned long pfn, unsigned int order)
{
	unsigned long nr_pages = 1UL << order;
	for (unsigned long i = 0; i < nr_pages; i++) {
		__ClearPageReserved(&page[i]);
		set_page_count(&page[i], 0);
	}
	page_zone(page)->managed_pages += nr_pages;
	set_page_count(page, 1);
	__free_pages(page, order);
}

unsigned long __init bootmem_release_all(void)
{
	managed_pages_reset();
	memblock_unflag_hotplug(0, ~(phys_addr_t)0);

	u64 i;
	phys_addr_t start, end;
	for_each_memblock_reserved(i, &start, &end)
		boot_mem_reserve_range(start, end + 1);

	unsigned long pages = 0;
	for_each_memblock_free_range(i, NUMA_NO_NODE, MEMBLOCK_NONE, &start, &end, nullptr)
		pages += free_range_release(start, end);

	totalram_pages += pages;
	return pages;
}

unsigned long free_reserved_area(void *start, void *end, int poison, const char *name)
{
	unsigned long first = ALIGN((unsigned long)start, PAGE_SIZE);
	unsigned long last = (unsigned long)end & PAGE_MASK;
	unsigned long pages = 0;
	for (unsigned long pos = first; pos < last; pos += PAGE_SIZE, pages++) {
		struct page *page = virt_to_page((void *)pos);
		// Written through the linear map: the address given may be a
		// read-only alias of the same page.
		if (poison >= 0 && poison < 256)
			memset(page_address(page), poison, PAGE_SIZE);
		ClearPageReserved(page);
		set_page_count(page, 1);
		__free_pages(page, 0);
		adjust_managed_page_count(page, 1);
	}
	if (name)
		pr_info("Freeing %s memory: %ldK\n", name, (long)(pages << (PAGE_SHIFT - 10)));
	return pages;
}

void __init bootmem_free_late(phys_addr_t addr, phys_addr_t size)
{
	kmemleak_free_part_phys(addr, size);
	for (unsigned long pfn = PFN_UP(addr); pfn < PFN_DOWN(addr + size); pfn++) {
		boot_page_free(pfn_to_page(pfn), pfn, 0);
		totalram_pages++;
	}
}

void __init mem_boot_report(const char *extra)
{
	unsigned long physpages = present_pages_total();
	unsigned long code = span(_stext, _etext);
	unsigned long rodata = span(__start_rodata, __end_rodata);
	unsigned long init = span(__init_begin, __init_end);
	// The init data sits at the start of the data range: counted once, as
	// init.
	unsigned long rwdata = span(_sdata, _edata) - overlap(_sdata, _edata, __init_begin, __init_end);
	unsigned long bss = span(__bss_start, __bss_stop);
	unsigned long free = global_zone_counter_read(NR_FREE_PAGES);
	unsigned long kib = PAGE_SIZE / 1024;

	pr_info("Memory: %luK/%luK available (%luK kernel code, %luK rwdata, %luK rodata, %luK init, "
	        "%luK bss, %luK reserved, %luK cma-reserved%s%s)\n",
	        free * kib, physpages * kib, code >> 10, rwdata >> 10, rodata >> 10, init >> 10,
	        bss >> 10, (physpages - totalram_pages) * kib, 0UL, extra ? ", " : "",
	        extra ? extra : "");
}

// ---- Boot allocation ----

void *__init bootmem_alloc_core(int nid, phys_addr_t size, phys_addr_t align, phys_addr_t goal,
                                phys_addr_t limit)
{
	unsigned long flags = memblock_has_mirror ? MEMBLOCK_MIRROR : MEMBLOCK_NONE;
	limit = min(limit, memblock_get_limit());
	if (!align)
		align = kDefaultAlign;

	phys_addr_t addr = memblock_find_free_node(size, align, goal, limit, nid, flags);
	if (!addr && (flags & MEMBLOCK_MIRROR)) {
		pr_warn("Could not allocate %pap bytes of mirrored memory\n", &size);
		addr = memblock_find_free_node(size, align, goal, limit, nid, MEMBLOCK_NONE);
	}
	if (!addr || memblock_reserve(addr, size))
		return nullptr;
	void *ptr = __va(addr);
	memset(ptr, 0, size);
	// Never reported as a leak: boot blocks are referenced from anywhere.
	kmemleak_alloc(ptr, size, 0, 0);
	return ptr;
}

void *__init bootmem_alloc_nopanic(unsigned long size, unsigned long align, unsigned long goal)
{
	return alloc_any_node(size, align, goal, kAccessibleLimit);
}

void *__init bootmem_alloc(unsigned long size, unsigned long align, unsigned long goal)
{
	if (void *ptr = alloc_any_node(size, align, goal, kAccessibleLimit))
		return ptr;
	boot_allocation_failed(size);
}

void *__init bootmem_alloc_low(unsigned long size, unsigned long align, unsigned long goal)
{
	if (void *ptr = alloc_any_node(size, align, goal, kLowLimit))
		return ptr;
	boot_allocation_failed(size);
}

void *__init bootmem_alloc_low_nopanic(unsigned long size, unsigned long align, unsigned long goal)
{
	return alloc_any_node(size, align, goal, kLowLimit);
}

void *__init bootmem_alloc_node_nopanic(pg_data_t *pgdat, unsigned long size, unsigned long align,
                                        unsigned long goal)
{
	if (late_for_boot_memory())
		return kzalloc_node(size, GFP_NOWAIT, pgdat->node_id);
	return alloc_on_node(pgdat, size, align, goal, kAccessibleLimit);
}

void *__init bootmem_alloc_node(pg_data_t *pgdat, unsigned long size, unsigned long align,
                                unsigned long goal)
{
	return alloc_on_node_or_die(pgdat, size, align, goal, kAccessibleLimit);
}

void *__init bootmem_alloc_low_node(pg_data_t *pgdat, unsigned long size, unsigned long align,
                                    unsigned long goal)
{
	return alloc_on_node_or_die(pgdat, size, align, goal, kLowLimit);
}

void __init bootmem_free(phys_addr_t addr, phys_addr_t size)
{
	memblock_free(addr, size);
}

void __init bootmem_free_node(pg_data_t *pgdat, phys_addr_t addr, phys_addr_t size)
{
	memblock_free(addr, size);
}

} // extern "C"
