// VM counters: updates and reads. Each zone and node counter has a shared
// value (and a system-wide total) plus a small signed differential per CPU
// that reaches the shared values only when it passes the CPU's threshold.
#include <zorva/vmstat.h>
#include <zorva/kernel.h>
#include <zorva/cpumask.h>
#include <zorva/irqflags.h>
#include <zorva/cpuhotplug.h>
#include "internal.h"

extern "C" {

atomic_long_t vm_zone_stat[NR_VM_ZONE_STAT_ITEMS];
atomic_long_t vm_numa_stat[NR_VM_NUMA_STAT_ITEMS];
atomic_long_t vm_node_stat[NR_VM_NODE_STAT_ITEMS];
DEFINE_PER_CPU(struct vm_event_state, vm_event_states);

}

namespace {

struct zone_pcp_set *this_zone_set(struct zone *zone)
{
	return this_cpu_ptr(zone->pageset);
}

struct node_cpu_stats *this_node_set(struct pglist_data *pgdat)
{
	return this_cpu_ptr(pgdat->per_cpu_nodestats);
}

void zone_page_state_add(long x, struct zone *zone, enum zone_stat_item item)
{
	atomic_long_add(x, &zone->vm_stat[item]);
	atomic_long_add(x, &vm_zone_stat[item]);
}

void node_page_state_add(long x, struct pglist_data *pgdat, enum node_stat_item item)
{
	atomic_long_add(x, &pgdat->vm_stat[item]);
	atomic_long_add(x, &vm_node_stat[item]);
}

// The plain update of one differential: fold x when it passes the threshold.
template <typename Add>
void mod_diff(s8 *diff, s8 threshold, long delta, Add add)
{
	long x = *diff + delta;
	if (x > threshold || x < -threshold) {
		add(x);
		x = 0;
	}
	*diff = (s8)x;
}

// Increment (dir 1) or decrement (dir -1) by one; a fold oversteps by half
// a threshold in the direction of travel so that a steadily moving counter
// does not fold on every second call.
template <typename Add>
void step_diff(s8 *diff, s8 threshold, int dir, Add add)
{
	long v = *diff + dir;
	if (dir * v > threshold) {
		long overstep = threshold >> 1;
		add(v + dir * overstep);
		v = -dir * overstep;
	}
	*diff = (s8)v;
}

// The interrupt-safe update: a compare-and-exchange loop on this CPU's
// differential, retried when an interrupt changed it in between.
template <typename Add>
void mod_diff_atomic(s8 *diff, const s8 *threshold, long delta, int mode, Add add)
{
	long z;
	s8 o = __atomic_load_n(diff, __ATOMIC_RELAXED);
	for (;;) {
		long t = __atomic_load_n(threshold, __ATOMIC_RELAXED);
		long n = o + delta;
		z = 0;
		if (n > t || n < -t) {
			long os = mode * (t / 2);
			z = n + os;
			n = -os;
		}
		if (__atomic_compare_exchange_n(diff, &o, (s8)n, false, __ATOMIC_RELAXED,
		                                __ATOMIC_RELAXED))
			break;
	}
	if (z)
		add(z);
}

unsigned long clamp_read(long x) { return x < 0 ? 0 : (unsigned long)x; }

} // namespace

extern "C" {

void __mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta)
{
	struct zone_pcp_set *set = this_zone_set(zone);
	mod_diff(&set->vm_stat_diff[item], set->stat_threshold, delta,
	         [&](long x) { zone_page_state_add(x, zone, item); });
}

void __mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, long delta)
{
	struct node_cpu_stats *set = this_node_set(pgdat);
	mod_diff(&set->vm_node_stat_diff[item], set->stat_threshold, delta,
	         [&](long x) { node_page_state_add(x, pgdat, item); });
}

void __inc_zone_state(struct zone *zone, enum zone_stat_item item)
{
	struct zone_pcp_set *set = this_zone_set(zone);
	step_diff(&set->vm_stat_diff[item], set->stat_threshold, 1,
	          [&](long x) { zone_page_state_add(x, zone, item); });
}

void __dec_zone_state(struct zone *zone, enum zone_stat_item item)
{
	struct zone_pcp_set *set = this_zone_set(zone);
	step_diff(&set->vm_stat_diff[item], set->stat_threshold, -1,
	          [&](long x) { zone_page_state_add(x, zone, item); });
}

void __inc_node_state(struct pglist_data *pgdat, enum node_stat_item item)
{
	struct node_cpu_stats *set = this_node_set(pgdat);
	step_diff(&set->vm_node_stat_diff[item], set->stat_threshold, 1,
	          [&](long x) { node_page_state_add(x, pgdat, item); });
}

void __dec_node_state(struct pglist_data *pgdat, enum node_stat_item item)
{
	struct node_cpu_stats *set = this_node_set(pgdat);
	step_diff(&set->vm_node_stat_diff[item], set->stat_threshold, -1,
	          [&](long x) { node_page_state_add(x, pgdat, item); });
}

void __inc_zone_page_state(struct page *page, enum zone_stat_item item)
{
	__inc_zone_state(page_zone(page), item);
}

void __dec_zone_page_state(struct page *page, enum zone_stat_item item)
{
	__dec_zone_state(page_zone(page), item);
}

void __inc_node_page_state(struct page *page, enum node_stat_item item)
{
	__inc_node_state(page_pgdat(page), item);
}

void __dec_node_page_state(struct page *page, enum node_stat_item item)
{
	__dec_node_state(page_pgdat(page), item);
}

static void mod_zone_state(struct zone *zone, enum zone_stat_item item, long delta, int mode)
{
	struct zone_pcp_set *set = this_zone_set(zone);
	mod_diff_atomic(&set->vm_stat_diff[item], &set->stat_threshold, delta, mode,
	                [&](long x) { zone_page_state_add(x, zone, item); });
}

static void mod_node_state(struct pglist_data *pgdat, enum node_stat_item item, long delta,
                           int mode)
{
	struct node_cpu_stats *set = this_node_set(pgdat);
	mod_diff_atomic(&set->vm_node_stat_diff[item], &set->stat_threshold, delta, mode,
	                [&](long x) { node_page_state_add(x, pgdat, item); });
}

void mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta)
{
	mod_zone_state(zone, item, delta, 0);
}

void inc_zone_page_state(struct page *page, enum zone_stat_item item)
{
	mod_zone_state(page_zone(page), item, 1, 1);
}

void dec_zone_page_state(struct page *page, enum zone_stat_item item)
{
	mod_zone_state(page_zone(page), item, -1, -1);
}

void mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, long delta)
{
	mod_node_state(pgdat, item, delta, 0);
}

void inc_node_page_state(struct page *page, enum node_stat_item item)
{
	mod_node_state(page_pgdat(page), item, 1, 1);
}

void dec_node_page_state(struct page *page, enum node_stat_item item)
{
	mod_node_state(page_pgdat(page), item, -1, -1);
}

void __inc_numa_counter(struct zone *zone, enum numa_stat_item item)
{
	// Zones that still share the boot set would mix their outcomes in one
	// differential: count them straight into the zone.
	if (zone->pageset == &boot_pcp_set) {
		atomic_long_inc(&zone->vm_numa_stat[item]);
		atomic_long_inc(&vm_numa_stat[item]);
		return;
	}
	u16 *diff = &this_zone_set(zone)->vm_numa_stat_diff[item];
	u16 v = (u16)(*diff + 1);
	if (v > 65533) {
		atomic_long_add(v, &zone->vm_numa_stat[item]);
		atomic_long_add(v, &vm_numa_stat[item]);
		v = 0;
	}
	*diff = v;
}

unsigned long global_zone_counter_read(enum zone_stat_item item)
{
	return clamp_read(atomic_long_read(&vm_zone_stat[item]));
}

unsigned long global_node_counter_read(enum node_stat_item item)
{
	return clamp_read(atomic_long_read(&vm_node_stat[item]));
}

unsigned long global_numa_counter_read(enum numa_stat_item item)
{
	return (unsigned long)atomic_long_read(&vm_numa_stat[item]);
}

unsigned long zone_counter_read(struct zone *zone, enum zone_stat_item item)
{
	return clamp_read(atomic_long_read(&zone->vm_stat[item]));
}

unsigned long zone_counter_read_exact(struct zone *zone, enum zone_stat_item item)
{
	long x = atomic_long_read(&zone->vm_stat[item]);
	unsigned int cpu;
	for_each_online_cpu(cpu)
		x += per_cpu_ptr(zone->pageset, cpu)->vm_stat_diff[item];
	return clamp_read(x);
}

unsigned long node_counter_read(struct pglist_data *pgdat, enum node_stat_item item)
{
	return clamp_read(atomic_long_read(&pgdat->vm_stat[item]));
}

unsigned long node_zone_counters_sum(int node, enum zone_stat_item item)
{
	unsigned long sum = 0;
	for (struct zone &zone : NODE_DATA(node)->node_zones)
		sum += zone_counter_read(&zone, item);
	return sum;
}

unsigned long zone_numa_counter_read_exact(struct zone *zone, enum numa_stat_item item)
{
	long x = atomic_long_read(&zone->vm_numa_stat[item]);
	unsigned int cpu;
	for_each_online_cpu(cpu)
		x += per_cpu_ptr(zone->pageset, cpu)->vm_numa_stat_diff[item];
	return (unsigned long)x;
}

unsigned long node_numa_counters_sum(int node, enum numa_stat_item item)
{
	unsigned long sum = 0;
	for (struct zone &zone : NODE_DATA(node)->node_zones)
		sum += zone_numa_counter_read_exact(&zone, item);
	return sum;
}

void all_vm_events(unsigned long *result)
{
	for (int i = 0; i < NR_VM_EVENT_ITEMS; i++)
		result[i] = 0;
	unsigned int cpu;
	cpus_read_lock();
	for_each_online_cpu(cpu) {
		for (int i = 0; i < NR_VM_EVENT_ITEMS; i++)
			result[i] += per_cpu(vm_event_states, cpu).event[i];
	}
	cpus_read_unlock();
}

}
