// Taking blocks off the buddy free lists: smallest first on the request's
// own migrate type, then from another type's lists with the stealing rules
// that keep page blocks of one type together; the high-atomic reserve and
// its release; and the isolation of one free block for a caller that takes
// its pages over.
#include <zorva/irqflags.h>
#include <zorva/spinlock.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include "page_alloc_internal.h"

namespace {

// Which other types a request may take from, in order of preference.
// Indexed by the requested type: Unmovable, Movable, Reclaimable.
constexpr int kFallbacks[MIGRATE_PCPTYPES][2] = {
	{MIGRATE_RECLAIMABLE, MIGRATE_MOVABLE},
	{MIGRATE_RECLAIMABLE, MIGRATE_UNMOVABLE},
	{MIGRATE_UNMOVABLE, MIGRATE_MOVABLE},
};

// Half a page block: a fallback block at least this large is worth taking
// the whole page block over.
constexpr unsigned int kStealOrder = pageblock_order / 2;

// Splits a block of order high taken off the lists down to order low: each
// upper half becomes a free block on the type's list.
void buddy_split(struct zone *zone, struct page *page, unsigned int low, unsigned int high, int type)
	__must_hold(&zone->lock)
{
	unsigned long size = 1UL << high;
	while (high > low) {
		high--;
		size >>= 1;
		buddy_marks_set(&page[size], high);
		buddy_list_add(zone, &page[size], high, type, false);
	}
}

// Moves the free blocks among the frames [start, end] to the type's lists;
// counts the other pages that could be migrated away.
int free_blocks_move(struct zone *zone, struct page *start, struct page *end, int type,
                     int *movable_count)
	__must_hold(&zone->lock)
{
	int moved = 0;
	if (movable_count)
		*movable_count = 0;
	for (struct page *page = start; page <= end;) {
		if (!pfn_valid(page_to_pfn(page))) {
			page++;
			continue;
		}
		if (!PageBuddy(page)) {
			if (movable_count) {
				struct page *head = compound_head(page);
				bool movable_owner = ((unsigned long)page->mapping & 3) == 2;
				if (PageLRU(head) || movable_owner)
					(*movable_count)++;
			}
			page++;
			continue;
		}
		unsigned int order = buddy_order(page);
		buddy_list_move(zone, page, order, type);
		page += 1UL << order;
		moved += 1 << order;
	}
	return moved;
}

// Every page block covered by a free block of order >= pageblock_order.
void pageblock_range_type_set(struct page *page, unsigned int order, int type)
{
	unsigned long blocks = 1UL << (order - pageblock_order);
	for (; blocks; blocks--, page += pageblock_nr_pages)
		pageblock_type_set(page, type);
}

// Takes over the page block of a fallback block (or only the block itself)
// for start_type.
void fallback_steal(struct zone *zone, struct page *page, int start_type, bool whole_block)
	__must_hold(&zone->lock)
{
	int old_type = get_pageblock_migratetype(page);
	unsigned int order = buddy_order(page);

	// A reserved block is never taken over; only this free block moves.
	if (is_migrate_highatomic(old_type))
		goto single;
	if (order >= pageblock_order) {
		pageblock_range_type_set(page, order, start_type);
		goto single;
	}
	if (!whole_block)
		goto single;
	{
		int movable = 0;
		int free = pageblock_free_blocks_move(zone, page, start_type, &movable);
		int alike;
		if (start_type == MIGRATE_MOVABLE)
			alike = movable;
		else if (old_type == MIGRATE_MOVABLE)
			alike = (int)pageblock_nr_pages - (free + movable);
		else
			alike = 0;
		// Nothing moved: the page block reaches past the end of the zone.
		if (!free)
			goto single;
		if (free + alike >= (int)(pageblock_nr_pages / 2) || mobility_grouping_off)
			pageblock_type_set(page, start_type);
		return;
	}
single:
	buddy_list_move(zone, page, order, start_type);
}

// Moves a block of another type onto the request's lists, taking its page
// block over when the rules allow; false when no other type has a block.
bool buddy_take_fallback(struct zone *zone, unsigned int order, int type) __must_hold(&zone->lock)
{
	int o;
	int fallback;
	bool can_steal;

	// Largest first: taking a large block over keeps the types apart.
	for (o = MAX_ORDER - 1; o >= (int)order; o--) {
		fallback = fallback_type_find(&zone->free_area[o], o, type, false, &can_steal);
		if (fallback == -1)
			continue;
		// A movable request that cannot take the block over would only
		// fragment it: it takes the smallest block that fits instead.
		if (!can_steal && type == MIGRATE_MOVABLE && o > (int)order)
			goto smallest;
		goto steal;
	}
	return false;

smallest:
	for (o = order; o < MAX_ORDER; o++) {
		fallback = fallback_type_find(&zone->free_area[o], o, type, false, &can_steal);
		if (fallback != -1)
			break;
	}
	if (o == MAX_ORDER)
		return false;

steal:
	struct page *page = list_first_entry(&zone->free_area[o].free_list[fallback], struct page, lru);
	fallback_steal(zone, page, type, can_steal);
	trace_mm_page_alloc_extfrag(page, order, o, type, fallback);
	return true;
}

} // namespace

extern "C" {

void pageblock_type_set(struct page *page, int migratetype)
{
	// The page-block word store itself files per-CPU types as Unmovable
	// while mobility grouping is off.
	set_pfnblock_migratetype(page, page_to_pfn(page), migratetype);
}

struct page *buddy_take_smallest(struct zone *zone, unsigned int order, int migratetype)
{
	for (unsigned int o = order; o < MAX_ORDER; o++) {
		struct page *page = list_first_entry_or_null(&zone->free_area[o].free_list[migratetype],
		                                             struct page, lru);
		if (!page)
			continue;
		buddy_list_del(zone, page, o);
		buddy_split(zone, page, order, o, migratetype);
		page->index = (unsigned long)migratetype;
		return page;
	}
	return nullptr;
}

struct page *buddy_take(struct zone *zone, unsigned int order, int migratetype)
{
	struct page *page;
	// The fallback only moves a block onto this type's lists; the smallest-
	// first search then finds it there.
	do {
		page = buddy_take_smallest(zone, order, migratetype);
	} while (!page && buddy_take_fallback(zone, order, migratetype));
	trace_mm_page_alloc_zone_locked(page, order, migratetype);
	return page;
}

int fallback_type_find(struct free_area *area, unsigned int order, int migratetype,
                       bool only_stealable, bool *can_steal)
{
	*can_steal = false;
	if (area->nr_free == 0 || migratetype >= MIGRATE_PCPTYPES)
		return -1;
	for (int fallback : kFallbacks[migratetype]) {
		if (free_area_empty(area, fallback))
			continue;
		*can_steal = order >= kStealOrder || migratetype == MIGRATE_UNMOVABLE ||
		             migratetype == MIGRATE_RECLAIMABLE || mobility_grouping_off;
		if (only_stealable && !*can_steal)
			continue;
		return fallback;
	}
	return -1;
}

int pageblock_free_blocks_move(struct zone *zone, struct page *page, int migratetype,
                               int *movable_count)
{
	unsigned long start_pfn = page_to_pfn(page) & ~(pageblock_nr_pages - 1);
	unsigned long end_pfn = start_pfn + pageblock_nr_pages - 1;
	struct page *start = pfn_to_page(start_pfn);
	if (!zone_spans_pfn(zone, start_pfn))
		start = page;
	if (!zone_spans_pfn(zone, end_pfn))
		return 0;
	return free_blocks_move(zone, start, pfn_to_page(end_pfn), migratetype, movable_count);
}

void highatomic_block_reserve(struct page *page, struct zone *zone, unsigned int order)
{
	// At most about 1% of the zone, and at least one block.
	unsigned long limit = zone->managed_pages / 100 + pageblock_nr_pages;
	if (zone->highatomic_reserved >= limit)
		return;

	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	if (zone->highatomic_reserved < limit) {
		int type = get_pageblock_migratetype(page);
		if (!is_migrate_highatomic(type) && !is_migrate_isolate(type)) {
			zone->highatomic_reserved += pageblock_nr_pages;
			pageblock_type_set(page, MIGRATE_HIGHATOMIC);
			pageblock_free_blocks_move(zone, page, MIGRATE_HIGHATOMIC, nullptr);
		}
	}
	spin_unlock_irqrestore(&zone->lock, flags);
}

bool highatomic_blocks_release(const struct alloc_request *ctx, bool force)
{
	struct zoneref *z;
	struct zone *zone;

	for_each_zone_zonelist_nodemask(zone, z, ctx->zonelist, (enum zone_type)ctx->highest_zoneidx,
	                                ctx->nodemask) {
		// One block stays reserved unless the caller is desperate.
		if (!force && zone->highatomic_reserved <= pageblock_nr_pages)
			continue;
		unsigned long flags;
		spin_lock_irqsave(&zone->lock, flags);
		for (unsigned int order = 0; order < MAX_ORDER; order++) {
			struct page *page = list_first_entry_or_null(
				&zone->free_area[order].free_list[MIGRATE_HIGHATOMIC], struct page, lru);
			if (!page)
				continue;
			if (is_migrate_highatomic(get_pageblock_migratetype(page)))
				zone->highatomic_reserved -=
					min(pageblock_nr_pages, zone->highatomic_reserved);
			pageblock_type_set(page, ctx->migratetype);
			if (pageblock_free_blocks_move(zone, page, ctx->migratetype, nullptr)) {
				spin_unlock_irqrestore(&zone->lock, flags);
				return true;
			}
		}
		spin_unlock_irqrestore(&zone->lock, flags);
	}
	return false;
}

// The zone is the page's: the lock analysis cannot name its lock here.
__no_lock_analysis unsigned long free_block_isolate(struct page *page, unsigned int order)
{
	BUG_ON(!PageBuddy(page));
	struct zone *zone = page_zone(page);
	int type = get_pageblock_migratetype(page);

	if (!is_migrate_isolate(type)) {
		// Taking the block must not push the zone below its min watermark.
		unsigned long mark = min_wmark_pages(zone) + (1UL << order);
		if (!zone_watermark_pass(zone, 0, mark, 0, 0))
			return 0;
		__mod_zone_page_state(zone, NR_FREE_PAGES, -(1L << order));
	}
	buddy_list_del(zone, page, order);

	// A block of half a page block or more: its page blocks become Movable,
	// since whoever takes it will fill it with movable pages.
	if (order >= pageblock_order - 1) {
		struct page *end = page + (1UL << order) - 1;
		for (; page < end; page += pageblock_nr_pages) {
			int block_type = get_pageblock_migratetype(page);
			if (!is_migrate_isolate(block_type) && !is_migrate_highatomic(block_type))
				pageblock_type_set(page, MIGRATE_MOVABLE);
		}
	}
	return 1UL << order;
}

}
