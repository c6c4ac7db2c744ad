// The page allocator's own interfaces: the request context and the alloc
// flags of one allocation, the free-list primitives shared by the freeing,
// fallback, per-CPU and allocation code.
#pragma once

#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/mutex.h>
#include <zorva/uaccess.h>
#include <zorva/memcontrol.h>
#include <zorva/debugobjects.h>
#include <zorva/fault-inject.h>
#include <zorva/workqueue.h>
#include <zorva/sched.h>
#include "internal.h"

// ---- Alloc flags: how one walk over a zone list may use a zone ----
#define AF_WMARK_MIN 0x00u
#define AF_WMARK_LOW 0x01u
#define AF_WMARK_HIGH 0x02u
#define AF_WMARK_MASK 0x03u         // the watermark index
#define AF_NO_WATERMARKS 0x04u      // skip the watermark test
#define AF_OOM_VICTIM 0x08u         // may go below min by three quarters
#define AF_HARDER 0x10u             // a quarter below min, and the HighAtomic reserve
#define AF_HIGH 0x20u               // half below min (the same bit as __GFP_HIGH)
#define AF_CPUSET 0x40u             // only nodes the task's cpuset allows
static_assert(AF_HIGH == ___GFP_HIGH, "__GFP_HIGH converts to AF_HIGH unchanged");

// One allocation request, built on the caller's stack.
struct alloc_request {
	struct zonelist *zonelist;
	nodemask_t *nodemask;              // null: every node
	struct zoneref *preferred_zoneref; // first eligible entry: the class zone
	int highest_zoneidx;
	int migratetype;
	bool spread_dirty;
};

// ---- Free-list primitives (callers hold the zone lock) ----
static inline void buddy_marks_set(struct page *page, unsigned int order)
{
	set_page_private(page, order);
	atomic_set(&page->_mapcount, PAGE_BUDDY_MAPCOUNT_VALUE);
}

static inline void buddy_marks_clear(struct page *page)
{
	page_mapcount_reset(page);
	set_page_private(page, 0);
}

// The free order of a block head (valid while the zone lock is held).
static inline unsigned int buddy_order(const struct page *page) { return (unsigned int)page_private(page); }

// Links a block head at the head (or tail) of its type's list of its order.
static inline void buddy_list_add(struct zone *zone, struct page *page, unsigned int order, int type,
                                  bool tail) __must_hold(&zone->lock)
{
	struct free_area *area = &zone->free_area[order];
	if (tail)
		list_add_tail(&page->lru, &area->free_list[type]);
	else
		list_add(&page->lru, &area->free_list[type]);
	area->nr_free++;
}

// Unlinks a block head from its list and clears its marks.
static inline void buddy_list_del(struct zone *zone, struct page *page, unsigned int order)
	__must_hold(&zone->lock)
{
	list_del(&page->lru);
	zone->free_area[order].nr_free--;
	buddy_marks_clear(page);
}

// Moves a block head to the head of another type's list of the same order.
static inline void buddy_list_move(struct zone *zone, struct page *page, unsigned int order, int type)
	__must_hold(&zone->lock)
{
	list_move(&page->lru, &zone->free_area[order].free_list[type]);
}

static inline bool free_area_empty(const struct free_area *area, int type)
{
	return list_empty(&area->free_list[type]);
}

__BEGIN_C
// ---- Freeing and merging ----
bool page_free_prepare(struct page *page, unsigned int order, bool check_head);
void zone_free_block(struct zone *zone, struct page *page, unsigned long pfn, unsigned int order,
                     int migratetype);
void buddy_merge_insert(struct page *page, unsigned long pfn, struct zone *zone, unsigned int order,
                        int migratetype) __must_hold(&zone->lock);
void free_compound_block(struct page *page);

// ---- Removal, fallback and the high-atomic reserve ----
struct page *buddy_take_smallest(struct zone *zone, unsigned int order, int migratetype) __must_hold(&zone->lock);
struct page *buddy_take(struct zone *zone, unsigned int order, int migratetype) __must_hold(&zone->lock);
int fallback_type_find(struct free_area *area, unsigned int order, int migratetype,
                       bool only_stealable, bool *can_steal);
int pageblock_free_blocks_move(struct zone *zone, struct page *page, int migratetype,
                               int *movable_count) __must_hold(&zone->lock);
void pageblock_type_set(struct page *page, int migratetype);
void highatomic_block_reserve(struct page *page, struct zone *zone, unsigned int order);
bool highatomic_blocks_release(const struct alloc_request *ctx, bool force);
unsigned long free_block_isolate(struct page *page, unsigned int order);

// ---- Per-CPU lists ----
extern int percpu_pagelist_fraction;
extern struct mutex pcp_batch_high_lock;
void pcp_free_list(struct list_head *list, bool cold);
struct page *pcp_alloc_page(struct zone *preferred_zone, struct zone *zone, gfp_t gfp,
                            int migratetype);
void pcp_free_bulk(struct zone *zone, int count, struct per_cpu_pages *pcp);
void pcp_drain_zone(unsigned int cpu, struct zone *zone);
void pcp_drain_cpu(unsigned int cpu);
void pcp_drain_local(struct zone *zone);
void zone_pcp_sets_setup(struct zone *zone);
void zone_pcp_sets_release(struct zone *zone);
void boot_pcp_sets_init(void);
int pcp_dead_cpu(unsigned int cpu);
int percpu_pagelist_fraction_store(int value);
// Books PGALLOC and the NUMA outcome of a block of 2^order pages taken
// from zone for a request that preferred preferred_zone.
void zone_alloc_statistics(struct zone *preferred_zone, struct zone *zone, unsigned int order);

// ---- Allocation ----
// Which requests the fault injection "fail_page_alloc" may fail.
struct fault_attr;
struct fail_page_alloc_control {
	struct fault_attr *attr;
	bool ignore_gfp_highmem;  // never fail __GFP_HIGHMEM requests
	bool ignore_gfp_reclaim;  // never fail requests that may reclaim
	unsigned int min_order;   // never fail smaller orders
};
extern struct fail_page_alloc_control fail_page_alloc;
struct page *zonelist_try_alloc(gfp_t gfp, unsigned int order, unsigned int alloc_flags,
                                const struct alloc_request *ctx);
struct page *alloc_slow_path(gfp_t gfp, unsigned int order, struct alloc_request *ctx);
void fs_reclaim_acquire(gfp_t gfp);
void fs_reclaim_release(gfp_t gfp);
// Both at once: the lock validator's check of an allocation that may enter
// file-system reclaim from where it stands.
void fs_reclaim_might_enter(gfp_t gfp);

// ---- Watermarks and reserves ----
extern int min_free_kbytes;
extern int min_free_kbytes_user;
extern int watermark_scale_factor;
extern int lowmem_reserve_ratio[MAX_NR_ZONES - 1];
extern int min_unmapped_ratio;
extern int min_slab_ratio;
bool zone_watermark_pass_exact(struct zone *zone, unsigned int order, unsigned long mark,
                               int class_zone);
void lowmem_reserves_recompute(void);
void reserve_total_recompute(void);
void node_reclaim_thresholds_recompute(void);
int watermark_boot_init(void);
int min_free_kbytes_store(int value);
int watermark_scale_factor_store(int value);
int lowmem_reserve_ratio_store(const int *ratios);
int min_unmapped_ratio_store(int value);
int min_slab_ratio_store(int value);

// ---- Zone lists ----
extern unsigned long grouping_total_pages;
void zonelist_build_all(struct pglist_data *pgdat);
int zonerefs_fill_node(struct pglist_data *pgdat, struct zoneref *zonerefs);
int numa_zonelist_order_write(const char __user *buffer, size_t len);
extern char numa_zonelist_order[16];

__END_C
