// Page-block isolation: the blocks of a range get the migrate type Isolate,
// so that their free pages stay on the Isolate lists and are never handed
// out while the range is being emptied, and get their type back afterwards.
#include <zorva/mm.h>
#include <zorva/spinlock.h>
#include <zorva/topology.h>
#include <zorva/errno.h>
#include "page_alloc_internal.h"

namespace {

// The first frame of the block at pfn that has a page descriptor, or null.
struct page *block_first_valid_page(unsigned long pfn, unsigned long nr_pages)
{
	for (unsigned long i = 0; i < nr_pages; i++)
		if (pfn_valid(pfn + i))
			return pfn_to_page(pfn + i);
	return nullptr;
}

int block_isolate(struct page *page, bool skip_hwpoisoned)
{
	struct zone *zone = page_zone(page);
	int ret = -EBUSY;
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	// A block someone else isolated stays theirs: counting it twice would
	// leave isolated_blocks wrong and our undo would end their isolation.
	if (!is_migrate_isolate(get_pageblock_migratetype(page)) &&
	    !pageblock_has_unmovable(zone, page, 0, skip_hwpoisoned)) {
		pageblock_type_set(page, MIGRATE_ISOLATE);
		zone->isolated_blocks++;
		int moved = pageblock_free_blocks_move(zone, page, MIGRATE_ISOLATE, nullptr);
		__mod_zone_page_state(zone, NR_FREE_PAGES, -moved);
		ret = 0;
	}
	spin_unlock_irqrestore(&zone->lock, flags);
	// Pages parked on per-CPU lists reach the Isolate lists.
	if (!ret)
		pcp_drain_all_cpus(zone);
	return ret;
}

void block_restore(struct page *page, int migratetype)
{
	struct zone *zone = page_zone(page);
	struct page *whole = nullptr;
	unsigned int order = 0;
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	if (!is_migrate_isolate(get_pageblock_migratetype(page)))
		goto out;
	// A free block of a whole page block could not merge with its buddy
	// block while isolated: taking it and freeing it again lets it merge.
	if (PageBuddy(page)) {
		order = buddy_order(page);
		if (order >= pageblock_order) {
			unsigned long pfn = page_to_pfn(page);
			unsigned long buddy_pfn = pfn ^ (1UL << order);
			if (pfn_valid(buddy_pfn) &&
			    !is_migrate_isolate(get_pageblock_migratetype(pfn_to_page(buddy_pfn)))) {
				free_block_isolate(page, order);
				whole = page;
			}
		}
	}
	if (!whole) {
		int moved = pageblock_free_blocks_move(zone, page, migratetype, nullptr);
		__mod_zone_page_state(zone, NR_FREE_PAGES, moved);
	}
	pageblock_type_set(page, migratetype);
	zone->isolated_blocks--;
out:
	spin_unlock_irqrestore(&zone->lock, flags);
	if (whole) {
		pages_alloc_post(whole);
		__free_pages(whole, order);
	}
}

// Walks [pfn, end) over free blocks (and poisoned pages when allowed); the
// frame where the walk stopped.
unsigned long isolated_range_walk(unsigned long pfn, unsigned long end, bool skip_hwpoisoned)
{
	while (pfn < end) {
		if (!pfn_valid(pfn)) {
			pfn++;
			continue;
		}
		struct page *page = pfn_to_page(pfn);
		if (PageBuddy(page))
			pfn += 1UL << buddy_order(page);
		else if (skip_hwpoisoned && PageHWPoison(page))
			pfn++;
		else
			break;
	}
	return pfn;
}

} // namespace

extern "C" {

int page_range_isolate(unsigned long start, unsigned long end, int migratetype, bool skip_hwpoisoned)
{
	unsigned long pfn;
	for (pfn = start; pfn < end; pfn += pageblock_nr_pages) {
		struct page *page = block_first_valid_page(pfn, pageblock_nr_pages);
		if (page && block_isolate(page, skip_hwpoisoned))
			goto undo;
	}
	return 0;

undo:
	for (unsigned long done = start; done < pfn; done += pageblock_nr_pages) {
		struct page *page = block_first_valid_page(done, pageblock_nr_pages);
		if (page)
			block_restore(page, migratetype);
	}
	return -EBUSY;
}

int page_range_unisolate(unsigned long start, unsigned long end, int migratetype)
{
	for (unsigned long pfn = start; pfn < end; pfn += pageblock_nr_pages) {
		struct page *page = block_first_valid_page(pfn, pageblock_nr_pages);
		if (page && is_migrate_isolate(get_pageblock_migratetype(page)))
			block_restore(page, migratetype);
	}
	return 0;
}

int page_range_test_isolated(unsigned long start, unsigned long end, bool skip_hwpoisoned)
{
	unsigned long pfn;
	for (pfn = start; pfn < end; pfn += pageblock_nr_pages) {
		struct page *page = block_first_valid_page(pfn, pageblock_nr_pages);
		if (page && !is_migrate_isolate(get_pageblock_migratetype(page)))
			break;
	}
	struct page *first = block_first_valid_page(start, end - start);
	if (pfn < end || !first)
		return -EBUSY;

	struct zone *zone = page_zone(first);
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	pfn = isolated_range_walk(start, end, skip_hwpoisoned);
	spin_unlock_irqrestore(&zone->lock, flags);
	trace_test_pages_isolated(start, end, pfn);
	return pfn < end ? -EBUSY : 0;
}

struct page *isolate_target_alloc(struct page *page, unsigned long private_word, int **result)
{
	(void)private_word;
	(void)result;
	if (PageHuge(page)) {
		struct page *head = compound_head(page);
		return hugetlb_alloc_page_nodemask(hstate_of_page(PAGE_SIZE << compound_order(head)),
		                                   numa_node_id(), &node_states[N_MEMORY]);
	}
	gfp_t gfp = GFP_USER | __GFP_MOVABLE | __GFP_RETRY_MAYFAIL;
	if (page_zonenum(page) == ZONE_MOVABLE)
		gfp |= __GFP_HIGHMEM;
	return __alloc_pages_nodemask(gfp, 0, numa_node_id(), &node_states[N_MEMORY]);
}

}
