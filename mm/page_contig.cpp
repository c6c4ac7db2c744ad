// Contiguous ranges of page frames claimed in place: the page blocks of the
// range are isolated so that nothing else allocates from them, the used
// pages are migrated away and the then free pages taken off the free lists.
#include <zorva/mm.h>
#include <zorva/sched.h>
#include <zorva/printk.h>
#include <zorva/ratelimit.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/list.h>
#include "internal.h"

namespace {

// Isolation works on whole page blocks and whole largest buddy blocks.
constexpr unsigned long kIsolationPages = 1UL << max(MAX_ORDER - 1, pageblock_order);
constexpr int kMigrateTries = 5;

// "PFNs busy" reports: ten per five seconds.
DEFINE_RATELIMIT_STATE(busy_ratelimit, 500, 10);

unsigned long isolation_start(unsigned long pfn) { return pfn & ~(kIsolationPages - 1); }
unsigned long isolation_end(unsigned long pfn) { return ALIGN(pfn, kIsolationPages); }

// Migrates the used pages of [start, end) away: 0, or -EINTR, -EBUSY (pages
// that stayed busy through five attempts) or a migration error.
int contig_range_migrate(struct compact_job *job, unsigned long start, unsigned long end)
{
	unsigned long pfn = start;
	int tries = 0;
	int ret = 0;

	migrate_prep_all();
	while (pfn < end || !list_empty(&job->migrate_list)) {
		if (fatal_signal_pending(current)) {
			ret = -EINTR;
			break;
		}
		if (list_empty(&job->migrate_list)) {
			job->migrate_count = 0;
			pfn = compaction_isolate_migrate_range(job, pfn, end);
			if (!pfn) {
				ret = -EINTR;
				break;
			}
			tries = 0;
		} else if (++tries == kMigrateTries) {
			ret = ret < 0 ? ret : -EBUSY;
			break;
		}
		job->migrate_count -= reclaim_clean_page_list(job->zone, &job->migrate_list);
		ret = migrate_page_list(&job->migrate_list, isolate_target_alloc, nullptr, 0, job->mode,
		                        MR_CMA);
	}
	if (ret < 0) {
		migrate_putback_list(&job->migrate_list);
		return ret;
	}
	return 0;
}

bool page_movable_non_lru(const struct page *page)
{
	return ((unsigned long)page->mapping & 3) == 2;
}

} // namespace

extern "C" {

int alloc_contig_range(unsigned long start, unsigned long end, int migratetype, gfp_t gfp)
{
	struct compact_job job = {};
	INIT_LIST_HEAD(&job.free_targets);
	INIT_LIST_HEAD(&job.migrate_list);
	job.zone = page_zone(pfn_to_page(start));
	job.mode = MIGRATE_SYNC;
	job.ignore_skip = true;
	job.order = -1;
	job.gfp_mask = gfp_scope_adjust(gfp);

	int ret = page_range_isolate(isolation_start(start), isolation_end(end), migratetype, false);
	if (ret)
		return ret;

	ret = contig_range_migrate(&job, start, end);
	// Pages that stayed busy may have become free since: the isolation
	// test below decides. The result is cleared so that a range that
	// turns out free is not reported as failed while it is allocated.
	if (ret && ret != -EBUSY)
		goto done;
	ret = 0;

	lru_drain_all_cpus();
	pcp_drain_all_cpus(job.zone);

	{
		// The free block that holds start may begin below it: take it
		// whole and give the frames before start back afterwards.
		unsigned long outer_start = start;
		unsigned int order = 0;
		while (!PageBuddy(pfn_to_page(outer_start))) {
			if (++order >= MAX_ORDER) {
				outer_start = start;
				break;
			}
			outer_start &= ~0UL << order;
		}
		if (outer_start != start) {
			order = (unsigned int)page_private(pfn_to_page(outer_start));
			if (outer_start + (1UL << order) <= start)
				outer_start = start;
		}

		if (page_range_test_isolated(outer_start, end, false)) {
			if (__ratelimit(&busy_ratelimit))
				printk(KERN_INFO "%s: [%lx, %lx) PFNs busy", "alloc_contig_range", outer_start,
				       end);
			ret = -EBUSY;
			goto done;
		}

		unsigned long outer_end = compaction_isolate_free_range(&job, outer_start, end);
		if (!outer_end) {
			ret = -EBUSY;
			goto done;
		}

		if (start != outer_start)
			free_pfn_range(outer_start, start - outer_start);
		if (end != outer_end)
			free_pfn_range(end, outer_end - end);
	}

done:
	page_range_unisolate(isolation_start(start), isolation_end(end), migratetype);
	return ret;
}

void free_pfn_range(unsigned long pfn, unsigned long nr_pages)
{
	int busy = 0;
	for (; nr_pages--; pfn++) {
		struct page *page = pfn_to_page(pfn);
		busy += page_ref_count(page) != 1;
		__free_pages(page, 0);
	}
	WARN(busy != 0, "%d pages are still in use!", busy);
}

bool pageblock_has_unmovable(struct zone *zone, struct page *page, int count, bool skip_hwpoisoned)
{
	if (zone_idx(zone) == ZONE_MOVABLE)
		return false;
	if (get_pageblock_migratetype(page) == MIGRATE_MOVABLE)
		return false;

	unsigned long pfn = page_to_pfn(page);
	long found = 0;
	for (unsigned long iter = 0; iter < pageblock_nr_pages; iter++) {
		unsigned long check = pfn + iter;
		if (!pfn_valid(check))
			continue;
		page = pfn_to_page(check);
		// Huge pages are movable although they are on no LRU list; their
		// tail pages are skipped with them.
		if (PageHuge(page)) {
			unsigned long size = 1UL << compound_order(page);
			iter = ALIGN(iter + 1, size) - 1;
			continue;
		}
		if (!page_ref_count(page)) {
			if (PageBuddy(page))
				iter += (1UL << page_private(page)) - 1;
			continue;
		}
		if (skip_hwpoisoned && PageHWPoison(page))
			continue;
		if (page_movable_non_lru(page))
			continue;
		if (!PageLRU(compound_head(page)))
			found++;
		if (found > count)
			return true;
	}
	return false;
}

bool pageblock_removable(struct page *page)
{
	if (!node_online(page_to_nid(page)))
		return false;
	struct zone *zone = page_zone(page);
	if (!zone_spans_pfn(zone, page_to_pfn(page)))
		return false;
	return !pageblock_has_unmovable(zone, page, 0, true);
}

}
