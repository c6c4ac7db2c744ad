// Questions about the buddy free lists from outside the allocator: whether
// a page lies in a free block, and the free frames of a zone for the
// hibernation image.
#include <zorva/mm.h>
#include <zorva/spinlock.h>
#include <zorva/suspend.h>
#include <zorva/nmi.h>
#include "internal.h"

namespace {

// Frames visited between two touches of the soft-lockup watchdog.
constexpr unsigned long kWatchdogFrames = 131072;

} // namespace

extern "C" {

bool page_in_free_block(struct page *page)
{
	struct zone *zone = page_zone(page);
	unsigned long pfn = page_to_pfn(page);
	bool found = false;
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		struct page *head = page - (pfn & ((1UL << order) - 1));
		if (PageBuddy(head) && page_private(head) >= order) {
			found = true;
			break;
		}
	}
	spin_unlock_irqrestore(&zone->lock, flags);
	return found;
}

void zone_mark_free_pages_for_snapshot(struct zone *zone)
{
	if (!zone->spanned_pages)
		return;
	unsigned long countdown = kWatchdogFrames;
	auto visit = [&countdown] {
		if (!--countdown) {
			touch_softlockup_watchdog();
			countdown = kWatchdogFrames;
		}
	};

	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	// First every frame of the zone is taken as used...
	for (unsigned long pfn = zone->start_pfn; pfn < zone_end_pfn(zone); pfn++) {
		if (!pfn_valid(pfn))
			continue;
		struct page *page = pfn_to_page(pfn);
		visit();
		if (page_zone(page) != zone)
			continue;
		if (!swsusp_page_is_forbidden(page))
			swsusp_unset_page_free(page);
	}
	// ...then the frames of every free block are marked free.
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		for (int type = 0; type < MIGRATE_TYPES; type++) {
			struct page *page;
			list_for_each_entry(page, &zone->free_area[order].free_list[type], lru) {
				unsigned long pfn = page_to_pfn(page);
				for (unsigned long i = 0; i < (1UL << order); i++) {
					visit();
					swsusp_set_page_free(pfn_to_page(pfn + i));
				}
			}
		}
	}
	spin_unlock_irqrestore(&zone->lock, flags);
}

}
