// The memory report printed by allocation failures and the OOM killer:
// global, per-node and per-zone counters, then each zone's free blocks by
// order and migrate type.
#include <zorva/mm.h>
#include <zorva/printk.h>
#include <zorva/spinlock.h>
#include <zorva/cpumask.h>
#include "internal.h"

namespace {

// Pages as KiB.
constexpr unsigned long K(unsigned long pages) { return pages << (PAGE_SHIFT - 10); }
// Pages per transparent huge page (512 MiB).
constexpr unsigned long kHugePagePages = 8192;
// kswapd failures after which a node counts as unreclaimable.
constexpr int kMaxReclaimRetries = 16;

bool node_skipped(unsigned int filter, int nid, const nodemask_t *nodemask)
{
	if (!(filter & SHOW_MEM_FILTER_NODES))
		return false;
	return !node_isset(nid, nodemask);
}

unsigned long zone_pcp_pages(struct zone *zone)
{
	unsigned long pages = 0;
	unsigned int cpu;
	for_each_online_cpu(cpu)
		pages += per_cpu_ptr(zone->pageset, cpu)->pcp.count;
	return pages;
}

void migrate_types_show(unsigned int types)
{
	static const char letters[MIGRATE_TYPES] = {'U', 'M', 'E', 'H', 'I'};
	char buf[MIGRATE_TYPES + 1];
	int n = 0;
	for (int type = 0; type < MIGRATE_TYPES; type++)
		if (types & (1u << type))
			buf[n++] = letters[type];
	buf[n] = '\0';
	printk(KERN_CONT "(%s) ", buf);
}

} // namespace

extern "C" {

void mm_report_free_areas(unsigned int filter, nodemask_t *nodemask)
{
	// Without a mask the task's allowed nodes filter; a task free to use
	// every node filters nothing.
	if ((filter & SHOW_MEM_FILTER_NODES) && !nodemask) {
		nodemask = cpuset_current_mems_allowed();
		if (!nodemask)
			filter &= ~SHOW_MEM_FILTER_NODES;
	}

	unsigned long free_pcp = 0;
	for_each_populated_zone_do([&](struct zone *zone) {
		if (!node_skipped(filter, zone->node, nodemask))
			free_pcp += zone_pcp_pages(zone);
	});

	printk("active_anon:%lu inactive_anon:%lu isolated_anon:%lu\n"
	       " active_file:%lu inactive_file:%lu isolated_file:%lu\n"
	       " unevictable:%lu dirty:%lu writeback:%lu unstable:%lu\n"
	       " slab_reclaimable:%lu slab_unreclaimable:%lu\n"
	       " mapped:%lu shmem:%lu pagetables:%lu bounce:%lu\n"
	       " free:%lu free_pcp:%lu free_cma:%lu\n",
	       global_node_counter_read(NR_ACTIVE_ANON), global_node_counter_read(NR_INACTIVE_ANON),
	       global_node_counter_read(NR_ISOLATED_ANON), global_node_counter_read(NR_ACTIVE_FILE),
	       global_node_counter_read(NR_INACTIVE_FILE), global_node_counter_read(NR_ISOLATED_FILE),
	       global_node_counter_read(NR_UNEVICTABLE), global_node_counter_read(NR_FILE_DIRTY),
	       global_node_counter_read(NR_WRITEBACK), global_node_counter_read(NR_UNSTABLE_NFS),
	       global_node_counter_read(NR_SLAB_RECLAIMABLE),
	       global_node_counter_read(NR_SLAB_UNRECLAIMABLE), global_node_counter_read(NR_FILE_MAPPED),
	       global_node_counter_read(NR_SHMEM), global_zone_counter_read(NR_PAGETABLE),
	       global_zone_counter_read(NR_BOUNCE), global_zone_counter_read(NR_FREE_PAGES), free_pcp,
	       0UL);

	for_each_online_node(nid) {
		pg_data_t *pgdat = NODE_DATA(nid);
		if (!pgdat || node_skipped(filter, nid, nodemask))
			continue;
		auto n = [pgdat](enum node_stat_item item) { return node_counter_read(pgdat, item); };
		printk("Node %d active_anon:%lukB inactive_anon:%lukB active_file:%lukB"
		       " inactive_file:%lukB unevictable:%lukB isolated(anon):%lukB isolated(file):%lukB"
		       " mapped:%lukB dirty:%lukB writeback:%lukB shmem:%lukB shmem_thp: %lukB"
		       " shmem_pmdmapped: %lukB anon_thp: %lukB writeback_tmp:%lukB unstable:%lukB"
		       " all_unreclaimable? %s\n",
		       nid, K(n(NR_ACTIVE_ANON)), K(n(NR_INACTIVE_ANON)), K(n(NR_ACTIVE_FILE)),
		       K(n(NR_INACTIVE_FILE)), K(n(NR_UNEVICTABLE)), K(n(NR_ISOLATED_ANON)),
		       K(n(NR_ISOLATED_FILE)), K(n(NR_FILE_MAPPED)), K(n(NR_FILE_DIRTY)),
		       K(n(NR_WRITEBACK)), K(n(NR_SHMEM)), K(n(NR_SHMEM_THPS) * kHugePagePages),
		       K(n(NR_SHMEM_PMDMAPPED) * kHugePagePages), K(n(NR_ANON_THPS) * kHugePagePages),
		       K(n(NR_WRITEBACK_TEMP)), K(n(NR_UNSTABLE_NFS)),
		       pgdat->kswapd_failures >= kMaxReclaimRetries ? "yes" : "no");
	}

	for_each_populated_zone_do([&](struct zone *zone) {
		if (node_skipped(filter, zone->node, nodemask))
			return;
		auto z = [zone](enum zone_stat_item item) { return zone_counter_read(zone, item); };
		printk("Node %d ", zone->node);
		printk(KERN_CONT "%s free:%lukB min:%lukB low:%lukB high:%lukB active_anon:%lukB"
		       " inactive_anon:%lukB active_file:%lukB inactive_file:%lukB unevictable:%lukB"
		       " writepending:%lukB present:%lukB managed:%lukB mlocked:%lukB kernel_stack:%lukB"
		       " pagetables:%lukB bounce:%lukB free_pcp:%lukB local_pcp:%ukB free_cma:%lukB\n",
		       zone->name, K(z(NR_FREE_PAGES)), K(min_wmark_pages(zone)), K(low_wmark_pages(zone)),
		       K(high_wmark_pages(zone)), K(z(NR_ZONE_ACTIVE_ANON)), K(z(NR_ZONE_INACTIVE_ANON)),
		       K(z(NR_ZONE_ACTIVE_FILE)), K(z(NR_ZONE_INACTIVE_FILE)), K(z(NR_ZONE_UNEVICTABLE)),
		       K(z(NR_ZONE_WRITE_PENDING)), K(zone->present_pages), K(zone->managed_pages),
		       K(z(NR_MLOCK)), z(NR_KERNEL_STACK_KB), K(z(NR_PAGETABLE)), K(z(NR_BOUNCE)),
		       K(zone_pcp_pages(zone)),
		       (unsigned int)K((unsigned long)this_cpu_ptr(zone->pageset)->pcp.count),
		       K(z(NR_FREE_CMA_PAGES)));
		printk("lowmem_reserve[]:");
		for (long reserve : zone->lowmem_reserve)
			printk(KERN_CONT " %ld", reserve);
		printk(KERN_CONT "\n");
	});

	for_each_populated_zone_do([&](struct zone *zone) {
		if (node_skipped(filter, zone->node, nodemask))
			return;
		unsigned long nr[MAX_ORDER], total = 0;
		unsigned int types[MAX_ORDER];
		printk("Node %d ", zone->node);
		printk(KERN_CONT "%s: ", zone->name);
		// One consistent picture of the lists; printed after the lock.
		unsigned long flags;
		spin_lock_irqsave(&zone->lock, flags);
		for (int order = 0; order < MAX_ORDER; order++) {
			struct free_area *area = &zone->free_area[order];
			nr[order] = area->nr_free;
			total += nr[order] << order;
			types[order] = 0;
			for (int type = 0; type < MIGRATE_TYPES; type++)
				if (!list_empty(&area->free_list[type]))
					types[order] |= 1u << type;
		}
		spin_unlock_irqrestore(&zone->lock, flags);
		for (int order = 0; order < MAX_ORDER; order++) {
			printk(KERN_CONT "%lu*%lukB ", nr[order], K(1) << order);
			if (nr[order])
				migrate_types_show(types[order]);
		}
		printk(KERN_CONT "= %lukB\n", K(total));
	});

	hugetlb_show_node_counts();
	printk("%ld total pagecache pages\n", (long)global_node_counter_read(NR_FILE_PAGES));
	swap_cache_show_info();
}

}
