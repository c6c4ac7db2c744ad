// Returning pages to the buddy free lists: the checks and clean-up of the
// freed pages, the merging of a block with its free buddy into ever larger
// blocks, the choice of list end, and the entry points that release pages
// by descriptor or by address.
#include <zorva/irqflags.h>
#include <zorva/spinlock.h>
#include <zorva/lockdep.h>
#include <zorva/mm.h>
#include <zorva/page_frag.h>
#include "page_alloc_internal.h"

namespace {

// Whether buddy is the head of a free block of this order in page's zone.
// The zone and node are compared last: the buddy test fails first for the
// common case of a buddy in use.
inline bool page_is_buddy(const struct page *page, const struct page *buddy, unsigned int order)
{
	if (!PageBuddy(buddy) || buddy_order(buddy) != order)
		return false;
	return page_zone_key(page) == page_zone_key(buddy);
}

// Tests one page of a freed block; a bad page is reported.
inline bool page_free_check(struct page *page)
{
	if (page_free_ok(page))
		return true;
	page_free_bad(page);
	return false;
}

} // namespace

extern "C" {

bool page_free_prepare(struct page *page, unsigned int order, bool check_head)
{
	int bad = 0;

	trace_mm_page_free(page, order);
	if (order) {
		bool compound = PageCompound(page);
		if (compound)
			__ClearPageFlag(&page[1], PG_double_map);
		for (unsigned long i = 1; i < (1UL << order); i++) {
			if (compound) {
				page[i].mapping = nullptr;
				page[i].compound_head = 0;
			}
			if (!page_free_check(&page[i])) {
				bad++;
				continue;
			}
			page[i].flags &= ~PAGE_FLAGS_CHECK_AT_PREP;
		}
	}
	// Anonymous and movable owners keep flag bits in the mapping word.
	if ((unsigned long)page->mapping & 3)
		page->mapping = nullptr;
	if (memcg_kmem_enabled() && atomic_read(&page->_mapcount) == PAGE_KMEMCG_MAPCOUNT_VALUE)
		memcg_kmem_uncharge(page, order);
	if (check_head && !page_free_check(page))
		bad++;
	// A block with a bad page is abandoned whole: none of it is used again.
	if (bad)
		return false;

	page_cpupid_reset_last(page);
	page->flags &= ~PAGE_FLAGS_CHECK_AT_PREP;
	debug_check_no_locks_freed(page_address(page), PAGE_SIZE << order);
	debug_objects_check_free_range(page_address(page), PAGE_SIZE << order);
	return true;
}

void buddy_merge_insert(struct page *page, unsigned long pfn, struct zone *zone, unsigned int order,
                        int migratetype)
{
	unsigned long buddy_pfn = 0;
	bool buddy_valid = false;

	if (!is_migrate_isolate(migratetype))
		__mod_zone_page_state(zone, NR_FREE_PAGES, 1L << order);

	// A block never outgrows its page block (the largest order is the
	// page-block order), so no isolation test is needed while merging.
	while (order < MAX_ORDER - 1) {
		buddy_pfn = pfn ^ (1UL << order);
		buddy_valid = pfn_valid(buddy_pfn);
		if (!buddy_valid)
			break;
		struct page *buddy = pfn_to_page(buddy_pfn);
		if (!page_is_buddy(page, buddy, order))
			break;
		buddy_list_del(zone, buddy, order);
		pfn &= buddy_pfn;
		order++;
	}

	struct page *head = pfn_to_page(pfn);
	buddy_marks_set(head, order);

	// When the next-higher buddy is already free, this block will likely
	// merge with it soon: keep it at the tail so it is not handed out first.
	bool tail = false;
	if (order < MAX_ORDER - 2 && buddy_valid) {
		unsigned long combined_pfn = buddy_pfn & pfn;
		unsigned long higher_pfn = combined_pfn ^ (1UL << (order + 1));
		if (pfn_valid(higher_pfn))
			tail = page_is_buddy(head, pfn_to_page(higher_pfn), order + 1);
	}
	buddy_list_add(zone, head, order, migratetype, tail);
}

void zone_free_block(struct zone *zone, struct page *page, unsigned long pfn, unsigned int order,
                     int migratetype)
{
	spin_lock(&zone->lock);
	// The caller read the type without the lock: while blocks are being
	// isolated, only the type read under the lock is reliable.
	if (zone->isolated_blocks || is_migrate_isolate(migratetype))
		migratetype = get_pfnblock_migratetype(page, pfn);
	buddy_merge_insert(page, pfn, zone, order, migratetype);
	spin_unlock(&zone->lock);
}

void pages_free_block(struct page *page, unsigned int order)
{
	if (!page_free_prepare(page, order, true))
		return;
	unsigned long pfn = page_to_pfn(page);
	int migratetype = get_pfnblock_migratetype(page, pfn);
	unsigned long flags;
	local_irq_save(flags);
	__count_vm_events(PGFREE, 1L << order);
	zone_free_block(page_zone(page), page, pfn, order, migratetype);
	local_irq_restore(flags);
}

void __free_pages(struct page *page, unsigned int order)
{
	if (!put_page_testzero(page))
		return;
	if (order == 0)
		pcp_free_page(page, false);
	else
		pages_free_block(page, order);
}

void free_pages(unsigned long addr, unsigned int order)
{
	if (addr)
		__free_pages(virt_to_page((const void *)addr), order);
}

void free_compound_block(struct page *page)
{
	pages_free_block(page, compound_order(page));
}

void page_frag_free(void *addr)
{
	struct page *page = compound_head(virt_to_page(addr));
	if (put_page_testzero(page))
		pages_free_block(page, compound_order(page));
}

}
