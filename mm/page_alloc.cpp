// The page allocator's entry: every page allocation passes through
// __alloc_pages_nodemask, which turns the flag word into a request, walks
// the zone list taking the first zone that passes its watermark, and hands
// the request to the slow path when none does. Also the preparation of the
// pages handed out and the allocation statistics.
#include <zorva/irqflags.h>
#include <zorva/spinlock.h>
#include <zorva/lockdep.h>
#include <zorva/sched.h>
#include <zorva/string.h>
#include <zorva/topology.h>
#include <zorva/bug.h>
#include <zorva/mm.h>
#include <zorva/fault-inject.h>
#include <zorva/init.h>
#include "page_alloc_internal.h"

namespace {

// The decision's record, set from "fail_page_alloc=".
DECLARE_FAULT_ATTR(fail_page_alloc_attr);

int __init fail_page_alloc_setup(char *str) { return setup_fault_attr(&fail_page_alloc_attr, str); }
__setup("fail_page_alloc=", fail_page_alloc_setup);

} // namespace

extern "C" {

// Fault injection "fail_page_alloc": which requests it may fail.
struct fail_page_alloc_control fail_page_alloc = {
	.attr = &fail_page_alloc_attr,
	.ignore_gfp_highmem = true,
	.ignore_gfp_reclaim = true,
	.min_order = 1,
};

}

namespace {

// Node reclaim is only worth it for nodes this close to the preferred one.
constexpr int kReclaimDistance = 30;

struct lockdep_class_key fs_reclaim_key;
struct lockdep_map fs_reclaim_map = STATIC_LOCKDEP_MAP_INIT("fs_reclaim", &fs_reclaim_key);

// Whether the request could recurse into file-system reclaim.
bool fs_reclaim_applies(gfp_t gfp)
{
	gfp = gfp_scope_adjust(gfp);
	if (!(gfp & __GFP_DIRECT_RECLAIM))
		return false;
	// A task that is reclaiming already does not reclaim again.
	if ((current->flags & PF_MEMALLOC) && !(gfp & __GFP_NOMEMALLOC))
		return false;
	if (!(gfp & __GFP_FS))
		return false;
	return !(gfp & __GFP_NOVALIDATOR);
}

bool fail_page_alloc_check(gfp_t gfp, unsigned int order)
{
	if (order < fail_page_alloc.min_order)
		return false;
	if (gfp & __GFP_NOFAIL)
		return false;
	if (fail_page_alloc.ignore_gfp_highmem && (gfp & __GFP_HIGHMEM))
		return false;
	if (fail_page_alloc.ignore_gfp_reclaim && (gfp & __GFP_DIRECT_RECLAIM))
		return false;
	return should_fail(fail_page_alloc.attr, 1L << order);
}

// The first test is one comparison for order 0; the full test only when it
// fails or for larger blocks.
inline bool zone_watermark_fast(struct zone *zone, unsigned int order, unsigned long mark,
                                int class_zone, unsigned int alloc_flags)
{
	long free = (long)zone_counter_read(zone, NR_FREE_PAGES);
	if (!order && free > (long)mark + zone->lowmem_reserve[class_zone])
		return true;
	return zone_watermark_check(zone, order, mark, class_zone, alloc_flags, free);
}

// Every page of a block about to be handed out must be clean.
bool block_alloc_ok(struct page *page, unsigned int order)
{
	bool ok = true;
	for (unsigned long i = 0; i < (1UL << order); i++) {
		if (!page_alloc_ok(&page[i])) {
			page_alloc_bad(&page[i]);
			ok = false;
		}
	}
	return ok;
}

struct page *zone_take_block(struct zone *preferred_zone, struct zone *zone, unsigned int order,
                             gfp_t gfp, unsigned int alloc_flags, int migratetype)
{
	if (!order)
		return pcp_alloc_page(preferred_zone, zone, gfp, migratetype);

	WARN_ON_ONCE((gfp & __GFP_NOFAIL) && order > 1);
	unsigned long flags;
	long taken = 0;
	struct page *page;
	spin_lock_irqsave(&zone->lock, flags);
	do {
		page = nullptr;
		if (alloc_flags & AF_HARDER) {
			page = buddy_take_smallest(zone, order, MIGRATE_HIGHATOMIC);
			if (page)
				trace_mm_page_alloc_zone_locked(page, order, migratetype);
		}
		if (!page)
			page = buddy_take(zone, order, migratetype);
		if (page)
			taken += 1L << order;
	} while (page && !block_alloc_ok(page, order));
	spin_unlock(&zone->lock);
	// Blocks given up for a bad page leave the free count too.
	if (taken)
		__mod_zone_page_state(zone, NR_FREE_PAGES, -taken);
	if (page)
		zone_alloc_statistics(preferred_zone, zone, order);
	local_irq_restore(flags);
	return page;
}

void compound_page_setup(struct page *page, unsigned int order)
{
	unsigned long nr = 1UL << order;
	page[1].compound_dtor = COMPOUND_PAGE_DTOR;
	page[1].compound_order = (unsigned char)order;
	__SetPageFlag(page, PG_head);
	for (unsigned long i = 1; i < nr; i++) {
		struct page *p = page + i;
		set_page_count(p, 0);
		p->mapping = TAIL_MAPPING;
		p->compound_head = (unsigned long)page + 1;
	}
	atomic_set(&page[1].compound_mapcount, -1);
}

void block_prepare(struct page *page, unsigned int order, gfp_t gfp, unsigned int alloc_flags)
{
	pages_alloc_post(page);
	if (gfp & __GFP_ZERO)
		for (unsigned long i = 0; i < (1UL << order); i++)
			memset(page_address(page + i), 0, PAGE_SIZE);
	if (order && (gfp & __GFP_COMP))
		compound_page_setup(page, order);
	// The reserve-page mark: users such as the fragment cache read it.
	page->index = (alloc_flags & AF_NO_WATERMARKS) ? ~0UL : 0;
}

} // namespace

extern "C" {

void fs_reclaim_acquire(gfp_t gfp)
{
	if (fs_reclaim_applies(gfp))
		lock_acquire(&fs_reclaim_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
}

void fs_reclaim_release(gfp_t gfp)
{
	if (fs_reclaim_applies(gfp))
		lock_release(&fs_reclaim_map, 1, _RET_IP_);
}

void fs_reclaim_might_enter(gfp_t gfp)
{
	if (fs_reclaim_applies(gfp)) {
		lock_acquire(&fs_reclaim_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
		lock_release(&fs_reclaim_map, 1, _RET_IP_);
	}
}

void pages_alloc_post(struct page *page)
{
	set_page_private(page, 0);
	set_page_count(page, 1);
}

void zone_alloc_statistics(struct zone *preferred_zone, struct zone *zone, unsigned int order)
{
	__count_zid_vm_events_pgalloc(zone_idx(zone), 1L << order);
	if (zone->node == preferred_zone->node) {
		__inc_numa_counter(zone, NUMA_HIT);
	} else {
		__inc_numa_counter(zone, NUMA_MISS);
		__inc_numa_counter(preferred_zone, NUMA_FOREIGN);
	}
	__inc_numa_counter(zone, zone->node == numa_node_id() ? NUMA_LOCAL : NUMA_OTHER);
}

struct page *zonelist_try_alloc(gfp_t gfp, unsigned int order, unsigned int alloc_flags,
                                const struct alloc_request *ctx)
{
	struct zoneref *z = ctx->preferred_zoneref;
	struct zone *preferred_zone = z->zone;
	int class_zone = zonelist_zone_idx(z);
	struct pglist_data *dirty_limited = nullptr;
	auto highest = (enum zone_type)ctx->highest_zoneidx;

	for (struct zone *zone = z->zone; zone;
	     z = zonelist_next_eligible(z + 1, highest, ctx->nodemask), zone = z->zone) {
		if (cpusets_enabled() && (alloc_flags & AF_CPUSET) && !cpuset_zone_allowed(zone, gfp))
			continue;
		// Pages to be dirtied go to nodes under their dirty limit.
		if (ctx->spread_dirty) {
			if (zone->owner_node == dirty_limited)
				continue;
			if (!node_dirty_ok(zone->owner_node)) {
				dirty_limited = zone->owner_node;
				continue;
			}
		}

		unsigned long mark = zone->watermark[alloc_flags & AF_WMARK_MASK];
		if (!zone_watermark_fast(zone, order, mark, class_zone, alloc_flags) &&
		    !(alloc_flags & AF_NO_WATERMARKS)) {
			if (node_reclaim_mode == 0 ||
			    node_distance(preferred_zone->node, zone->node) > kReclaimDistance)
				continue;
			int ret = node_reclaim(zone->owner_node, gfp, order);
			if (ret == NODE_RECLAIM_NOSCAN || ret == NODE_RECLAIM_FULL)
				continue;
			if (!zone_watermark_pass(zone, order, mark, class_zone, alloc_flags))
				continue;
		}

		struct page *page = zone_take_block(preferred_zone, zone, order, gfp, alloc_flags,
		                                    ctx->migratetype);
		if (!page)
			continue;
		block_prepare(page, order, gfp, alloc_flags);
		if (order && (alloc_flags & AF_HARDER))
			highatomic_block_reserve(page, zone, order);
		return page;
	}
	return nullptr;
}

struct page *__alloc_pages_nodemask(gfp_t gfp, unsigned int order, int preferred_nid,
                                    nodemask_t *nodemask)
{
	unsigned int alloc_flags = AF_WMARK_LOW;
	struct alloc_request ctx = {};

	gfp &= gfp_allowed_mask;
	ctx.highest_zoneidx = gfp_highest_zone(gfp);
	ctx.zonelist = gfp_zonelist(preferred_nid, gfp);
	ctx.nodemask = nodemask;
	ctx.migratetype = gfp_migrate_type(gfp);

	// The first walk is hard-walled to the task's cpuset.
	gfp_t alloc_gfp = gfp;
	if (cpusets_enabled()) {
		alloc_gfp |= __GFP_HARDWALL;
		if (!ctx.nodemask)
			ctx.nodemask = cpuset_current_mems_allowed();
		else
			alloc_flags |= AF_CPUSET;
	}

	fs_reclaim_might_enter(gfp);
	if (gfp & __GFP_DIRECT_RECLAIM)
		___might_sleep(__FILE__, __LINE__, 0);

	if (fail_page_alloc_check(gfp, order))
		return nullptr;

	ctx.spread_dirty = gfp & __GFP_WRITE;
	ctx.preferred_zoneref = first_zones_zonelist(ctx.zonelist, (enum zone_type)ctx.highest_zoneidx,
	                                             ctx.nodemask);

	struct page *page = zonelist_try_alloc(alloc_gfp, order, alloc_flags, &ctx);
	if (!page) {
		alloc_gfp = gfp_scope_adjust(gfp);
		ctx.spread_dirty = false;
		ctx.nodemask = nodemask;
		page = alloc_slow_path(alloc_gfp, order, &ctx);
	}

	if (page && memcg_kmem_enabled() && (gfp & __GFP_ACCOUNT) &&
	    memcg_kmem_charge(page, gfp, order) != 0) {
		__free_pages(page, order);
		page = nullptr;
	}
	trace_mm_page_alloc(page, order, alloc_gfp, ctx.migratetype);
	return page;
}

unsigned long __get_free_pages(gfp_t gfp, unsigned int order)
{
	struct page *page = alloc_pages(gfp, order);
	return page ? (unsigned long)page_address(page) : 0;
}

unsigned long get_zeroed_page(gfp_t gfp)
{
	return __get_free_pages(gfp | __GFP_ZERO, 0);
}

}
