// Boot-time node and zone set-up: zone bounds from the architecture's limits,
// each node's zones sized from the boot memory regions, the node and zone
// records initialised, and every page descriptor given its node, zone and
// initial counts. Afterwards every zone exists with empty free lists; the
// hand-over of boot memory fills them.
#include <zorva/memblock.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/jiffies.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <asm/memory.h>
#include "internal.h"
#include "zone_setup.h"

extern "C" {

unsigned long boot_kernel_pages;
unsigned long boot_all_pages;
unsigned long memmap_highest_pfn;
unsigned long zone_lowest_pfn[MAX_NR_ZONES] __initdata;
unsigned long zone_highest_pfn[MAX_NR_ZONES] __initdata;
unsigned long dma_reserve_pages __initdata;
struct early_pfn_cache early_pfn_cache;

} // extern "C"

namespace {

constexpr unsigned long kNoPfn = ~0UL;

// The counters every node uses until it gets per-CPU ones of its own.
DEFINE_PER_CPU(struct node_cpu_stats, boot_nodestats);

DEFINE_SPINLOCK(early_pfn_lock);

// The memblock node argument for a node number of this code (MAX_NUMNODES
// meaning every node).
int memblock_nid(int nid)
{
	return nid == MAX_NUMNODES ? NUMA_NO_NODE : nid;
}

int first_online_node()
{
	for_each_online_node(nid)
		return nid;
	return 0;
}

// The frames of zone type j on the node whose regions span [node_start,
// node_end): false when there are none.
bool __init zone_range_in_node(int nid, int j, unsigned long node_start, unsigned long node_end,
                               unsigned long *zone_start, unsigned long *zone_end)
{
	if (!node_start && !node_end)
		return false;
	unsigned long start = clamp(node_start, zone_lowest_pfn[j], zone_highest_pfn[j]);
	unsigned long end = clamp(node_end, zone_lowest_pfn[j], zone_highest_pfn[j]);

	unsigned long m = movable_start_pfn[nid];
	if (m) {
		if (j == ZONE_MOVABLE) {
			start = m;
			end = min(node_end, zone_highest_pfn[movable_zone]);
		} else if (!kernelcore_mirror && start < m && end > m) {
			end = m;
		} else if (start >= m) {
			start = end;
		}
	}
	if (end < node_start || start > node_end)
		return false;
	end = min(end, node_end);
	start = max(start, node_start);
	if (end <= start)
		return false;
	*zone_start = start;
	*zone_end = end;
	return true;
}

// With "kernelcore=mirror" and a Movable zone on the node, unmirrored memory
// belongs to Movable only and mirrored memory to Normal only: each is
// absent from the other zone.
unsigned long __init mirror_absent_pages(int nid, int j, unsigned long start, unsigned long end)
{
	if (!kernelcore_mirror || !movable_start_pfn[nid] || (j != ZONE_MOVABLE && j != ZONE_NORMAL))
		return 0;
	unsigned long absent = 0;
	const struct memblock_list *mem = &memblock.memory;
	for (unsigned long i = 0; i < mem->cnt; i++) {
		const struct memblock_area *r = &mem->regions[i];
		// Other nodes' regions are absent already.
		if (!r->size || r->nid != nid)
			continue;
		bool mirror = r->flags & MEMBLOCK_MIRROR;
		if ((j == ZONE_MOVABLE) != mirror)
			continue;
		unsigned long r_start = clamp(PFN_UP(r->base), start, end);
		unsigned long r_end = clamp(PFN_DOWN(r->base + r->size), start, end);
		if (r_end > r_start)
			absent += r_end - r_start;
	}
	return absent;
}

void __init node_totals(struct pglist_data *pgdat, unsigned long node_start, unsigned long node_end)
{
	unsigned long spanned_total = 0, present_total = 0;
	for (int j = 0; j < MAX_NR_ZONES; j++) {
		struct zone *zone = &pgdat->node_zones[j];
		unsigned long start = 0, end = 0;
		unsigned long spanned = 0, present = 0;
		if (zone_range_in_node(pgdat->node_id, j, node_start, node_end, &start, &end)) {
			unsigned long absent = pfn_range_absent_pages(pgdat->node_id, start, end) +
			                       mirror_absent_pages(pgdat->node_id, j, start, end);
			spanned = end - start;
			present = spanned - min(absent, spanned);
		}
		zone->start_pfn = spanned ? start : 0;
		zone->spanned_pages = spanned;
		zone->present_pages = present;
		spanned_total += spanned;
		present_total += present;
	}
	pgdat->node_spanned_pages = spanned_total;
	pgdat->node_present_pages = present_total;
	printk(KERN_DEBUG "On node %d totalpages: %lu\n", pgdat->node_id, present_total);
}

// Pages the descriptors of a zone take: a zone with large holes (more than
// a sixteenth of its present pages) has map backing only where memory is.
unsigned long memmap_pages(unsigned long spanned, unsigned long present)
{
	unsigned long count = spanned > present + present / 16 ? present : spanned;
	return (count * sizeof(struct page) + PAGE_SIZE - 1) / PAGE_SIZE;
}

void __init pgdat_records_init(struct pglist_data *pgdat)
{
	spin_lock_init(&pgdat->numabalancing_migrate_lock);
	pgdat->numabalancing_migrate_nr_pages = 0;
	pgdat->numabalancing_migrate_next_window = jiffies;
	spin_lock_init(&pgdat->split_queue_lock);
	INIT_LIST_HEAD(&pgdat->split_queue);
	pgdat->split_queue_len = 0;
	init_waitqueue_head(&pgdat->kswapd_wait);
	init_waitqueue_head(&pgdat->pfmemalloc_wait);
	init_waitqueue_head(&pgdat->kcompactd_wait);
	spin_lock_init(&pgdat->lru_lock);
	for (int l = 0; l < NR_LRU_LISTS; l++)
		INIT_LIST_HEAD(&pgdat->lruvec.lists[l]);
	pgdat->lruvec.pgdat = pgdat;
	pgdat->per_cpu_nodestats = &boot_nodestats;
}

// Empty free lists: the zone is not in use yet, so its lock is not taken
// (nor known to the lock analysis).
static __init __no_lock_analysis void zone_free_lists_init(struct zone *zone)
{
	for (int order = 0; order < MAX_ORDER; order++) {
		for (int t = 0; t < MIGRATE_TYPES; t++)
			INIT_LIST_HEAD(&zone->free_area[order].free_list[t]);
		zone->free_area[order].nr_free = 0;
	}
}

void __init zone_records_init(struct pglist_data *pgdat, int j)
{
	struct zone *zone = &pgdat->node_zones[j];
	unsigned long freesize = zone->present_pages;
	unsigned long memmap = memmap_pages(zone->spanned_pages, zone->present_pages);

	if (freesize >= memmap) {
		freesize -= memmap;
		if (memmap)
			printk(KERN_DEBUG "  %s zone: %lu pages used for memmap\n", zone_names[j], memmap);
	} else {
		pr_warn("  %s zone: %lu pages exceeds freesize %lu\n", zone_names[j], memmap, freesize);
	}
	if (j == 0 && freesize > dma_reserve_pages) {
		freesize -= dma_reserve_pages;
		printk(KERN_DEBUG "  %s zone: %lu pages reserved\n", zone_names[0], dma_reserve_pages);
	}
	boot_kernel_pages += freesize;
	boot_all_pages += freesize;

	// An estimate until the hand-over counts the pages actually released.
	zone->managed_pages = freesize;
	zone->node = pgdat->node_id;
	zone->name = zone_names[j];
	zone->owner_node = pgdat;
	spin_lock_init(&zone->lock);
	zone->pageset = &boot_pcp_set;
	if (populated_zone(zone))
		printk(KERN_DEBUG "  %s zone: %lu pages, LIFO batch:%u\n", zone->name,
		       zone->present_pages, (unsigned int)zone_pcp_batch(zone));
	if (!zone->spanned_pages)
		return;

	pgdat->nr_zones = j + 1;
	mminit_dprintk(MMINIT_TRACE, "memmap_init", "Initialising map node %d zone %lu pfns %lu -> %lu\n",
	               pgdat->node_id, (unsigned long)j, zone->start_pfn,
	               zone->start_pfn + zone->spanned_pages);
	zone_free_lists_init(zone);
	zone->initialized = 1;
	zone_memmap_init(zone->spanned_pages, pgdat->node_id, (unsigned long)j, zone->start_pfn, true);
}

// With "kernelcore=mirror", the end of the mirrored region holding pfn
// (its frames were initialised as Normal), or 0.
unsigned long mirrored_region_end(unsigned long pfn)
{
	const struct memblock_list *mem = &memblock.memory;
	for (unsigned long i = 0; i < mem->cnt; i++) {
		const struct memblock_area *r = &mem->regions[i];
		unsigned long end = PFN_DOWN(r->base + r->size);
		if (pfn >= end)
			continue;
		if (pfn >= PFN_UP(r->base) && (r->flags & MEMBLOCK_MIRROR))
			return end;
		return 0;
	}
	return 0;
}

void page_descriptor_init(struct page *page, unsigned long zone, int nid)
{
	set_page_links(page, (enum zone_type)zone, nid);
	set_page_count(page, 1);
	page_mapcount_reset(page);
	page_cpupid_reset_last(page);
	INIT_LIST_HEAD(&page->lru);
}

// Whether the page block [start, end) lies wholly in zone with valid frames
// at both ends.
bool pageblock_in_zone(unsigned long start, unsigned long end, struct zone *zone)
{
	unsigned long last = end - 1;
	if (!pfn_valid(start) || !pfn_valid(last))
		return false;
	struct page *first = pfn_to_page(start);
	if (page_zone(first) != zone)
		return false;
	return page_zone_key(first) == page_zone_key(pfn_to_page(last));
}

void zone_mark_contiguous(struct zone *zone)
{
	unsigned long end = zone_end_pfn(zone);
	for (unsigned long start = zone->start_pfn; start < end;) {
		unsigned long block_end = min(ALIGN(start + 1, pageblock_nr_pages), end);
		if (!pageblock_in_zone(start, block_end, zone))
			return;
		start = block_end;
	}
	zone->contiguous = true;
}

} // namespace

extern "C" {

void __init dma_reserve_set(unsigned long pages)
{
	dma_reserve_pages = pages;
}

void node_pfn_range(int nid, unsigned long *start_pfn, unsigned long *end_pfn)
{
	int i;
	unsigned long start, end;
	*start_pfn = kNoPfn;
	*end_pfn = 0;
	for_each_memblock_pfn_range(i, memblock_nid(nid), &start, &end, nullptr) {
		*start_pfn = min(*start_pfn, start);
		*end_pfn = max(*end_pfn, end);
	}
	if (*start_pfn == kNoPfn)
		*start_pfn = 0;
}

unsigned long pfn_range_absent_pages(int nid, unsigned long start_pfn, unsigned long end_pfn)
{
	if (end_pfn <= start_pfn)
		return 0;
	unsigned long absent = end_pfn - start_pfn;
	int i;
	unsigned long start, end;
	for_each_memblock_pfn_range(i, memblock_nid(nid), &start, &end, nullptr) {
		start = clamp(start, start_pfn, end_pfn);
		end = clamp(end, start_pfn, end_pfn);
		absent -= end - start;
	}
	return absent;
}

unsigned long node_min_pfn(int nid)
{
	unsigned long min_pfn = kNoPfn;
	int i;
	unsigned long start;
	for_each_memblock_pfn_range(i, memblock_nid(nid), &start, nullptr, nullptr)
		min_pfn = min(min_pfn, start);
	if (min_pfn == kNoPfn) {
		pr_warn("Could not find start_pfn for node %d\n", nid);
		return 0;
	}
	return min_pfn;
}

unsigned long node_boundary_alignment(void)
{
	unsigned long accumulated = 0, last_end = 0;
	int last_nid = -1;
	int i, nid;
	unsigned long start, end;
	for_each_memblock_pfn_range(i, NUMA_NO_NODE, &start, &end, &nid) {
		if (start && last_nid >= 0 && last_nid != nid) {
			// The finest mask that pins the boundary, widened while it
			// still separates this node from the previous one.
			unsigned long mask = ~((1UL << __builtin_ctzl(start)) - 1);
			while (mask && last_end <= (start & (mask << 1)))
				mask <<= 1;
			accumulated |= mask;
		}
		last_nid = nid;
		last_end = end;
	}
	return ~accumulated + 1;
}

void nr_node_ids_setup(void)
{
	unsigned long possible = node_states[N_POSSIBLE].bits[0];
	nr_node_ids = possible ? (unsigned int)(64 - __builtin_clzl(possible)) : 1;
}

int boot_pfn_node(unsigned long pfn)
{
	spin_lock(&early_pfn_lock);
	int nid;
	if (early_pfn_cache.start <= pfn && pfn < early_pfn_cache.end) {
		nid = early_pfn_cache.nid;
	} else {
		unsigned long start, end;
		nid = memblock_pfn_node(pfn, &start, &end);
		if (nid >= 0) {
			early_pfn_cache.start = start;
			early_pfn_cache.end = end;
			early_pfn_cache.nid = nid;
		}
	}
	if (nid < 0)
		nid = first_online_node();
	spin_unlock(&early_pfn_lock);
	return nid;
}

void boot_mem_reserve_range(phys_addr_t start, phys_addr_t end)
{
	for (unsigned long pfn = PFN_DOWN(start); pfn < PFN_UP(end); pfn++) {
		if (!pfn_valid(pfn))
			continue;
		struct page *page = pfn_to_page(pfn);
		// An empty list head, so that the page does not look like a tail.
		INIT_LIST_HEAD(&page->lru);
		SetPageReserved(page);
	}
}

void zone_memmap_init(unsigned long size, int nid, unsigned long zone, unsigned long start_pfn,
                      bool early)
{
	unsigned long end_pfn = start_pfn + size;
	if (size && memmap_highest_pfn < end_pfn - 1)
		memmap_highest_pfn = end_pfn - 1;

	for (unsigned long pfn = start_pfn; pfn < end_pfn;) {
		if (early) {
			if (!pfn_valid(pfn)) {
				pfn = memblock_next_present_pfn(pfn, end_pfn);
				continue;
			}
			if (kernelcore_mirror && zone == ZONE_MOVABLE) {
				if (unsigned long mirror_end = mirrored_region_end(pfn)) {
					pfn = mirror_end;
					continue;
				}
			}
		}
		page_descriptor_init(pfn_to_page(pfn), zone, nid);
		// Page blocks start out Movable, so that long-lived kernel
		// allocations of the boot claim whole blocks of their own.
		if (!(pfn & (pageblock_nr_pages - 1))) {
			set_pfnblock_migratetype(pfn_to_page(pfn), pfn, MIGRATE_MOVABLE);
			cond_resched();
		}
		pfn++;
	}
}

void __init node_boot_setup(int nid, unsigned long node_start_pfn)
{
	struct pglist_data *pgdat = NODE_DATA(nid);
	WARN_ON(pgdat->nr_zones || pgdat->kswapd_classzone_idx);
	pgdat->node_id = nid;
	pgdat->node_start_pfn = node_start_pfn;
	pgdat->per_cpu_nodestats = nullptr;

	unsigned long start, end;
	node_pfn_range(nid, &start, &end);
	pr_info("Initmem setup node %d [mem %#018Lx-%#018Lx]\n", nid, (u64)start << PAGE_SHIFT,
	        end ? ((u64)end << PAGE_SHIFT) - 1 : 0);
	node_totals(pgdat, start, end);

	pgdat_records_init(pgdat);
	for (int j = 0; j < MAX_NR_ZONES; j++)
		zone_records_init(pgdat, j);
}

void __init zone_boot_setup_one(unsigned long *zones_size)
{
	node_boot_setup(0, PHYS_PFN((u64)memstart_addr));
}

void __init zones_boot_setup(unsigned long *max_zone_pfn)
{
	// 1. Zone bounds: each zone type starts where the one below ends.
	unsigned long start = node_min_pfn(MAX_NUMNODES);
	for (int i = 0; i < MAX_NR_ZONES; i++) {
		if (i == ZONE_MOVABLE)
			continue;
		unsigned long end = max(max_zone_pfn[i], start);
		zone_lowest_pfn[i] = start;
		zone_highest_pfn[i] = end;
		start = end;
	}

	// 2.
	movable_zone_place();

	// 3.
	pr_info("Zone ranges:\n");
	for (int i = 0; i < MAX_NR_ZONES; i++) {
		if (i == ZONE_MOVABLE)
			continue;
		if (zone_lowest_pfn[i] == zone_highest_pfn[i])
			pr_info("  %-8s empty\n", zone_names[i]);
		else
			pr_info("  %-8s [mem %#018Lx-%#018Lx]\n", zone_names[i],
			        (u64)zone_lowest_pfn[i] << PAGE_SHIFT,
			        ((u64)zone_highest_pfn[i] << PAGE_SHIFT) - 1);
	}
	pr_info("Movable zone start for each node\n");
	for (int nid = 0; nid < MAX_NUMNODES; nid++)
		if (movable_start_pfn[nid])
			pr_info("  Node %d: %#018Lx\n", nid, (u64)movable_start_pfn[nid] << PAGE_SHIFT);
	pr_info("Early memory node ranges\n");
	int i, nid;
	unsigned long r_start, r_end;
	for_each_memblock_pfn_range(i, NUMA_NO_NODE, &r_start, &r_end, &nid)
		pr_info("  node %3d: [mem %#018Lx-%#018Lx]\n", nid, (u64)r_start << PAGE_SHIFT,
		        ((u64)r_end << PAGE_SHIFT) - 1);

	// 4.
	pageflags_layout_report();
	nr_node_ids_setup();

	// 5.
	for_each_online_node(n) {
		struct pglist_data *pgdat = NODE_DATA(n);
		node_boot_setup(n, node_min_pfn(n));
		if (pgdat->node_present_pages)
			node_set_state(n, N_MEMORY);
		if (populated_zone(&pgdat->node_zones[ZONE_DMA]) ||
		    populated_zone(&pgdat->node_zones[ZONE_NORMAL]))
			node_set_state(n, N_NORMAL_MEMORY);
	}
}

void zones_mark_contiguous(void)
{
	for_each_online_node(nid) {
		struct pglist_data *pgdat = NODE_DATA(nid);
		for (int j = 0; j < MAX_NR_ZONES; j++)
			if (populated_zone(&pgdat->node_zones[j]))
				zone_mark_contiguous(&pgdat->node_zones[j]);
	}
}

} // extern "C"

extern "C" void page_alloc_late_setup(void)
{
	zones_mark_contiguous();
}
