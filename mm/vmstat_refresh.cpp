// VM counters: the per-CPU fold thresholds, the folding of differentials
// into the shared values (periodic, forced, at idle and for CPUs that went
// away), and the work items and CPU hot-plug stages that drive it.
#include <zorva/vmstat.h>
#include <zorva/kernel.h>
#include <zorva/bitops.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/topology.h>
#include <zorva/workqueue.h>
#include <zorva/jiffies.h>
#include <zorva/timer.h>
#include <zorva/sched.h>
#include <zorva/start.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include "internal.h"

extern "C" {

int stat_interval = HZ;
struct workqueue *mm_percpu_wq;

// Each CPU's refresh work, and the system-wide item that restarts the
// per-CPU work of CPUs whose counters changed again.
static DEFINE_PER_CPU(struct delayed_work, vmstat_work);
static struct delayed_work vmstat_supervisor;

}

namespace {

// Differentials are folded once they pass the threshold; the threshold
// stays at most 125 so that an 8-bit differential plus one step (or a
// folded remainder of half a threshold) never overflows.
constexpr int kMaxThreshold = 125;
// Refresh rounds without changes after which a remote page list is drained.
constexpr s8 kPagesetExpire = 3;

bool bytes_nonzero(const void *p, size_t n)
{
	const u8 *b = (const u8 *)p;
	for (size_t i = 0; i < n; i++)
		if (b[i])
			return true;
	return false;
}

// Adds the per-item totals of one fold to the system-wide values; the
// number of items that changed.
int global_stat_diffs_add(const long *zone_diff, const long *numa_diff, const long *node_diff)
{
	int changes = 0;
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++)
		if (zone_diff[i]) {
			atomic_long_add(zone_diff[i], &vm_zone_stat[i]);
			changes++;
		}
	for (int i = 0; i < NR_VM_NUMA_STAT_ITEMS; i++)
		if (numa_diff[i]) {
			atomic_long_add(numa_diff[i], &vm_numa_stat[i]);
			changes++;
		}
	for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++)
		if (node_diff[i]) {
			atomic_long_add(node_diff[i], &vm_node_stat[i]);
			changes++;
		}
	return changes;
}

unsigned long stat_interval_rounded(void)
{
	return round_jiffies_relative((unsigned long)READ_ONCE(stat_interval));
}

void vmstat_cpu_update(struct work_item *work)
{
	(void)work;
	// Counters that stopped changing let the work lapse; the supervisor
	// restarts it when they change again.
	if (cpu_stat_diffs_flush(true))
		queue_delayed_work_on((int)smp_processor_id(), mm_percpu_wq,
		                      this_cpu_ptr(&vmstat_work), stat_interval_rounded());
}

void vmstat_supervise(struct work_item *work)
{
	(void)work;
	unsigned int cpu;
	cpus_read_lock();
	for_each_online_cpu(cpu) {
		struct delayed_work *dw = &per_cpu(vmstat_work, cpu);
		if (!delayed_work_pending(dw) && cpu_stat_diffs_pending((int)cpu))
			queue_delayed_work_on((int)cpu, mm_percpu_wq, dw, 0);
	}
	cpus_read_unlock();
	queue_delayed_work_on(WORK_CPU_UNBOUND, system_wq, &vmstat_supervisor,
	                      stat_interval_rounded());
}

void vmstat_refresh_cpu(struct work_item *work)
{
	(void)work;
	cpu_stat_diffs_flush(true);
}

int vmstat_cpu_online_cb(unsigned int cpu)
{
	stat_thresholds_refresh();
	node_set_state(cpu_to_node((int)cpu), N_CPU);
	return 0;
}

int vmstat_cpu_down_prep_cb(unsigned int cpu)
{
	cancel_delayed_work_sync(&per_cpu(vmstat_work, cpu));
	return 0;
}

int vmstat_cpu_dead_cb(unsigned int cpu)
{
	stat_thresholds_refresh();
	int node = cpu_to_node((int)cpu);
	if (cpumask_weight(cpumask_of_node(node)) > 0)
		return 0;
	node_clear_state(node, N_CPU);
	return 0;
}

} // namespace

extern "C" {

int stat_threshold_normal(struct zone *zone)
{
	// Zone size in units of 128 MiB (2048 pages of 64 KiB).
	unsigned long mem = zone->managed_pages >> 11;
	int threshold = 2 * fls(num_online_cpus()) * (1 + fls((unsigned int)mem));
	return min(threshold, kMaxThreshold);
}

int stat_threshold_pressure(struct zone *zone)
{
	// Keeps the drift of all CPUs together within the gap between the low
	// and min watermarks.
	long distance = (long)low_wmark_pages(zone) - (long)min_wmark_pages(zone);
	long threshold = distance / (long)num_online_cpus();
	return (int)clamp(threshold, 1L, (long)kMaxThreshold);
}

void stat_thresholds_refresh(void)
{
	unsigned int cpu;
	for_each_online_pgdat_do([](pg_data_t *pgdat) {
		unsigned int c;
		for_each_online_cpu(c)
			per_cpu_ptr(pgdat->per_cpu_nodestats, c)->stat_threshold = 0;
	});
	for_each_populated_zone_do([&](struct zone *zone) {
		struct pglist_data *pgdat = zone->owner_node;
		int threshold = stat_threshold_normal(zone);
		for_each_online_cpu(cpu) {
			// The boot sets are shared by every zone that has no sets of
			// its own: with threshold 0 their updates fold at once instead
			// of mixing the zones' differentials.
			if (zone->pageset != &boot_pcp_set)
				per_cpu_ptr(zone->pageset, cpu)->stat_threshold = (s8)threshold;
			// A node runs on the threshold of its largest populated zone.
			struct node_cpu_stats *ns = per_cpu_ptr(pgdat->per_cpu_nodestats, cpu);
			ns->stat_threshold = (s8)max((int)ns->stat_threshold, threshold);
		}
		// Below the drift mark the free-page count may be off by more than
		// the watermarks tolerate: watermark checks read it exactly there.
		long tolerate = (long)low_wmark_pages(zone) - (long)min_wmark_pages(zone);
		long drift = (long)num_online_cpus() * threshold;
		if (drift > tolerate)
			zone->percpu_drift_mark = high_wmark_pages(zone) + (unsigned long)drift;
	});
}

void node_stat_thresholds_set(struct pglist_data *pgdat, int (*calc)(struct zone *))
{
	for (int i = 0; i < pgdat->nr_zones; i++) {
		struct zone *zone = &pgdat->node_zones[i];
		if (!zone->percpu_drift_mark || zone->pageset == &boot_pcp_set)
			continue;
		int threshold = calc(zone);
		unsigned int cpu;
		for_each_online_cpu(cpu)
			per_cpu_ptr(zone->pageset, cpu)->stat_threshold = (s8)threshold;
	}
}

int cpu_stat_diffs_flush(bool do_pagesets)
{
	long zone_diff[NR_VM_ZONE_STAT_ITEMS] = {};
	long numa_diff[NR_VM_NUMA_STAT_ITEMS] = {};
	long node_diff[NR_VM_NODE_STAT_ITEMS] = {};
	int changes = 0;

	for_each_populated_zone_do([&](struct zone *zone) {
		struct zone_pcp_set *p = this_cpu_ptr(zone->pageset);
		for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++) {
			// An exchange, so that an update from an interrupt on this CPU
			// is either folded here or stays in the differential.
			long v = __atomic_exchange_n(&p->vm_stat_diff[i], (s8)0, __ATOMIC_RELAXED);
			if (v) {
				atomic_long_add(v, &zone->vm_stat[i]);
				zone_diff[i] += v;
				p->expire = kPagesetExpire;
			}
		}
		for (int i = 0; i < NR_VM_NUMA_STAT_ITEMS; i++) {
			long v = __atomic_exchange_n(&p->vm_numa_stat_diff[i], (u16)0, __ATOMIC_RELAXED);
			if (v) {
				atomic_long_add(v, &zone->vm_numa_stat[i]);
				numa_diff[i] += v;
				p->expire = kPagesetExpire;
			}
		}
		if (!do_pagesets)
			return;
		_cond_resched();
		// A remote zone's page list left untouched for a few rounds goes
		// back to the buddy lists, where its node can use it.
		if (!p->expire || !p->pcp.count)
			return;
		if (zone->node == numa_node_id()) {
			p->expire = 0;
			return;
		}
		if (--p->expire)
			return;
		if (p->pcp.count) {
			pcp_drain_some(zone, p);
			changes++;
		}
	});

	for_each_online_pgdat_do([&](pg_data_t *pgdat) {
		struct node_cpu_stats *p = this_cpu_ptr(pgdat->per_cpu_nodestats);
		for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++) {
			long v = __atomic_exchange_n(&p->vm_node_stat_diff[i], (s8)0, __ATOMIC_RELAXED);
			if (v) {
				atomic_long_add(v, &pgdat->vm_stat[i]);
				node_diff[i] += v;
			}
		}
	});

	return changes + global_stat_diffs_add(zone_diff, numa_diff, node_diff);
}

bool cpu_stat_diffs_pending(int cpu)
{
	bool pending = false;
	for_each_populated_zone_do([&](struct zone *zone) {
		struct zone_pcp_set *p = per_cpu_ptr(zone->pageset, cpu);
		if (bytes_nonzero(p->vm_stat_diff, sizeof(p->vm_stat_diff)) ||
		    bytes_nonzero(p->vm_numa_stat_diff, sizeof(p->vm_numa_stat_diff)))
			pending = true;
	});
	return pending;
}

void vmstat_idle_flush(void)
{
	if (READ_ONCE(kernel_state) != KERNEL_STATE_RUNNING)
		return;
	// Only while the CPU's work is still pending: it would flush on its
	// own otherwise, and the supervisor restarts it. The work stays queued.
	if (!delayed_work_pending(this_cpu_ptr(&vmstat_work)))
		return;
	if (!cpu_stat_diffs_pending((int)smp_processor_id()))
		return;
	cpu_stat_diffs_flush(false);
}

void dead_cpu_stat_diffs_fold(int cpu)
{
	long zone_diff[NR_VM_ZONE_STAT_ITEMS] = {};
	long numa_diff[NR_VM_NUMA_STAT_ITEMS] = {};
	long node_diff[NR_VM_NODE_STAT_ITEMS] = {};

	for_each_populated_zone_do([&](struct zone *zone) {
		struct zone_pcp_set *p = per_cpu_ptr(zone->pageset, cpu);
		for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++)
			if (p->vm_stat_diff[i]) {
				long v = p->vm_stat_diff[i];
				p->vm_stat_diff[i] = 0;
				atomic_long_add(v, &zone->vm_stat[i]);
				zone_diff[i] += v;
			}
		for (int i = 0; i < NR_VM_NUMA_STAT_ITEMS; i++)
			if (p->vm_numa_stat_diff[i]) {
				long v = p->vm_numa_stat_diff[i];
				p->vm_numa_stat_diff[i] = 0;
				atomic_long_add(v, &zone->vm_numa_stat[i]);
				numa_diff[i] += v;
			}
	});

	for_each_online_pgdat_do([&](pg_data_t *pgdat) {
		struct node_cpu_stats *p = per_cpu_ptr(pgdat->per_cpu_nodestats, cpu);
		for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++)
			if (p->vm_node_stat_diff[i]) {
				long v = p->vm_node_stat_diff[i];
				p->vm_node_stat_diff[i] = 0;
				atomic_long_add(v, &pgdat->vm_stat[i]);
				node_diff[i] += v;
			}
	});

	global_stat_diffs_add(zone_diff, numa_diff, node_diff);
}

void dead_cpu_events_fold(int cpu)
{
	unsigned long *dead = per_cpu(vm_event_states, cpu).event;
	unsigned long *here = this_cpu_ptr(&vm_event_states)->event;
	for (int i = 0; i < NR_VM_EVENT_ITEMS; i++) {
		here[i] += dead[i];
		dead[i] = 0;
	}
}

void zone_pcp_stat_drain(struct zone *zone, struct zone_pcp_set *set)
{
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++)
		if (set->vm_stat_diff[i]) {
			long v = set->vm_stat_diff[i];
			set->vm_stat_diff[i] = 0;
			atomic_long_add(v, &zone->vm_stat[i]);
			atomic_long_add(v, &vm_zone_stat[i]);
		}
	for (int i = 0; i < NR_VM_NUMA_STAT_ITEMS; i++)
		if (set->vm_numa_stat_diff[i]) {
			long v = set->vm_numa_stat_diff[i];
			set->vm_numa_stat_diff[i] = 0;
			atomic_long_add(v, &zone->vm_numa_stat[i]);
			atomic_long_add(v, &vm_numa_stat[i]);
		}
}

int vmstat_refresh(struct sysctl_table *table, int write, void *buffer, size_t *lenp,
                   long long *ppos)
{
	(void)table;
	(void)buffer;
	int err = work_run_on_each_cpu(vmstat_refresh_cpu);
	if (err)
		return err;
	// Transient negatives are expected between folds; after a fold of every
	// CPU a negative total means an accounting fault somewhere.
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++) {
		long v = atomic_long_read(&vm_zone_stat[i]);
		if (v < 0) {
			printk(KERN_WARNING "%s: %s %ld\n", "vmstat_refresh", vmstat_text[i], v);
			err = -EINVAL;
		}
	}
	for (int i = 0; i < NR_VM_NUMA_STAT_ITEMS; i++) {
		long v = atomic_long_read(&vm_numa_stat[i]);
		if (v < 0) {
			printk(KERN_WARNING "%s: %s %ld\n", "vmstat_refresh",
			       vmstat_text[VMSTAT_NUMA_NAMES + i], v);
			err = -EINVAL;
		}
	}
	if (err)
		return err;
	if (write)
		*ppos += (long long)*lenp;
	else
		*lenp = 0;
	return 0;
}

void vm_stat_init(void)
{
	mm_percpu_wq = alloc_workqueue("mm_percpu_wq", WQ_MEM_RECLAIM, 0);

	if (__cpuhp_setup_state(CPUHP_MM_VMSTAT_DEAD, "mm/vmstat:dead", false, nullptr,
	                        vmstat_cpu_dead_cb, false) < 0)
		printk(KERN_ERR "vmstat: failed to register 'dead' hotplug state\n");
	if (__cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "mm/vmstat:online", false,
	                        vmstat_cpu_online_cb, vmstat_cpu_down_prep_cb, false) < 0)
		printk(KERN_ERR "vmstat: failed to register 'online' hotplug state\n");

	unsigned int cpu;
	cpus_read_lock();
	for_each_online_cpu(cpu) {
		int node = cpu_to_node((int)cpu);
		if (node >= 0 && node < MAX_NUMNODES)
			node_set_state(node, N_CPU);
	}
	cpus_read_unlock();

	for_each_possible_cpu(cpu)
		INIT_DEFERRABLE_WORK(&per_cpu(vmstat_work, cpu), vmstat_cpu_update);
	INIT_DEFERRABLE_WORK(&vmstat_supervisor, vmstat_supervise);
	queue_delayed_work_on(WORK_CPU_UNBOUND, system_wq, &vmstat_supervisor,
	                      stat_interval_rounded());

	vmstat_proc_files_create();
}

// The memory manager's start-up step after the workqueues exist.
void mm_internals_setup(void)
{
	vm_stat_init();
}

}
