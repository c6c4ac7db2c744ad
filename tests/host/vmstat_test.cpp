// VM counters on a synthetic machine of two nodes: the fold and overstep
// rules of the update forms, the NUMA fold, the thresholds and drift marks,
// the flushes (per CPU, dead CPU, per-CPU set), the forced refresh handler
// and the periodic refresh's work items and hot-plug stages.
//
// The test thread is CPU 0 (the host's smp_processor_id hands out CPU
// numbers per thread, starting at 0); other CPUs' differentials are set
// directly, as those CPUs would have left them.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/cpumask.h>
#include "support/host_shims.h"
#include "support/host_topology.h"
#include "../../mm/internal.h"
#include <zorva/vmstat.h>
#include <zorva/workqueue.h>
#include <zorva/cpuhotplug.h>
#include <zorva/start.h>
#include <zorva/errno.h>
#include <zorva/jiffies.h>


namespace {

struct QueuedWork {
	int cpu;
	struct workqueue *wq;
	struct delayed_work *dwork;
	unsigned long delay;
};
std::vector<QueuedWork> g_queued;
std::vector<struct delayed_work *> g_cancelled;
std::vector<struct zone *> g_drained;
struct workqueue *const kMmWq = (struct workqueue *)0x1000;
std::string g_wq_name;
unsigned int g_wq_flags;
int g_run_each_cpu_result;
int g_run_each_cpu_calls;

struct HotplugStage {
	std::string name;
	int (*startup)(unsigned int);
	int (*teardown)(unsigned int);
	bool invoke;
};
std::map<int, HotplugStage> g_stages;

} // namespace

extern "C" {
struct pglist_data *node_data[MAX_NUMNODES];
nodemask_t node_states[NR_NODE_STATES];

int _cond_resched(void) { return 0; }
void vmstat_proc_files_create(void) {}

void pcp_drain_some(struct zone *zone, struct zone_pcp_set *) { g_drained.push_back(zone); }

void init_timer_key(struct wheel_timer *timer, unsigned int flags, const char *, struct lockdep_class_key *)
{
	timer->flags = flags;
}
void delayed_work_timer_fn(unsigned long) {}

bool queue_delayed_work_on(int cpu, struct workqueue *wq, struct delayed_work *dwork, unsigned long delay)
{
	if (dwork->work.data.counter & WORK_DATA_PENDING)
		return false;
	dwork->work.data.counter |= WORK_DATA_PENDING;
	g_queued.push_back({cpu, wq, dwork, delay});
	return true;
}

bool cancel_delayed_work_sync(struct delayed_work *dwork)
{
	g_cancelled.push_back(dwork);
	bool was = dwork->work.data.counter & WORK_DATA_PENDING;
	dwork->work.data.counter &= ~WORK_DATA_PENDING;
	return was;
}

struct workqueue *__alloc_workqueue_key(const char *fmt, unsigned int flags, int, struct lockdep_class_key *,
                                        const char *, ...)
{
	g_wq_name = fmt;
	g_wq_flags = flags;
	return kMmWq;
}

// Runs the function here (on CPU 0), as the per-CPU run would on each CPU.
int work_run_on_each_cpu(work_func_t func)
{
	g_run_each_cpu_calls++;
	if (g_run_each_cpu_result)
		return g_run_each_cpu_result;
	func(nullptr);
	return 0;
}

unsigned long round_jiffies_relative(unsigned long j) { return j + 7; }

int __cpuhp_setup_state(enum cpuhp_state state, const char *name, bool invoke, int (*startup)(unsigned int),
                        int (*teardown)(unsigned int), bool)
{
	g_stages[state] = {name, startup, teardown, invoke};
	return 0;
}
}

namespace {

// Runs a queued delayed item as its worker would: pending cleared first.
void run_queued(const QueuedWork &q)
{
	q.dwork->work.data.counter &= ~WORK_DATA_PENDING;
	q.dwork->work.func(&q.dwork->work);
}

void set_online_cpus(unsigned int n)
{
	nr_cpu_ids = n;
	memset(&__cpu_online_mask, 0, sizeof(__cpu_online_mask));
	memset(&__cpu_possible_mask, 0, sizeof(__cpu_possible_mask));
	for (unsigned int c = 0; c < n; c++) {
		__cpu_online_mask.bits[c / 64] |= 1UL << (c % 64);
		__cpu_possible_mask.bits[c / 64] |= 1UL << (c % 64);
	}
}

constexpr unsigned long kPagesPer128M = 2048;

class VmstatTest : public ::testing::Test {
protected:
	pg_data_t nodes[2];

	void SetUp() override
	{
		set_online_cpus(8);
		memset(node_states, 0, sizeof(node_states));
		memset(node_data, 0, sizeof(node_data));
		memset(vm_zone_stat, 0, sizeof(vm_zone_stat));
		memset(vm_numa_stat, 0, sizeof(vm_numa_stat));
		memset(vm_node_stat, 0, sizeof(vm_node_stat));
		for (unsigned int cpu = 0; cpu < 8; cpu++)
			memset(&per_cpu(vm_event_states, cpu), 0, sizeof(struct vm_event_state));
		kernel_state = KERNEL_STATE_RUNNING;
		g_queued.clear();
		g_cancelled.clear();
		g_drained.clear();
		g_stages.clear();
		g_run_each_cpu_result = 0;
		g_run_each_cpu_calls = 0;
		host_log().clear();
		for (int node = 0; node < host_nr_nodes; node++)
			cpumask_clear(host_node_cpus(node));
		for (int cpu = 0; cpu < 8; cpu++) {
			host_topology_set_node(cpu, cpu < 4 ? 0 : 1);
			cpumask_set_cpu(cpu, host_node_cpus(cpu < 4 ? 0 : 1));
		}
		for (int nid = 0; nid < 2; nid++) {
			pg_data_t *pgdat = &nodes[nid];
			memset(pgdat, 0, sizeof(*pgdat));
			pgdat->node_id = nid;
			pgdat->nr_zones = MAX_NR_ZONES;
			pgdat->per_cpu_nodestats = alloc_percpu(struct node_cpu_stats);
			for (int z = 0; z < MAX_NR_ZONES; z++) {
				struct zone *zone = &pgdat->node_zones[z];
				zone->node = nid;
				zone->owner_node = pgdat;
				zone->name = zone_names_for_test[z];
				zone->pageset = alloc_percpu(struct zone_pcp_set);
			}
			// Only the Normal zone has memory: 16 GiB.
			struct zone *normal = &pgdat->node_zones[ZONE_NORMAL];
			normal->present_pages = normal->managed_pages = 128 * kPagesPer128M;
			node_data[nid] = pgdat;
			node_set_state(nid, N_ONLINE);
		}
	}

	void TearDown() override
	{
		for (pg_data_t &pgdat : nodes) {
			free_percpu(pgdat.per_cpu_nodestats);
			for (struct zone &zone : pgdat.node_zones)
				free_percpu(zone.pageset);
		}
	}

	struct zone *normal(int nid = 0) { return &nodes[nid].node_zones[ZONE_NORMAL]; }
	struct zone_pcp_set *set(struct zone *zone, int cpu) { return per_cpu_ptr(zone->pageset, cpu); }
	struct node_cpu_stats *nset(int nid, int cpu)
	{
		return per_cpu_ptr(nodes[nid].per_cpu_nodestats, cpu);
	}
	// A page descriptor of the zone (only its zone and node bits matter).
	struct page page_of(int nid, enum zone_type z)
	{
		struct page page = {};
		set_page_links(&page, z, nid);
		return page;
	}

	static constexpr const char *zone_names_for_test[MAX_NR_ZONES] = {"DMA", "Normal", "Movable"};
};

TEST(VmstatNames, FamiliesAreInProcVmstatOrder)
{
	struct Case {
		int index;
		const char *name;
	} cases[] = {
		{NR_FREE_PAGES, "nr_free_pages"},
		{NR_KERNEL_STACK_KB, "nr_kernel_stack"},
		{NR_FREE_CMA_PAGES, "nr_free_cma"},
		{VMSTAT_NUMA_NAMES + NUMA_HIT, "numa_hit"},
		{VMSTAT_NUMA_NAMES + NUMA_INTERLEAVE_HIT, "numa_interleave"},
		{VMSTAT_NUMA_NAMES + NUMA_OTHER, "numa_other"},
		{VMSTAT_NODE_NAMES + NR_INACTIVE_ANON, "nr_inactive_anon"},
		{VMSTAT_NODE_NAMES + NR_ANON_MAPPED, "nr_anon_pages"},
		{VMSTAT_NODE_NAMES + NR_FILE_MAPPED, "nr_mapped"},
		{VMSTAT_NODE_NAMES + NR_UNSTABLE_NFS, "nr_unstable"},
		{VMSTAT_NODE_NAMES + NR_WRITTEN, "nr_written"},
		{VMSTAT_WRITEBACK_NAMES + NR_DIRTY_THRESHOLD, "nr_dirty_threshold"},
		{VMSTAT_WRITEBACK_NAMES + NR_DIRTY_BG_THRESHOLD, "nr_dirty_background_threshold"},
		{VMSTAT_EVENT_NAMES + PGPGIN, "pgpgin"},
		{VMSTAT_EVENT_NAMES + PGALLOC_DMA, "pgalloc_dma"},
		{VMSTAT_EVENT_NAMES + PGALLOC_MOVABLE, "pgalloc_movable"},
		{VMSTAT_EVENT_NAMES + PGSCAN_SKIP_NORMAL, "pgskip_normal"},
		{VMSTAT_EVENT_NAMES + PGSCAN_ZONE_RECLAIM_FAILED, "zone_reclaim_failed"},
		{VMSTAT_EVENT_NAMES + NUMA_PAGE_MIGRATE, "numa_pages_migrated"},
		{VMSTAT_EVENT_NAMES + KCOMPACTD_WAKE, "compact_daemon_wake"},
		{VMSTAT_EVENT_NAMES + HTLB_BUDDY_PGALLOC, "htlb_buddy_alloc_success"},
		{VMSTAT_EVENT_NAMES + THP_SWPOUT_FALLBACK, "thp_swpout_fallback"},
		{VMSTAT_EVENT_NAMES + SWAP_RA_HIT, "swap_ra_hit"},
	};
	for (const Case &c : cases)
		EXPECT_STREQ(vmstat_text[c.index], c.name) << "index " << c.index;
	EXPECT_EQ(NR_VMSTAT_NAMES, 129);
	std::set<std::string> names;
	for (int i = 0; i < NR_VMSTAT_NAMES; i++)
		names.insert(vmstat_text[i]);
	EXPECT_EQ(names.size(), (size_t)NR_VMSTAT_NAMES) << "every name is distinct";
}

// Threshold 10: ten steps stay in the differential, the eleventh folds
// 11 + 5 and leaves -5 (and the mirror for decrements), in both the
// double-underscore and the interrupt-safe forms, for zone and node items.
TEST_F(VmstatTest, StepsOverstepByHalfAThresholdWhenTheyFold)
{
	struct zone *zone = normal();
	set(zone, 0)->stat_threshold = 10;
	nset(0, 0)->stat_threshold = 10;
	struct page page = page_of(0, ZONE_NORMAL);

	struct Form {
		const char *name;
		void (*inc)(struct page *);
		void (*dec)(struct page *);
	} forms[] = {
		{"__inc/__dec", [](struct page *p) { __inc_zone_page_state(p, NR_ZONE_ACTIVE_FILE); },
		 [](struct page *p) { __dec_zone_page_state(p, NR_ZONE_ACTIVE_FILE); }},
		{"inc/dec", [](struct page *p) { inc_zone_page_state(p, NR_ZONE_ACTIVE_FILE); },
		 [](struct page *p) { dec_zone_page_state(p, NR_ZONE_ACTIVE_FILE); }},
	};
	for (const Form &f : forms) {
		SCOPED_TRACE(f.name);
		atomic_long_set(&zone->vm_stat[NR_ZONE_ACTIVE_FILE], 0);
		atomic_long_set(&vm_zone_stat[NR_ZONE_ACTIVE_FILE], 0);
		set(zone, 0)->vm_stat_diff[NR_ZONE_ACTIVE_FILE] = 0;
		for (int i = 0; i < 10; i++)
			f.inc(&page);
		EXPECT_EQ(set(zone, 0)->vm_stat_diff[NR_ZONE_ACTIVE_FILE], 10);
		EXPECT_EQ(atomic_long_read(&zone->vm_stat[NR_ZONE_ACTIVE_FILE]), 0);
		f.inc(&page);
		EXPECT_EQ(set(zone, 0)->vm_stat_diff[NR_ZONE_ACTIVE_FILE], -5);
		EXPECT_EQ(atomic_long_read(&zone->vm_stat[NR_ZONE_ACTIVE_FILE]), 16);
		EXPECT_EQ(atomic_long_read(&vm_zone_stat[NR_ZONE_ACTIVE_FILE]), 16);
		// Down again: -5 to -10 stays, the next folds -11 - 5 and leaves +5.
		for (int i = 0; i < 5; i++)
			f.dec(&page);
		EXPECT_EQ(set(zone, 0)->vm_stat_diff[NR_ZONE_ACTIVE_FILE], -10);
		f.dec(&page);
		EXPECT_EQ(set(zone, 0)->vm_stat_diff[NR_ZONE_ACTIVE_FILE], 5);
		EXPECT_EQ(atomic_long_read(&zone->vm_stat[NR_ZONE_ACTIVE_FILE]), 0);
		// The true value is the shared value plus the differential: 11 - 6.
		EXPECT_EQ(zone_counter_read_exact(zone, NR_ZONE_ACTIVE_FILE), 5u);
	}

	struct NodeForm {
		const char *name;
		void (*inc)(struct page *);
	} node_forms[] = {
		{"__inc_node", [](struct page *p) { __inc_node_page_state(p, NR_FILE_PAGES); }},
		{"inc_node", [](struct page *p) { inc_node_page_state(p, NR_FILE_PAGES); }},
	};
	for (const NodeForm &f : node_forms) {
		SCOPED_TRACE(f.name);
		atomic_long_set(&nodes[0].vm_stat[NR_FILE_PAGES], 0);
		atomic_long_set(&vm_node_stat[NR_FILE_PAGES], 0);
		nset(0, 0)->vm_node_stat_diff[NR_FILE_PAGES] = 0;
		for (int i = 0; i < 11; i++)
			f.inc(&page);
		EXPECT_EQ(nset(0, 0)->vm_node_stat_diff[NR_FILE_PAGES], -5);
		EXPECT_EQ(node_counter_read(&nodes[0], NR_FILE_PAGES), 16u);
		EXPECT_EQ(global_node_counter_read(NR_FILE_PAGES), 16u);
	}
}

// A modification by more than one folds exactly what it brings, without
// overstep; both forms agree, and threshold 0 folds every change at once.
TEST_F(VmstatTest, ModificationsFoldTheWholeValueBeyondTheThreshold)
{
	struct zone *zone = normal();
	struct Case {
		int threshold;
		s8 start;
		long delta;
		s8 diff_after;
		long folded;
	} cases[] = {
		{10, 3, 7, 10, 0},   {10, 3, 8, 0, 11},  {10, -3, -8, 0, -11},
		{10, 9, -19, -10, 0}, {0, 0, 1, 0, 1},   {125, 120, 7, 0, 127},
	};
	for (int safe = 0; safe < 2; safe++) {
		for (const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << "safe " << safe << " threshold " << c.threshold
			                                << " start " << (int)c.start << " delta " << c.delta);
			atomic_long_set(&zone->vm_stat[NR_MLOCK], 0);
			set(zone, 0)->stat_threshold = (s8)c.threshold;
			set(zone, 0)->vm_stat_diff[NR_MLOCK] = c.start;
			if (safe)
				mod_zone_page_state(zone, NR_MLOCK, c.delta);
			else
				__mod_zone_page_state(zone, NR_MLOCK, c.delta);
			EXPECT_EQ(set(zone, 0)->vm_stat_diff[NR_MLOCK], c.diff_after);
			EXPECT_EQ(atomic_long_read(&zone->vm_stat[NR_MLOCK]), c.folded);
		}
	}
	// The node forms follow the same rule.
	nset(0, 0)->stat_threshold = 4;
	mod_node_page_state(&nodes[0], NR_SHMEM, 3);
	__mod_node_page_state(&nodes[0], NR_SHMEM, 2);
	EXPECT_EQ(nset(0, 0)->vm_node_stat_diff[NR_SHMEM], 0);
	EXPECT_EQ(atomic_long_read(&nodes[0].vm_stat[NR_SHMEM]), 5);
	EXPECT_EQ(atomic_long_read(&vm_node_stat[NR_SHMEM]), 5);
}

TEST_F(VmstatTest, NumaDifferentialFoldsWholeAt65534)
{
	struct zone *zone = normal();
	set(zone, 0)->vm_numa_stat_diff[NUMA_LOCAL] = 65532;
	__inc_numa_counter(zone, NUMA_LOCAL);
	EXPECT_EQ(set(zone, 0)->vm_numa_stat_diff[NUMA_LOCAL], 65533);
	EXPECT_EQ(atomic_long_read(&zone->vm_numa_stat[NUMA_LOCAL]), 0);
	__inc_numa_counter(zone, NUMA_LOCAL);
	EXPECT_EQ(set(zone, 0)->vm_numa_stat_diff[NUMA_LOCAL], 0);
	EXPECT_EQ(atomic_long_read(&zone->vm_numa_stat[NUMA_LOCAL]), 65534);
	EXPECT_EQ(global_numa_counter_read(NUMA_LOCAL), 65534u);
	__inc_numa_counter(zone, NUMA_LOCAL);
	EXPECT_EQ(zone_numa_counter_read_exact(zone, NUMA_LOCAL), 65535u);
}

TEST_F(VmstatTest, NormalThresholdGrowsWithCpusAndZoneSizeUpTo125)
{
	struct Case {
		unsigned int cpus;
		unsigned long managed;
		int threshold;
	} cases[] = {
		{1, kPagesPer128M - 1, 2},      // 2 x 1 x (1 + 0)
		{1, kPagesPer128M, 4},          // mem 1: 2 x 1 x 2
		{8, 128 * kPagesPer128M, 72},   // 16 GiB: 2 x 4 x 9
		{64, 128 * kPagesPer128M, 125}, // 2 x 7 x 9 = 126, capped
		{3, 0, 4},                      // 2 x 2 x 1
	};
	struct zone *zone = normal();
	for (const Case &c : cases) {
		set_online_cpus(c.cpus);
		zone->managed_pages = c.managed;
		EXPECT_EQ(stat_threshold_normal(zone), c.threshold) << c.cpus << " CPUs, " << c.managed;
	}
}

TEST_F(VmstatTest, PressureThresholdSharesTheWatermarkGapBetweenCpus)
{
	struct Case {
		unsigned int cpus;
		unsigned long min, low;
		int threshold;
	} cases[] = {
		{8, 500, 500, 1},    // equal watermarks
		{8, 100, 104, 1},    // less than one page per CPU
		{8, 100, 900, 100},
		{2, 0, 100000, 125},
	};
	struct zone *zone = normal();
	for (const Case &c : cases) {
		set_online_cpus(c.cpus);
		zone->watermark[WMARK_MIN] = c.min;
		zone->watermark[WMARK_LOW] = c.low;
		EXPECT_EQ(stat_threshold_pressure(zone), c.threshold);
	}
}

// 7 online CPUs (fls 3). Node 0: Normal of 16 GiB (2 x 3 x 9 = 54) and
// Movable of 128 MiB (2 x 3 x 2 = 12); node 1: Normal only. Node thresholds follow the largest zone and
// start again from 0; offline CPUs keep what they had.
TEST_F(VmstatTest, RefreshSetsZoneAndNodeThresholdsAndDriftMarks)
{
	set_online_cpus(8);
	__cpu_online_mask.bits[0] &= ~(1UL << 6); // CPU 6 offline: 7 online
	struct zone *movable = &nodes[0].node_zones[ZONE_MOVABLE];
	movable->present_pages = movable->managed_pages = kPagesPer128M;
	for (int cpu = 0; cpu < 8; cpu++) {
		nset(0, cpu)->stat_threshold = 111;
		set(normal(), cpu)->stat_threshold = 99;
	}
	// Normal of node 0 tolerates little drift, node 1's Normal a lot.
	normal(0)->watermark[WMARK_MIN] = 1000;
	normal(0)->watermark[WMARK_LOW] = 1010;
	normal(0)->watermark[WMARK_HIGH] = 1020;
	normal(1)->watermark[WMARK_MIN] = 1000;
	normal(1)->watermark[WMARK_LOW] = 100000;
	normal(1)->percpu_drift_mark = 0;

	stat_thresholds_refresh();

	for (int cpu = 0; cpu < 8; cpu++) {
		SCOPED_TRACE(cpu);
		if (cpu == 6) {
			EXPECT_EQ(set(normal(), cpu)->stat_threshold, 99);
			EXPECT_EQ(nset(0, cpu)->stat_threshold, 111);
			continue;
		}
		EXPECT_EQ(set(normal(0), cpu)->stat_threshold, 54);
		EXPECT_EQ(set(movable, cpu)->stat_threshold, 12);
		EXPECT_EQ(nset(0, cpu)->stat_threshold, 54);
		EXPECT_EQ(nset(1, cpu)->stat_threshold, 54);
		// The empty DMA zone is left alone.
		EXPECT_EQ(set(&nodes[0].node_zones[ZONE_DMA], cpu)->stat_threshold, 0);
	}
	// 7 CPUs x 54 = 378 > 10: high + drift. Node 1 tolerates 99000: unset.
	EXPECT_EQ(normal(0)->percpu_drift_mark, 1020u + 378u);
	EXPECT_EQ(normal(1)->percpu_drift_mark, 0u);
}

// A zone still on the shared boot sets keeps threshold 0 there, so its
// updates fold at once and never mix with another zone's; its node's
// threshold still follows it.
TEST_F(VmstatTest, SharedBootSetsKeepThresholdZero)
{
	memset(&boot_pcp_set, 0, sizeof(boot_pcp_set));
	struct zone_pcp_set __percpu *own = normal(1)->pageset;
	normal(1)->pageset = &boot_pcp_set;
	normal(1)->percpu_drift_mark = 1;
	stat_thresholds_refresh();
	node_stat_thresholds_set(&nodes[1], stat_threshold_pressure);
	EXPECT_EQ(boot_pcp_set.stat_threshold, 0);
	EXPECT_EQ(nset(1, 0)->stat_threshold, 72);
	__mod_zone_page_state(normal(1), NR_MLOCK, 1);
	EXPECT_EQ(zone_counter_read(normal(1), NR_MLOCK), 1u);
	normal(1)->pageset = own;
}

TEST_F(VmstatTest, NodeThresholdsSetOnlyReachesZonesWithADriftMark)
{
	struct zone *dma = &nodes[0].node_zones[ZONE_DMA];
	struct zone *movable = &nodes[0].node_zones[ZONE_MOVABLE];
	normal()->percpu_drift_mark = 5000;
	normal()->watermark[WMARK_MIN] = 100;
	normal()->watermark[WMARK_LOW] = 260; // 160 / 8 CPUs = 20
	movable->percpu_drift_mark = 7000;
	nodes[0].nr_zones = 2; // Movable beyond the node's zone count
	for (int cpu = 0; cpu < 8; cpu++) {
		set(normal(), cpu)->stat_threshold = 72;
		set(dma, cpu)->stat_threshold = 33;
		set(movable, cpu)->stat_threshold = 44;
	}
	node_stat_thresholds_set(&nodes[0], stat_threshold_pressure);
	for (int cpu = 0; cpu < 8; cpu++) {
		EXPECT_EQ(set(normal(), cpu)->stat_threshold, 20);
		EXPECT_EQ(set(dma, cpu)->stat_threshold, 33);
		EXPECT_EQ(set(movable, cpu)->stat_threshold, 44);
	}
	node_stat_thresholds_set(&nodes[0], stat_threshold_normal);
	EXPECT_EQ(set(normal(), 3)->stat_threshold, 72);
}

TEST_F(VmstatTest, FlushMovesThisCpusDifferentialsAndCountsChangedItems)
{
	struct zone *zone = normal(1);
	set(zone, 0)->vm_stat_diff[NR_FREE_PAGES] = -7;
	set(zone, 0)->vm_stat_diff[NR_MLOCK] = 3;
	set(zone, 0)->vm_numa_stat_diff[NUMA_HIT] = 40000;
	nset(0, 0)->vm_node_stat_diff[NR_FILE_DIRTY] = 9;
	nset(1, 0)->vm_node_stat_diff[NR_FILE_DIRTY] = -2;
	set(zone, 1)->vm_stat_diff[NR_MLOCK] = 5; // another CPU's: not touched
	atomic_long_set(&zone->vm_stat[NR_FREE_PAGES], 100);
	atomic_long_set(&vm_zone_stat[NR_FREE_PAGES], 100);

	// Four items changed: free pages, mlock, numa_hit, and the dirty count
	// (one item, although both nodes had it).
	EXPECT_EQ(cpu_stat_diffs_flush(false), 4);
	EXPECT_EQ(atomic_long_read(&zone->vm_stat[NR_FREE_PAGES]), 93);
	EXPECT_EQ(global_zone_counter_read(NR_FREE_PAGES), 93u);
	EXPECT_EQ(zone_counter_read(zone, NR_MLOCK), 3u);
	EXPECT_EQ(atomic_long_read(&zone->vm_numa_stat[NUMA_HIT]), 40000);
	EXPECT_EQ(global_numa_counter_read(NUMA_HIT), 40000u);
	EXPECT_EQ(node_counter_read(&nodes[0], NR_FILE_DIRTY), 9u);
	EXPECT_EQ(atomic_long_read(&nodes[1].vm_stat[NR_FILE_DIRTY]), -2);
	EXPECT_EQ(atomic_long_read(&vm_node_stat[NR_FILE_DIRTY]), 7);
	EXPECT_EQ(set(zone, 0)->vm_stat_diff[NR_FREE_PAGES], 0);
	EXPECT_EQ(set(zone, 0)->vm_numa_stat_diff[NUMA_HIT], 0);
	EXPECT_EQ(nset(1, 0)->vm_node_stat_diff[NR_FILE_DIRTY], 0);
	EXPECT_EQ(set(zone, 1)->vm_stat_diff[NR_MLOCK], 5);
	EXPECT_EQ(set(zone, 0)->expire, 3);
	// Nothing left: no changes.
	EXPECT_EQ(cpu_stat_diffs_flush(false), 0);
}

// CPU 0 sits on node 0. A remote zone's page list is returned after three
// refresh rounds without changes; the local zone's list is never drained.
TEST_F(VmstatTest, FlushDrainsARemotePageListAfterThreeQuietRounds)
{
	struct zone *local = normal(0), *remote = normal(1);
	for (struct zone *zone : {local, remote}) {
		set(zone, 0)->pcp.count = 12;
		set(zone, 0)->vm_stat_diff[NR_BOUNCE] = 1;
	}
	EXPECT_EQ(cpu_stat_diffs_flush(true), 1); // one item: nr_bounce
	EXPECT_EQ(set(local, 0)->expire, 0);
	EXPECT_EQ(set(remote, 0)->expire, 2);
	EXPECT_EQ(cpu_stat_diffs_flush(true), 0);
	EXPECT_TRUE(g_drained.empty());
	// Without page-list work the count-down stands still.
	EXPECT_EQ(cpu_stat_diffs_flush(false), 0);
	EXPECT_EQ(set(remote, 0)->expire, 1);
	EXPECT_EQ(cpu_stat_diffs_flush(true), 1); // the drain counts as a change
	ASSERT_EQ(g_drained.size(), 1u);
	EXPECT_EQ(g_drained[0], remote);
	EXPECT_EQ(cpu_stat_diffs_flush(true), 0);
	EXPECT_EQ(g_drained.size(), 1u);

	// An empty list is not drained however long it stays quiet.
	set(remote, 0)->pcp.count = 0;
	set(remote, 0)->vm_stat_diff[NR_BOUNCE] = 1;
	for (int i = 0; i < 4; i++)
		cpu_stat_diffs_flush(true);
	EXPECT_EQ(g_drained.size(), 1u);
}

TEST_F(VmstatTest, PendingLooksAtZoneAndNumaDifferentialsOfOneCpu)
{
	EXPECT_FALSE(cpu_stat_diffs_pending(3));
	nset(0, 3)->vm_node_stat_diff[NR_SHMEM] = 4; // node counters do not count
	EXPECT_FALSE(cpu_stat_diffs_pending(3));
	set(normal(1), 3)->vm_numa_stat_diff[NUMA_OTHER] = 256; // low byte 0
	EXPECT_TRUE(cpu_stat_diffs_pending(3));
	EXPECT_FALSE(cpu_stat_diffs_pending(2));
	set(normal(1), 3)->vm_numa_stat_diff[NUMA_OTHER] = 0;
	set(normal(0), 3)->vm_stat_diff[NR_ZSPAGES] = -1;
	EXPECT_TRUE(cpu_stat_diffs_pending(3));
	// An empty zone is not looked at.
	set(&nodes[0].node_zones[ZONE_DMA], 2)->vm_stat_diff[NR_ZSPAGES] = 1;
	EXPECT_FALSE(cpu_stat_diffs_pending(2));
}

// A CPU that went away leaves nothing behind: its differentials reach the
// shared values and its events the current CPU's, so totals do not drop.
TEST_F(VmstatTest, DeadCpuFoldKeepsTotals)
{
	const int dead = 5;
	set(normal(0), dead)->vm_stat_diff[NR_FREE_PAGES] = 100;
	set(normal(1), dead)->vm_stat_diff[NR_FREE_PAGES] = -30;
	set(normal(1), dead)->vm_numa_stat_diff[NUMA_MISS] = 777;
	nset(1, dead)->vm_node_stat_diff[NR_ACTIVE_ANON] = -60;
	atomic_long_set(&nodes[1].vm_stat[NR_ACTIVE_ANON], 100);
	atomic_long_set(&vm_node_stat[NR_ACTIVE_ANON], 100);
	per_cpu(vm_event_states, dead).event[PGFAULT] = 10;
	per_cpu(vm_event_states, 0).event[PGFAULT] = 1;
	per_cpu(vm_event_states, dead).event[SWAP_RA_HIT] = 2;
	unsigned long before[NR_VM_EVENT_ITEMS];
	all_vm_events(before);

	dead_cpu_stat_diffs_fold(dead);
	dead_cpu_events_fold(dead);

	EXPECT_EQ(zone_counter_read(normal(0), NR_FREE_PAGES), 100u);
	EXPECT_EQ(atomic_long_read(&normal(1)->vm_stat[NR_FREE_PAGES]), -30);
	EXPECT_EQ(global_zone_counter_read(NR_FREE_PAGES), 70u);
	EXPECT_EQ(zone_numa_counter_read_exact(normal(1), NUMA_MISS), 777u);
	EXPECT_EQ(global_numa_counter_read(NUMA_MISS), 777u);
	EXPECT_EQ(node_counter_read(&nodes[1], NR_ACTIVE_ANON), 40u);
	EXPECT_EQ(global_node_counter_read(NR_ACTIVE_ANON), 40u);
	EXPECT_FALSE(cpu_stat_diffs_pending(dead));
	EXPECT_EQ(nset(1, dead)->vm_node_stat_diff[NR_ACTIVE_ANON], 0);
	EXPECT_EQ(per_cpu(vm_event_states, 0).event[PGFAULT], 11u);
	EXPECT_EQ(per_cpu(vm_event_states, 0).event[SWAP_RA_HIT], 2u);
	EXPECT_EQ(per_cpu(vm_event_states, dead).event[PGFAULT], 0u);
	unsigned long after[NR_VM_EVENT_ITEMS];
	all_vm_events(after);
	EXPECT_EQ(memcmp(before, after, sizeof(before)), 0);
}

TEST_F(VmstatTest, PcpSetDrainMovesOneSetsDifferentials)
{
	struct zone_pcp_set released = {};
	released.vm_stat_diff[NR_ZONE_WRITE_PENDING] = -4;
	released.vm_numa_stat_diff[NUMA_FOREIGN] = 12;
	zone_pcp_stat_drain(normal(), &released);
	EXPECT_EQ(atomic_long_read(&normal()->vm_stat[NR_ZONE_WRITE_PENDING]), -4);
	EXPECT_EQ(atomic_long_read(&vm_zone_stat[NR_ZONE_WRITE_PENDING]), -4);
	EXPECT_EQ(zone_counter_read(normal(), NR_ZONE_WRITE_PENDING), 0u) << "negative reads as 0";
	EXPECT_EQ(global_numa_counter_read(NUMA_FOREIGN), 12u);
	EXPECT_EQ(released.vm_stat_diff[NR_ZONE_WRITE_PENDING], 0);
	EXPECT_EQ(released.vm_numa_stat_diff[NUMA_FOREIGN], 0);
}

TEST_F(VmstatTest, ForcedRefreshFoldsAndReportsNegativeTotals)
{
	size_t len = 5;
	long long pos = 0;
	set(normal(), 0)->vm_stat_diff[NR_PAGETABLE] = 6;
	EXPECT_EQ(vmstat_refresh(nullptr, 1, nullptr, &len, &pos), 0);
	EXPECT_EQ(global_zone_counter_read(NR_PAGETABLE), 6u) << "flushed before the check";
	EXPECT_EQ(pos, 5) << "a write consumes its input";
	EXPECT_EQ(len, 5u);
	EXPECT_EQ(vmstat_refresh(nullptr, 0, nullptr, &len, &pos), 0);
	EXPECT_EQ(len, 0u) << "a read returns nothing";
	EXPECT_EQ(host_log(), "");

	atomic_long_set(&vm_zone_stat[NR_FREE_PAGES], -3);
	atomic_long_set(&vm_zone_stat[NR_BOUNCE], -1);
	atomic_long_set(&vm_numa_stat[NUMA_OTHER], -8);
	len = 4;
	pos = 0;
	EXPECT_EQ(vmstat_refresh(nullptr, 1, nullptr, &len, &pos), -EINVAL);
	EXPECT_EQ(pos, 0);
	EXPECT_EQ(host_log(), KERN_WARNING "vmstat_refresh: nr_free_pages -3\n" KERN_WARNING
	                                   "vmstat_refresh: nr_bounce -1\n" KERN_WARNING
	                                   "vmstat_refresh: numa_other -8\n");

	g_run_each_cpu_result = -ENOMEM;
	host_log().clear();
	EXPECT_EQ(vmstat_refresh(nullptr, 0, nullptr, &len, &pos), -ENOMEM);
	EXPECT_EQ(host_log(), "") << "a failed run reports nothing";
}

// Start-up, the supervisor and the per-CPU work: the supervisor starts the
// work of CPUs with differentials; the work requeues itself while it finds
// changes and lapses when it does not.
TEST_F(VmstatTest, PeriodicRefreshRunsWhereCountersChange)
{
	node_clear_state(1, N_CPU);
	vm_stat_init();
	EXPECT_EQ(g_wq_name, "mm_percpu_wq");
	EXPECT_EQ(g_wq_flags, (unsigned)WQ_MEM_RECLAIM);
	EXPECT_EQ(mm_percpu_wq, kMmWq);
	ASSERT_TRUE(g_stages.count(CPUHP_MM_VMSTAT_DEAD));
	EXPECT_EQ(g_stages[CPUHP_MM_VMSTAT_DEAD].name, "mm/vmstat:dead");
	EXPECT_EQ(g_stages[CPUHP_MM_VMSTAT_DEAD].startup, nullptr);
	EXPECT_FALSE(g_stages[CPUHP_MM_VMSTAT_DEAD].invoke);
	ASSERT_TRUE(g_stages.count(CPUHP_AP_ONLINE_DYN));
	EXPECT_EQ(g_stages[CPUHP_AP_ONLINE_DYN].name, "mm/vmstat:online");
	EXPECT_FALSE(g_stages[CPUHP_AP_ONLINE_DYN].invoke);
	EXPECT_TRUE(node_state(0, N_CPU));
	EXPECT_TRUE(node_state(1, N_CPU));

	// Only the supervisor is queued: on the system workqueue, any CPU,
	// after the rounded interval.
	ASSERT_EQ(g_queued.size(), 1u);
	QueuedWork supervisor = g_queued[0];
	EXPECT_EQ(supervisor.cpu, WORK_CPU_UNBOUND);
	EXPECT_EQ(supervisor.wq, system_wq);
	EXPECT_EQ(supervisor.delay, (unsigned long)HZ + 7);
	EXPECT_TRUE(supervisor.dwork->timer.flags & TIMER_DEFERRABLE);

	set(normal(1), 0)->vm_stat_diff[NR_MLOCK] = 2;
	set(normal(0), 5)->vm_stat_diff[NR_MLOCK] = 1;
	nset(0, 2)->vm_node_stat_diff[NR_MLOCK] = 1; // node-only: not started
	g_queued.clear();
	run_queued(supervisor);
	ASSERT_EQ(g_queued.size(), 3u);
	EXPECT_EQ(g_queued[0].cpu, 0);
	EXPECT_EQ(g_queued[0].wq, kMmWq);
	EXPECT_EQ(g_queued[0].delay, 0u);
	EXPECT_EQ(g_queued[1].cpu, 5);
	EXPECT_EQ(g_queued[1].delay, 0u);
	EXPECT_TRUE(g_queued[1].dwork->timer.flags & TIMER_DEFERRABLE);
	EXPECT_EQ(g_queued[2].dwork, supervisor.dwork) << "the supervisor requeues itself";
	EXPECT_EQ(g_queued[2].delay, (unsigned long)HZ + 7);
	QueuedWork cpu0_work = g_queued[0];

	// A second round does not queue the still-pending work again.
	g_queued.clear();
	run_queued(supervisor);
	ASSERT_EQ(g_queued.size(), 1u);
	EXPECT_EQ(g_queued[0].dwork, supervisor.dwork);

	// CPU 0's work finds changes and requeues itself after the interval...
	g_queued.clear();
	run_queued(cpu0_work);
	EXPECT_EQ(global_zone_counter_read(NR_MLOCK), 2u);
	ASSERT_EQ(g_queued.size(), 1u);
	EXPECT_EQ(g_queued[0].dwork, cpu0_work.dwork);
	EXPECT_EQ(g_queued[0].cpu, 0);
	EXPECT_EQ(g_queued[0].wq, kMmWq);
	EXPECT_EQ(g_queued[0].delay, (unsigned long)HZ + 7);
	// ...and lapses once there is nothing to fold.
	g_queued.clear();
	run_queued(cpu0_work);
	EXPECT_TRUE(g_queued.empty());
	EXPECT_EQ(set(normal(0), 5)->vm_stat_diff[NR_MLOCK], 1) << "CPU 5 flushes its own";
}

TEST_F(VmstatTest, IdleFlushOnlyWhileRunningAndTheWorkIsPending)
{
	vm_stat_init();
	set(normal(), 0)->vm_stat_diff[NR_ZSPAGES] = 3;
	vmstat_idle_flush(); // this CPU's work is not pending
	EXPECT_EQ(set(normal(), 0)->vm_stat_diff[NR_ZSPAGES], 3);

	// Start CPU 0's work through the supervisor.
	QueuedWork supervisor = g_queued[0];
	g_queued.clear();
	run_queued(supervisor);
	ASSERT_EQ(g_queued[0].cpu, 0);
	struct delayed_work *work = g_queued[0].dwork;

	kernel_state = KERNEL_STATE_SCHEDULING;
	vmstat_idle_flush();
	EXPECT_EQ(set(normal(), 0)->vm_stat_diff[NR_ZSPAGES], 3);

	kernel_state = KERNEL_STATE_RUNNING;
	set(normal(1), 0)->pcp.count = 4;
	set(normal(1), 0)->expire = 1;
	vmstat_idle_flush();
	EXPECT_EQ(set(normal(), 0)->vm_stat_diff[NR_ZSPAGES], 0);
	EXPECT_EQ(global_zone_counter_read(NR_ZSPAGES), 3u);
	EXPECT_TRUE(delayed_work_pending(work)) << "the work stays queued";
	EXPECT_TRUE(g_drained.empty()) << "the idle flush leaves page lists alone";
}

TEST_F(VmstatTest, HotplugStagesCancelWorkRefreshThresholdsAndTrackNodeCpus)
{
	vm_stat_init();
	HotplugStage online = g_stages[CPUHP_AP_ONLINE_DYN];
	HotplugStage dead = g_stages[CPUHP_MM_VMSTAT_DEAD];

	// Going down: the CPU's work is cancelled and waited for.
	QueuedWork supervisor = g_queued[0];
	set(normal(), 4)->vm_stat_diff[NR_MLOCK] = 1;
	g_queued.clear();
	run_queued(supervisor);
	ASSERT_EQ(g_queued[0].cpu, 4);
	EXPECT_EQ(online.teardown(4), 0);
	ASSERT_EQ(g_cancelled.size(), 1u);
	EXPECT_EQ(g_cancelled[0], g_queued[0].dwork);
	EXPECT_FALSE(delayed_work_pending(g_queued[0].dwork));

	// Dead: thresholds follow the smaller CPU count; node 1 keeps its
	// has-CPU state while its mask holds a CPU and loses it after.
	__cpu_online_mask.bits[0] &= ~(1UL << 4);
	cpumask_clear_cpu(4, host_node_cpus(1));
	EXPECT_EQ(dead.teardown(4), 0);
	EXPECT_EQ(set(normal(1), 0)->stat_threshold, 2 * 3 * 9); // 7 CPUs
	EXPECT_TRUE(node_state(1, N_CPU));
	__cpu_online_mask.bits[0] &= ~0xe0UL;
	cpumask_clear(host_node_cpus(1));
	EXPECT_EQ(dead.teardown(5), 0);
	EXPECT_FALSE(node_state(1, N_CPU));

	// Coming back online sets it again and recomputes the thresholds.
	__cpu_online_mask.bits[0] |= 1UL << 4; // CPUs 0-4: fls(5) = 3
	cpumask_set_cpu(4, host_node_cpus(1));
	set(normal(1), 4)->stat_threshold = 0;
	EXPECT_EQ(online.startup(4), 0);
	EXPECT_TRUE(node_state(1, N_CPU));
	EXPECT_EQ(set(normal(1), 4)->stat_threshold, 2 * 3 * 9);
}

} // namespace
