// VM counters: per-zone, per-node and system-wide page counts kept with small
// per-CPU differentials, and per-CPU event counters.
#pragma once

#include <zorva/mmzone.h>

__BEGIN_C
extern atomic_long_t vm_zone_stat[NR_VM_ZONE_STAT_ITEMS];
extern atomic_long_t vm_numa_stat[NR_VM_NUMA_STAT_ITEMS];
extern atomic_long_t vm_node_stat[NR_VM_NODE_STAT_ITEMS];

struct vm_event_state {
	unsigned long event[NR_VM_EVENT_ITEMS];
};
// Per-CPU event counters.
DECLARE_PER_CPU(struct vm_event_state, vm_event_states);

// The dirty-page limits that /proc/vmstat shows between the node counters
// and the event counters (computed by the writeback code when read).
enum writeback_stat_item {
	NR_DIRTY_THRESHOLD,
	NR_DIRTY_BG_THRESHOLD,
	NR_VM_WRITEBACK_STAT_ITEMS
};

// The counters' names, in /proc/vmstat order: zone, NUMA, node, the two
// dirty limits, then events. The VMSTAT_*_NAMES offsets index the families.
extern const char *const vmstat_text[];
#define VMSTAT_NUMA_NAMES ((int)NR_VM_ZONE_STAT_ITEMS)
#define VMSTAT_NODE_NAMES (VMSTAT_NUMA_NAMES + (int)NR_VM_NUMA_STAT_ITEMS)
#define VMSTAT_WRITEBACK_NAMES (VMSTAT_NODE_NAMES + (int)NR_VM_NODE_STAT_ITEMS)
#define VMSTAT_EVENT_NAMES (VMSTAT_WRITEBACK_NAMES + (int)NR_VM_WRITEBACK_STAT_ITEMS)
#define NR_VMSTAT_NAMES (VMSTAT_EVENT_NAMES + (int)NR_VM_EVENT_ITEMS)

// Updates whose caller already keeps interrupts on this CPU away.
void __mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta);
void __mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, long delta);
void __inc_zone_state(struct zone *zone, enum zone_stat_item item);
void __dec_zone_state(struct zone *zone, enum zone_stat_item item);
void __inc_node_state(struct pglist_data *pgdat, enum node_stat_item item);
void __dec_node_state(struct pglist_data *pgdat, enum node_stat_item item);
void __inc_zone_page_state(struct page *page, enum zone_stat_item item);
void __dec_zone_page_state(struct page *page, enum zone_stat_item item);
void __inc_node_page_state(struct page *page, enum node_stat_item item);
void __dec_node_page_state(struct page *page, enum node_stat_item item);
// Updates safe from any context.
void mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta);
void inc_zone_page_state(struct page *page, enum zone_stat_item item);
void dec_zone_page_state(struct page *page, enum zone_stat_item item);
void mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, long delta);
void inc_node_page_state(struct page *page, enum node_stat_item item);
void dec_node_page_state(struct page *page, enum node_stat_item item);
void __inc_numa_counter(struct zone *zone, enum numa_stat_item item);

// Reads (page counts are 0 when the total is transiently negative).
unsigned long global_zone_counter_read(enum zone_stat_item item);
unsigned long global_node_counter_read(enum node_stat_item item);
unsigned long global_numa_counter_read(enum numa_stat_item item);
unsigned long zone_counter_read(struct zone *zone, enum zone_stat_item item);
unsigned long zone_counter_read_exact(struct zone *zone, enum zone_stat_item item);
unsigned long node_counter_read(struct pglist_data *pgdat, enum node_stat_item item);
unsigned long node_zone_counters_sum(int node, enum zone_stat_item item);
unsigned long node_numa_counters_sum(int node, enum numa_stat_item item);
unsigned long zone_numa_counter_read_exact(struct zone *zone, enum numa_stat_item item);
void all_vm_events(unsigned long *result);

// Thresholds and folding.
int stat_threshold_normal(struct zone *zone);
int stat_threshold_pressure(struct zone *zone);
void stat_thresholds_refresh(void);
void node_stat_thresholds_set(struct pglist_data *pgdat, int (*calc)(struct zone *));
int cpu_stat_diffs_flush(bool do_pagesets);
bool cpu_stat_diffs_pending(int cpu);
void vmstat_idle_flush(void);
void dead_cpu_stat_diffs_fold(int cpu);
void dead_cpu_events_fold(int cpu);
void zone_pcp_stat_drain(struct zone *zone, struct zone_pcp_set *set);

// The periodic refresh: the interval in jiffies (sysctl vm.stat_interval)
// and the per-CPU workqueue that runs it and the per-CPU drains.
extern int stat_interval;
extern struct workqueue *mm_percpu_wq;
// The handler of /proc/sys/vm/stat_refresh: folds every CPU's differentials
// now; -EINVAL when a zone or NUMA total is still negative.
struct sysctl_table;
int vmstat_refresh(struct sysctl_table *table, int write, void *buffer, size_t *lenp,
                   long long *ppos);
void vm_stat_init(void);
__END_C

// Event counters: plain per-CPU adds.
static inline void __count_vm_events(enum vm_event_item item, long delta)
{
	__this_cpu_add(vm_event_states.event[item], delta);
}
static inline void __count_vm_event(enum vm_event_item item) { __count_vm_events(item, 1); }
static inline void count_vm_events(enum vm_event_item item, long delta) { __count_vm_events(item, delta); }
static inline void count_vm_event(enum vm_event_item item) { __count_vm_events(item, 1); }
static inline void __count_zid_vm_events_pgalloc(int zid, long delta)
{
	__count_vm_events((enum vm_event_item)(PGALLOC_DMA + zid), delta);
}

__BEGIN_C
// The VM-statistics set-up once workqueues exist ("mm_percpu_wq", the
// refresh work and the hot-plug states).
void mm_internals_setup(void);
__END_C
