// Queries of free and available memory: the sysinfo figures, the estimate
// of available memory, and the pages above the zones' high watermarks.
#include <zorva/sysinfo.h>
#include <zorva/mm.h>
#include <zorva/fs.h>
#include <zorva/topology.h>
#include <zorva/kernel.h>
#include "internal.h"

extern "C" {

void si_meminfo(struct sysinfo *info)
{
	info->totalram = totalram_pages;
	info->sharedram = global_node_counter_read(NR_SHMEM);
	info->freeram = global_zone_counter_read(NR_FREE_PAGES);
	info->bufferram = nr_blockdev_pages();
	info->totalhigh = 0;
	info->freehigh = 0;
	info->mem_unit = PAGE_SIZE;
}

void node_sysinfo_fill(struct sysinfo *info, int nid)
{
	pg_data_t *pgdat = NODE_DATA(nid);
	unsigned long managed = 0;
	for (struct zone &zone : pgdat->node_zones)
		managed += zone.managed_pages;
	info->totalram = managed;
	info->sharedram = node_counter_read(pgdat, NR_SHMEM);
	info->freeram = node_zone_counters_sum(nid, NR_FREE_PAGES);
	info->totalhigh = 0;
	info->freehigh = 0;
	info->mem_unit = PAGE_SIZE;
}

unsigned long si_mem_available(void)
{
	unsigned long wmark_low = 0;
	for_each_zone_do([&](struct zone *zone) { wmark_low += low_wmark_pages(zone); });

	// Free pages the allocator would hand out without touching reserves.
	long available = (long)global_zone_counter_read(NR_FREE_PAGES) - (long)total_reserved_pages;

	// Page cache and reclaimable slab can be reclaimed, but not all of it
	// without thrashing: keep at least half, or the low watermarks' worth.
	unsigned long pagecache =
		global_node_counter_read(NR_ACTIVE_FILE) + global_node_counter_read(NR_INACTIVE_FILE);
	pagecache -= min(pagecache / 2, wmark_low);
	available += (long)pagecache;

	unsigned long slab = global_node_counter_read(NR_SLAB_RECLAIMABLE);
	available += (long)(slab - min(slab / 2, wmark_low));

	return available < 0 ? 0 : (unsigned long)available;
}

unsigned long zone_pages_above_high(int limit)
{
	struct zonelist *zonelist = &NODE_DATA(numa_node_id())->node_zonelists[ZONELIST_FALLBACK];
	struct zoneref *z;
	struct zone *zone;
	unsigned long sum = 0;
	for_each_zone_zonelist_nodemask(zone, z, zonelist, (enum zone_type)limit, nullptr) {
		unsigned long size = zone->managed_pages;
		unsigned long high = high_wmark_pages(zone);
		if (size > high)
			sum += size - high;
	}
	return sum;
}

unsigned long nr_free_buffer_pages(void)
{
	return zone_pages_above_high(ZONE_NORMAL);
}

unsigned long pagecache_pages_above_high(void)
{
	return zone_pages_above_high(ZONE_MOVABLE);
}

}
