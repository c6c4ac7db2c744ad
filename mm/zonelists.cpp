// Zone lists: for every node, the fallback list that orders all zones of
// all nodes by preference for an allocation starting there (nearest node
// first, nodes at equal distance taken in turn by the different nodes, and
// within a node the highest zone first), and the list of only the node's
// own zones. Also the mobility-grouping decision and the zone-list order
// controls, which accept only the node order.
#include <zorva/spinlock.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/uaccess.h>
#include <zorva/start.h>
#include <zorva/gfp.h>
#include "page_alloc_internal.h"

extern "C" {

unsigned long grouping_total_pages;
char numa_zonelist_order[16] = "Node";

}

namespace {

DEFINE_SPINLOCK(zonelists_lock);
int node_spread_load[MAX_NUMNODES];
int node_order[MAX_NUMNODES];


// The next node for node local's fallback order, or NUMA_NO_NODE.
int node_best_next(int local, nodemask_t &used)
{
	// The local node always comes first.
	if (!node_isset(local, &used)) {
		node_set(local, &used);
		return local;
	}
	int best = NUMA_NO_NODE;
	long best_val = 0;
	long scale = (long)nr_online_nodes * MAX_NUMNODES;
	for_each_node_state(n, N_MEMORY) {
		if (node_isset(n, &used))
			continue;
		long val = node_distance(local, n);
		// Lower-numbered nodes and nodes with CPUs are slightly less
		// attractive: their memory is wanted by their own CPUs.
		val += n < local;
		val += !cpumask_empty(cpumask_of_node(n));
		val = val * scale + node_spread_load[n];
		if (best == NUMA_NO_NODE || val < best_val) {
			best = n;
			best_val = val;
		}
	}
	if (best != NUMA_NO_NODE)
		node_set(best, &used);
	return best;
}

void zonelists_build_node(struct pglist_data *pgdat)
{
	int local = pgdat->node_id;
	int load = (int)nr_online_nodes;
	int prev = local;
	int nr_nodes = 0;
	nodemask_t used = {};

	for (int n; (n = node_best_next(local, used)) != NUMA_NO_NODE;) {
		// The first node of each new distance gets the highest load, so
		// the next node building its list prefers another one.
		if (node_distance(local, n) != node_distance(local, prev))
			node_spread_load[n] = load;
		node_order[nr_nodes++] = n;
		prev = n;
		load--;
	}

	struct zoneref *refs = pgdat->node_zonelists[ZONELIST_FALLBACK]._zonerefs;
	for (int i = 0; i < nr_nodes; i++)
		if (NODE_DATA(node_order[i]))
			refs += zonerefs_fill_node(NODE_DATA(node_order[i]), refs);
	refs->zone = nullptr;
	refs->zone_idx = 0;

	refs = pgdat->node_zonelists[ZONELIST_NOFALLBACK]._zonerefs;
	refs += zonerefs_fill_node(pgdat, refs);
	refs->zone = nullptr;
	refs->zone_idx = 0;
}

// Managed pages above the high watermark in the zones a movable user
// allocation on the running CPU's node could use.
unsigned long grouping_pages_count(void)
{
	struct pglist_data *pgdat = NODE_DATA(numa_node_id());
	if (!pgdat)
		return 0;
	unsigned long sum = 0;
	struct zoneref *z;
	struct zone *zone;
	for_each_zone_zonelist_nodemask(zone, z, &pgdat->node_zonelists[ZONELIST_FALLBACK],
	                                ZONE_MOVABLE, nullptr) {
		unsigned long high = high_wmark_pages(zone);
		if (zone->managed_pages > high)
			sum += zone->managed_pages - high;
	}
	return sum;
}

void zonelists_verify(void)
{
	if (mminit_loglevel < 1)
		return;
	for_each_online_node(nid) {
		struct pglist_data *pgdat = NODE_DATA(nid);
		if (!pgdat)
			continue;
		for (int list = 0; list < MAX_ZONELISTS; list++) {
			for (int zid = 0; zid < MAX_NR_ZONES; zid++) {
				struct zone *zone = &pgdat->node_zones[zid];
				if (!populated_zone(zone))
					continue;
				printk(KERN_DEBUG "mminit::zonelist %s %d:%s = ", list ? "thisnode" : "general",
				       nid, zone->name);
				struct zoneref *z;
				struct zone *entry;
				for_each_zone_zonelist_nodemask(entry, z, &pgdat->node_zonelists[list],
				                                (enum zone_type)zid, nullptr)
					printk(KERN_CONT "%d:%s ", entry->node, entry->name);
				printk(KERN_CONT "\n");
			}
		}
	}
}

int zonelist_order_check(const char *value)
{
	if (*value == 'd' || *value == 'D' || *value == 'n' || *value == 'N')
		return 0;
	pr_warn("Ignoring unsupported numa_zonelist_order value:  %s\n", value);
	return -EINVAL;
}

int __init numa_zonelist_order_option(char *value)
{
	if (!value)
		return 0;
	return zonelist_order_check(value);
}
early_param("numa_zonelist_order", numa_zonelist_order_option);

} // namespace

extern "C" {

int zonerefs_fill_node(struct pglist_data *pgdat, struct zoneref *zonerefs)
{
	int nr = 0;
	for (int zid = MAX_NR_ZONES - 1; zid >= 0; zid--) {
		struct zone *zone = &pgdat->node_zones[zid];
		if (!managed_zone(zone))
			continue;
		zonerefs[nr].zone = zone;
		zonerefs[nr].zone_idx = zid;
		nr++;
		if (zid > policy_zone && zid != ZONE_MOVABLE)
			policy_zone = zid;
	}
	return nr;
}

void zonelist_build_all(struct pglist_data *pgdat)
{
	spin_lock(&zonelists_lock);
	memset(node_spread_load, 0, sizeof(node_spread_load));
	if (pgdat && !node_online(pgdat->node_id)) {
		zonelists_build_node(pgdat);
	} else {
		for_each_online_pgdat_do(zonelists_build_node);
	}
	spin_unlock(&zonelists_lock);
}

void page_alloc_build_zonelists(void)
{
	zonelist_build_all(nullptr);
	// At start-up: the boot per-CPU sets and the boot task's memory nodes.
	if (kernel_state == KERNEL_STATE_BOOTING) {
		boot_pcp_sets_init();
		zonelists_verify();
		cpuset_init_current_mems_allowed();
	}

	grouping_total_pages = grouping_pages_count();
	// Grouping by mobility needs a few page blocks of every migrate type.
	mobility_grouping_off = grouping_total_pages < pageblock_nr_pages * MIGRATE_TYPES;
	pr_info("Built %i zonelists, mobility grouping %s.  Total pages: %ld\n", (int)nr_online_nodes,
	        mobility_grouping_off ? "off" : "on", (long)grouping_total_pages);
	pr_info("Policy zone: %s\n", zone_names[policy_zone]);
}

int numa_zonelist_order_write(const char __user *buffer, size_t len)
{
	// Only what the user wrote, at most the stored size, terminated.
	char value[sizeof(numa_zonelist_order) + 1] = {};
	size_t n = min(len, sizeof(numa_zonelist_order));
	if (copy_from_user(value, buffer, n))
		return -EFAULT;
	return zonelist_order_check(value);
}

}
