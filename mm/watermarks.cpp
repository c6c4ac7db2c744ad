// Zone watermarks and reserves: the watermark test every allocation makes,
// the min/low/high watermarks computed from min_free_kbytes, the lowmem
// reserves that keep higher-zone allocations out of lower zones, the
// reserve total, the node-reclaim thresholds and the controls that change
// them.
#include <zorva/irqflags.h>
#include <zorva/spinlock.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/int_sqrt.h>
#include <zorva/printk.h>
#include "page_alloc_internal.h"

extern "C" {

int min_free_kbytes = 1024;
int min_free_kbytes_user = -1;
int watermark_scale_factor = 10;
int lowmem_reserve_ratio[MAX_NR_ZONES - 1] = {256, 32};
int min_unmapped_ratio = 1;
int min_slab_ratio = 5;

}

namespace {

DEFINE_SPINLOCK(watermarks_lock);

void min_unmapped_pages_recompute(void)
{
	for_each_online_pgdat_do([](struct pglist_data *pgdat) {
		unsigned long pages = 0;
		for (struct zone &zone : pgdat->node_zones)
			pages += zone.managed_pages * (unsigned long)min_unmapped_ratio / 100;
		pgdat->min_unmapped_pages = pages;
	});
}

void min_slab_pages_recompute(void)
{
	for_each_online_pgdat_do([](struct pglist_data *pgdat) {
		unsigned long pages = 0;
		for (struct zone &zone : pgdat->node_zones)
			pages += zone.managed_pages * (unsigned long)min_slab_ratio / 100;
		pgdat->min_slab_pages = pages;
	});
}

} // namespace

extern "C" {

bool zone_watermark_check(struct zone *zone, unsigned int order, unsigned long mark,
                          int class_zone, unsigned int alloc_flags, long free_pages)
{
	long min = (long)mark;
	// The block itself must fit above the watermark.
	long free = free_pages - ((1L << order) - 1);

	if (alloc_flags & AF_HIGH)
		min -= min / 2;
	// Only high-priority requests may use the HighAtomic reserve.
	if (!(alloc_flags & (AF_HARDER | AF_OOM_VICTIM)))
		free -= (long)zone->highatomic_reserved;
	else if (alloc_flags & AF_OOM_VICTIM)
		min -= min / 2;
	else
		min -= min / 4;

	if (free <= min + zone->lowmem_reserve[class_zone])
		return false;
	if (!order)
		return true;

	// Enough pages are free; is there a block large enough?
	for (unsigned int o = order; o < MAX_ORDER; o++) {
		struct free_area *area = &zone->free_area[o];
		if (!area->nr_free)
			continue;
		if (alloc_flags & (AF_HARDER | AF_OOM_VICTIM))
			return true;
		for (int type = 0; type < MIGRATE_PCPTYPES; type++)
			if (!free_area_empty(area, type))
				return true;
	}
	return false;
}

bool zone_watermark_pass(struct zone *zone, unsigned int order, unsigned long mark,
                         int class_zone, unsigned int alloc_flags)
{
	return zone_watermark_check(zone, order, mark, class_zone, alloc_flags,
	                            (long)zone_counter_read(zone, NR_FREE_PAGES));
}

bool zone_watermark_pass_exact(struct zone *zone, unsigned int order, unsigned long mark,
                               int class_zone)
{
	long free = (long)zone_counter_read(zone, NR_FREE_PAGES);
	// Close to the watermark the per-CPU differentials may hide the truth.
	if (zone->percpu_drift_mark && free < (long)zone->percpu_drift_mark)
		free = (long)zone_counter_read_exact(zone, NR_FREE_PAGES);
	return zone_watermark_check(zone, order, mark, class_zone, 0, free);
}

void reserve_total_recompute(void)
{
	unsigned long total = 0;
	for_each_online_pgdat_do([&](struct pglist_data *pgdat) {
		unsigned long reserve = 0;
		for (int i = 0; i < MAX_NR_ZONES; i++) {
			struct zone *zone = &pgdat->node_zones[i];
			long largest = 0;
			for (int j = i; j < MAX_NR_ZONES; j++)
				largest = max(largest, zone->lowmem_reserve[j]);
			unsigned long pages = (unsigned long)largest + high_wmark_pages(zone);
			reserve += min(pages, zone->managed_pages);
		}
		pgdat->reserve_pages = reserve;
		total += reserve;
	});
	total_reserved_pages = total;
}

void zone_watermarks_recompute(void)
{
	unsigned long pages_min = (unsigned long)min_free_kbytes >> (PAGE_SHIFT - 10);
	unsigned long lowmem_pages = 0;
	unsigned long flags;

	spin_lock_irqsave(&watermarks_lock, flags);
	for_each_zone_do([&](struct zone *zone) { lowmem_pages += zone->managed_pages; });
	for_each_zone_do([&](struct zone *zone) {
		unsigned long managed = zone->managed_pages;
		spin_lock(&zone->lock);
		// Each zone's share of the minimum, in proportion to its size.
		unsigned long min = lowmem_pages ? pages_min * managed / lowmem_pages : 0;
		unsigned long wsf = (unsigned long)watermark_scale_factor;
		unsigned long step = max(min / 4, wsf * (managed / 10000) + wsf * (managed % 10000) / 10000);
		zone->watermark[WMARK_MIN] = min;
		zone->watermark[WMARK_LOW] = min + step;
		zone->watermark[WMARK_HIGH] = min + 2 * step;
		spin_unlock(&zone->lock);
	});
	spin_unlock_irqrestore(&watermarks_lock, flags);
	reserve_total_recompute();
}

void lowmem_reserves_recompute(void)
{
	for_each_online_pgdat_do([](struct pglist_data *pgdat) {
		for (int j = 0; j < MAX_NR_ZONES; j++) {
			struct zone *zone = &pgdat->node_zones[j];
			unsigned long managed = zone->managed_pages;
			zone->lowmem_reserve[j] = 0;
			for (int idx = j - 1; idx >= 0; idx--) {
				struct zone *lower = &pgdat->node_zones[idx];
				if (lowmem_reserve_ratio[idx] < 1)
					lowmem_reserve_ratio[idx] = 1;
				lower->lowmem_reserve[j] = (long)(managed / (unsigned long)lowmem_reserve_ratio[idx]);
				managed += lower->managed_pages;
			}
		}
	});
	reserve_total_recompute();
}

void node_reclaim_thresholds_recompute(void)
{
	min_unmapped_pages_recompute();
	min_slab_pages_recompute();
}

int watermark_boot_init(void)
{
	unsigned long lowmem_kbytes = nr_free_buffer_pages() * (PAGE_SIZE >> 10);
	int candidate = (int)int_sqrt(lowmem_kbytes * 16);

	if (candidate > min_free_kbytes_user) {
		min_free_kbytes = clamp(candidate, 128, 65536);
	} else {
		pr_warn("min_free_kbytes is not updated to %d because user defined value %d is preferred\n",
		        candidate, min_free_kbytes_user);
	}
	zone_watermarks_recompute();
	stat_thresholds_refresh();
	lowmem_reserves_recompute();
	node_reclaim_thresholds_recompute();
	return 0;
}
core_initcall(watermark_boot_init);

int min_free_kbytes_store(int value)
{
	if (value < 0)
		return -EINVAL;
	min_free_kbytes = value;
	min_free_kbytes_user = value;
	zone_watermarks_recompute();
	return 0;
}

int watermark_scale_factor_store(int value)
{
	if (value < 1 || value > 1000)
		return -EINVAL;
	watermark_scale_factor = value;
	zone_watermarks_recompute();
	return 0;
}

int lowmem_reserve_ratio_store(const int *ratios)
{
	for (int i = 0; i < MAX_NR_ZONES - 1; i++)
		lowmem_reserve_ratio[i] = ratios[i];
	lowmem_reserves_recompute();
	return 0;
}

int min_unmapped_ratio_store(int value)
{
	if (value < 0 || value > 100)
		return -EINVAL;
	min_unmapped_ratio = value;
	min_unmapped_pages_recompute();
	return 0;
}

int min_slab_ratio_store(int value)
{
	if (value < 0 || value > 100)
		return -EINVAL;
	min_slab_ratio = value;
	min_slab_pages_recompute();
	return 0;
}

}
