// Physical memory: geometry, zones, nodes, migrate types, page-block flags
// and the translation between frame numbers and page descriptors.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock_types.h>
#include <zorva/wait.h>
#include <zorva/atomic.h>
#include <zorva/nodemask.h>
#include <zorva/gfp.h>
#include <zorva/percpu.h>
#include <zorva/mm_types.h>
#include <zorva/page_ref.h>
#include <zorva/page-flags.h>
#include <zorva/vmstat_items.h>
#include <asm/memory.h>

// ---- Geometry ----
#define MAX_ORDER 14                 // orders 0-13
#define pageblock_order 13
#define pageblock_nr_pages (1UL << pageblock_order)
#define PAGE_ALLOC_COSTLY_ORDER 3
#define SECTION_SIZE_BITS 30         // 1 GiB sections
#define PFN_SECTION_SHIFT (SECTION_SIZE_BITS - PAGE_SHIFT)   // 14
#define PAGES_PER_SECTION (1UL << PFN_SECTION_SHIFT)
#define MAX_PHYSMEM_BITS 48
#define NR_MEM_SECTIONS (1UL << (MAX_PHYSMEM_BITS - SECTION_SIZE_BITS))
#define SECTIONS_PER_ROOT 4096UL
#define NR_SECTION_ROOTS (NR_MEM_SECTIONS / SECTIONS_PER_ROOT)   // 64
#define MAX_NR_ZONES 3
#define MAX_ZONELISTS 2
#define MAX_ZONES_PER_ZONELIST (MAX_NUMNODES * MAX_NR_ZONES)

// Free block heads carry this map count.
#define PAGE_BUDDY_MAPCOUNT_VALUE (-128)
// Pages charged to a memory group's kernel-memory counter.
#define PAGE_KMEMCG_MAPCOUNT_VALUE (-512)
// Tail pages of a compound page point their mapping here.
#define TAIL_MAPPING ((struct address_space *)0xdead000000000400UL)
#define COMPOUND_PAGE_DTOR 1

// Layout of the flags word above the flag bits.
#define LAST_CPUPID_PGSHIFT 36
#define LAST_CPUPID_WIDTH 20
#define LAST_CPUPID_MASK ((1UL << LAST_CPUPID_WIDTH) - 1)
#define ZONES_PGSHIFT 56
#define ZONES_WIDTH 2
#define NODES_PGSHIFT 58
#define NODES_WIDTH 6

enum zone_type {
	ZONE_DMA = 0,
	ZONE_NORMAL = 1,
	ZONE_MOVABLE = 2,
	__MAX_NR_ZONES = 3,
};

enum migratetype {
	MIGRATE_UNMOVABLE = 0,
	MIGRATE_MOVABLE = 1,
	MIGRATE_RECLAIMABLE = 2,
	MIGRATE_PCPTYPES = 3,
	MIGRATE_HIGHATOMIC = MIGRATE_PCPTYPES,
	MIGRATE_ISOLATE = 4,
	MIGRATE_TYPES = 5,
};

// Watermark levels.
enum zone_watermarks { WMARK_MIN, WMARK_LOW, WMARK_HIGH, NR_WMARK };

// LRU lists of a node (filled by the LRU code).
enum lru_list {
	LRU_INACTIVE_ANON,
	LRU_ACTIVE_ANON,
	LRU_INACTIVE_FILE,
	LRU_ACTIVE_FILE,
	LRU_UNEVICTABLE,
	NR_LRU_LISTS
};

struct lruvec {
	struct list_head lists[NR_LRU_LISTS];
	struct pglist_data *pgdat;
};

struct free_area {
	struct list_head free_list[MIGRATE_TYPES];
	unsigned long nr_free;
};

// One CPU's order-0 page stock for one zone, and its counter differentials.
struct per_cpu_pages {
	int count;   // pages on the three lists together
	int high;    // a free at this count returns a batch
	int batch;   // pages moved per refill or return
	struct list_head lists[MIGRATE_PCPTYPES];
};

struct zone_pcp_set {
	struct per_cpu_pages pcp;
	s8 expire;
	u16 vm_numa_stat_diff[NR_VM_NUMA_STAT_ITEMS];
	s8 stat_threshold;
	s8 vm_stat_diff[NR_VM_ZONE_STAT_ITEMS];
};

struct node_cpu_stats {
	s8 stat_threshold;
	s8 vm_node_stat_diff[NR_VM_NODE_STAT_ITEMS];
};

struct pglist_data;

struct zone {
	unsigned long watermark[NR_WMARK];
	unsigned long highatomic_reserved;
	long lowmem_reserve[MAX_NR_ZONES];
	int node;
	struct pglist_data *owner_node;
	struct zone_pcp_set __percpu *pageset;
	unsigned long start_pfn;
	unsigned long managed_pages;
	unsigned long spanned_pages;
	unsigned long present_pages;
	const char *name;
	unsigned long isolated_blocks;
	int initialized;
	struct free_area free_area[MAX_ORDER] __guarded_by(lock);
	unsigned long flags;
	spinlock_t lock;
	unsigned long percpu_drift_mark;
	// Compaction cursors and deferral (compaction code).
	unsigned long compact_cached_free_pfn;
	unsigned long compact_cached_migrate_pfn[2];
	unsigned int compact_considered;
	unsigned int compact_defer_shift;
	int compact_order_failed;
	bool compact_blockskip_flush;
	bool contiguous;
	atomic_long_t vm_stat[NR_VM_ZONE_STAT_ITEMS];
	atomic_long_t vm_numa_stat[NR_VM_NUMA_STAT_ITEMS];
};

struct zoneref {
	struct zone *zone;
	int zone_idx;
};

struct zonelist {
	struct zoneref _zonerefs[MAX_ZONES_PER_ZONELIST + 1];
};

enum { ZONELIST_FALLBACK = 0, ZONELIST_NOFALLBACK = 1 };

struct task_struct;

typedef struct pglist_data {
	struct zone node_zones[MAX_NR_ZONES];
	struct zonelist node_zonelists[MAX_ZONELISTS];
	int nr_zones;
	unsigned long node_start_pfn;
	unsigned long node_present_pages;
	unsigned long node_spanned_pages;
	int node_id;
	struct waitqueue_head kswapd_wait;
	struct waitqueue_head pfmemalloc_wait;
	struct waitqueue_head kcompactd_wait;
	struct task_struct *kswapd;
	int kswapd_order;
	enum zone_type kswapd_classzone_idx;
	int kswapd_failures;
	int kcompactd_max_order;
	enum zone_type kcompactd_classzone_idx;
	struct task_struct *kcompactd;
	unsigned long flags;
	unsigned long reserve_pages;
	unsigned long min_unmapped_pages;
	unsigned long min_slab_pages;
	spinlock_t lru_lock;
	spinlock_t numabalancing_migrate_lock;
	unsigned long numabalancing_migrate_next_window;
	unsigned long numabalancing_migrate_nr_pages;
	spinlock_t split_queue_lock;
	struct list_head split_queue;
	unsigned long split_queue_len;
	struct lruvec lruvec;
	struct node_cpu_stats __percpu *per_cpu_nodestats;
	atomic_long_t vm_stat[NR_VM_NODE_STAT_ITEMS];
} pg_data_t;

// ---- Node states ----
enum node_states {
	N_POSSIBLE,
	N_ONLINE,
	N_NORMAL_MEMORY,
	N_MEMORY,
	N_CPU,
	NR_NODE_STATES
};

__BEGIN_C
extern struct pglist_data *node_data[MAX_NUMNODES];
extern nodemask_t node_states[NR_NODE_STATES];
extern unsigned int nr_node_ids;
extern unsigned int nr_online_nodes;
extern unsigned long totalram_pages;
extern unsigned long total_reserved_pages;
extern int policy_zone;
extern bool mobility_grouping_off;
extern spinlock_t managed_page_count_lock;
extern const char *const zone_names[MAX_NR_ZONES];
extern const char *const migratetype_names[MIGRATE_TYPES];
__END_C

#define NODE_DATA(nid) (node_data[(nid)])

static inline bool node_state(int node, enum node_states state)
{
	return node_isset(node, &node_states[state]);
}
static inline void node_set_state(int node, enum node_states state)
{
	__atomic_fetch_or(&node_states[state].bits[0], 1UL << node, __ATOMIC_RELAXED);
}
static inline void node_clear_state(int node, enum node_states state)
{
	__atomic_fetch_and(&node_states[state].bits[0], ~(1UL << node), __ATOMIC_RELAXED);
}
#define node_online(node) node_state((node), N_ONLINE)
#define for_each_node_state(node, state)                                        \
	for (int node = 0; node < MAX_NUMNODES; node++)                            \
		if (node_state(node, (state)))
#define for_each_online_node(node) for_each_node_state(node, N_ONLINE)

static inline bool populated_zone(const struct zone *zone) { return zone->present_pages != 0; }

// Walks over the records of the online nodes, and over their zones.
template <typename F>
inline void for_each_online_pgdat_do(F f)
{
	for_each_online_node(nid) {
		if (pg_data_t *pgdat = NODE_DATA(nid))
			f(pgdat);
	}
}
template <typename F>
inline void for_each_zone_do(F f)
{
	for_each_online_pgdat_do([&](pg_data_t *pgdat) {
		for (struct zone &zone : pgdat->node_zones)
			f(&zone);
	});
}
template <typename F>
inline void for_each_populated_zone_do(F f)
{
	for_each_zone_do([&](struct zone *zone) {
		if (populated_zone(zone))
			f(zone);
	});
}
static inline bool managed_zone(const struct zone *zone) { return zone->managed_pages != 0; }
static inline int zone_idx(const struct zone *zone)
{
	return (int)(zone - zone->owner_node->node_zones);
}
static inline unsigned long zone_end_pfn(const struct zone *zone)
{
	return zone->start_pfn + zone->spanned_pages;
}
static inline bool zone_spans_pfn(const struct zone *zone, unsigned long pfn)
{
	return zone->start_pfn <= pfn && pfn < zone_end_pfn(zone);
}
static inline unsigned long pgdat_end_pfn(const pg_data_t *pgdat)
{
	return pgdat->node_start_pfn + pgdat->node_spanned_pages;
}
static inline unsigned long min_wmark_pages(const struct zone *z) { return z->watermark[WMARK_MIN]; }
static inline unsigned long low_wmark_pages(const struct zone *z) { return z->watermark[WMARK_LOW]; }
static inline unsigned long high_wmark_pages(const struct zone *z) { return z->watermark[WMARK_HIGH]; }

// ---- Page descriptors and frames ----
#include <zorva/memory_model.h>

static inline int page_to_nid(const struct page *page) { return (int)(page->flags >> NODES_PGSHIFT); }
static inline enum zone_type page_zonenum(const struct page *page)
{
	return (enum zone_type)((page->flags >> ZONES_PGSHIFT) & ((1UL << ZONES_WIDTH) - 1));
}
// The node and zone bits together: what the buddy merge compares.
static inline unsigned int page_zone_key(const struct page *page)
{
	return (unsigned int)(page->flags >> ZONES_PGSHIFT);
}
static inline struct zone *page_to_zone(const struct page *page)
{
	return &NODE_DATA(page_to_nid(page))->node_zones[page_zonenum(page)];
}
#define page_zone(page) page_to_zone(page)
static inline pg_data_t *page_pgdat(const struct page *page) { return NODE_DATA(page_to_nid(page)); }
static inline void set_page_links(struct page *page, enum zone_type zone, int nid)
{
	page->flags &= ~(((1UL << (ZONES_WIDTH + NODES_WIDTH)) - 1) << ZONES_PGSHIFT);
	page->flags |= ((unsigned long)nid << NODES_PGSHIFT) | ((unsigned long)zone << ZONES_PGSHIFT);
}
static inline void page_cpupid_reset_last(struct page *page)
{
	page->flags |= LAST_CPUPID_MASK << LAST_CPUPID_PGSHIFT;
}

// Flag helpers.
static inline bool PageFlag(const struct page *page, enum pageflags bit)
{
	return (__atomic_load_n(&page->flags, __ATOMIC_RELAXED) >> bit) & 1;
}
static inline void SetPageFlag(struct page *page, enum pageflags bit)
{
	__atomic_fetch_or(&page->flags, 1UL << bit, __ATOMIC_RELAXED);
}
static inline void ClearPageFlag(struct page *page, enum pageflags bit)
{
	__atomic_fetch_and(&page->flags, ~(1UL << bit), __ATOMIC_RELAXED);
}
static inline void __SetPageFlag(struct page *page, enum pageflags bit) { page->flags |= 1UL << bit; }
static inline void __ClearPageFlag(struct page *page, enum pageflags bit) { page->flags &= ~(1UL << bit); }
#define PageReserved(p) PageFlag((p), PG_reserved)
#define SetPageReserved(p) SetPageFlag((p), PG_reserved)
#define ClearPageReserved(p) ClearPageFlag((p), PG_reserved)
#define __SetPageReserved(p) __SetPageFlag((p), PG_reserved)
#define __ClearPageReserved(p) __ClearPageFlag((p), PG_reserved)
#define PageHead(p) PageFlag((p), PG_head)
#define PageLRU(p) PageFlag((p), PG_lru)
#define PageSlab(p) PageFlag((p), PG_slab)
#define PageHWPoison(p) PageFlag((p), PG_hwpoison)
static inline bool PageTail(const struct page *page)
{
	return __atomic_load_n(&page->compound_head, __ATOMIC_RELAXED) & 1;
}
static inline bool PageCompound(const struct page *page) { return PageHead(page) || PageTail(page); }
static inline struct page *compound_head(struct page *page)
{
	unsigned long head = __atomic_load_n(&page->compound_head, __ATOMIC_RELAXED);
	return (head & 1) ? (struct page *)(head - 1) : page;
}
static inline unsigned int compound_order(const struct page *page)
{
	return PageHead(page) ? page[1].compound_order : 0;
}

// Reference and map counts.
static inline void page_mapcount_reset(struct page *page) { atomic_set(&page->_mapcount, -1); }
static inline bool PageBuddy(const struct page *page)
{
	return atomic_read(&page->_mapcount) == PAGE_BUDDY_MAPCOUNT_VALUE;
}
static inline unsigned long page_private(const struct page *page) { return page->private_; }
static inline void set_page_private(struct page *page, unsigned long v) { page->private_ = v; }

// ---- Migrate types of page blocks ----
__BEGIN_C
// The migrate type stored for the page block that holds pfn.
int get_pfnblock_migratetype(const struct page *page, unsigned long pfn);
// Stores it (compare-and-exchange on the section's usemap word).
void set_pfnblock_migratetype(struct page *page, unsigned long pfn, int type);
// The compaction skip hint of the page block.
bool get_pageblock_skip(const struct page *page);
void set_pageblock_skip(struct page *page, bool skip);
// Adds count pages to the page's zone's managed count and totalram_pages.
void adjust_managed_page_count(struct page *page, long count);
// The first eligible zone reference at or after z.
struct zoneref *zonelist_next_eligible(struct zoneref *z, enum zone_type highest_zoneidx,
                                       nodemask_t *nodes);
__END_C

static inline int get_pageblock_migratetype(const struct page *page)
{
	return get_pfnblock_migratetype(page, page_to_pfn(page));
}
static inline bool is_migrate_isolate(int type) { return type == MIGRATE_ISOLATE; }
static inline bool is_migrate_highatomic(int type) { return type == MIGRATE_HIGHATOMIC; }

static inline struct zone *zonelist_zone(const struct zoneref *z) { return z->zone; }
static inline int zonelist_zone_idx(const struct zoneref *z) { return z->zone_idx; }
static inline int zonelist_node_idx(const struct zoneref *z) { return z->zone ? z->zone->node : 0; }
static inline struct zoneref *first_zones_zonelist(struct zonelist *zonelist,
                                                   enum zone_type highest, nodemask_t *nodes)
{
	return zonelist_next_eligible(zonelist->_zonerefs, highest, nodes);
}
#define for_each_zone_zonelist_nodemask(zone, z, zlist, highidx, nodemask)            \
	for (z = first_zones_zonelist(zlist, highidx, nodemask), zone = zonelist_zone(z); \
	     zone; z = zonelist_next_eligible(z + 1, highidx, nodemask),                  \
	    zone = zonelist_zone(z))
