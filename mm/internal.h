// Interfaces shared by the physical-memory code (not used outside mm/).
#pragma once

#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/migrate.h>
#include <zorva/printk.h>
#include <zorva/cpuset.h>
#include <zorva/trace_events.h>

__BEGIN_C
// ---- Page tests ----
// Whether a page may be freed / handed out; the _bad forms report why not.
bool page_free_ok(struct page *page);
void page_free_bad(struct page *page);
bool page_alloc_ok(struct page *page);
void page_alloc_bad(struct page *page);
// The rate-limited bad-page report; leaves the page's map count at -1 and
// taints the kernel.
void bad_page_report(struct page *page, const char *reason, unsigned long bad_flags);

// ---- Buddy lists and per-CPU lists ----
// The shared boot per-CPU set (high 0, batch 1) of every zone until the
// zone gets its own sets.
DECLARE_PER_CPU(struct zone_pcp_set, boot_pcp_set);
void pcp_free_page(struct page *page, bool cold);
void pcp_drain_some(struct zone *zone, struct zone_pcp_set *pcp);
void pcp_set_high_and_batch(struct zone *zone, struct zone_pcp_set *set);
// The batch rule's b for a zone (from its managed pages).
int zone_pcp_batch(struct zone *zone);
void pages_free_block(struct page *page, unsigned int order);
void pages_alloc_post(struct page *page);
bool zone_watermark_check(struct zone *zone, unsigned int order, unsigned long mark,
                          int class_zone, unsigned int alloc_flags, long free_pages);
bool zone_watermark_pass(struct zone *zone, unsigned int order, unsigned long mark,
                         int class_zone, unsigned int alloc_flags);
void zone_watermarks_recompute(void);

// ---- Boot set-up ----
void sections_mark_present(int nid, unsigned long start_pfn, unsigned long end_pfn);
void sparse_maps_setup(void);
void zones_boot_setup(unsigned long *max_zone_pfn);
void dma_reserve_set(unsigned long pages);
void nr_node_ids_setup(void);
void zones_mark_contiguous(void);
// Pages of the kernel's and of all memory, estimated at zone set-up (used
// to size the boot hash tables).
extern unsigned long boot_kernel_pages;
extern unsigned long boot_all_pages;
unsigned long bootmem_release_all(void);
void mem_boot_report(const char *extra);

// ---- Memory-initialisation debug output ----
// Levels of mminit_dprintk: a message prints when its level is below
// "mminit_loglevel"; warnings at warning level, the rest at debug level.
enum mminit_level { MMINIT_WARNING = 0, MMINIT_VERIFY = 1, MMINIT_TRACE = 2 };
extern int mminit_loglevel;
#define mminit_dprintk(level, prefix, fmt, ...)                                  \
	do {                                                                         \
		if ((level) < mminit_loglevel) {                                         \
			if ((level) <= MMINIT_WARNING)                                       \
				printk(KERN_WARNING "mminit::" prefix " " fmt, ##__VA_ARGS__);   \
			else                                                                 \
				printk(KERN_DEBUG "mminit::" prefix " " fmt, ##__VA_ARGS__);     \
		}                                                                        \
	} while (0)
void pageflags_layout_report(void);

// ---- Memory sections and the memory map ----
// One array of 4096 section records for a root of the section table.
struct mem_section *section_table_alloc(int nid);
// Backs the descriptors of one section; its first descriptor, or null.
struct page *memmap_section_populate(unsigned long section_nr, int nid);
// Backs [start, end) of the memory map with base pages: 0 or -ENOMEM.
int memmap_range_populate(unsigned long start, unsigned long end, int nid);
// Memory for map pages and page tables (node -1: this CPU's node).
void *vmemmap_block_alloc(unsigned long size, int nid);
// The same, taken first from the pre-allocated map buffer when one is set.
void *vmemmap_buffer_alloc(unsigned long size, int nid);
extern void *vmemmap_buf;
extern void *vmemmap_buf_end;
// Clamps a frame range to the frames the memory model can describe.
void memmodel_limits_check(unsigned long *start_pfn, unsigned long *end_pfn);

// ---- Nodes and zones at boot ----
void zone_boot_setup_one(unsigned long *zones_size);
void node_boot_setup(int nid, unsigned long node_start_pfn);
// Initialises the descriptors of [start_pfn, start_pfn + size) for a zone;
// `early` skips frames outside the boot memory regions.
void zone_memmap_init(unsigned long size, int nid, unsigned long zone, unsigned long start_pfn,
                      bool early);
// Node nid's lowest region start and highest region end (start 0 without
// regions); MAX_NUMNODES means every node.
void node_pfn_range(int nid, unsigned long *start_pfn, unsigned long *end_pfn);
unsigned long pfn_range_absent_pages(int nid, unsigned long start_pfn, unsigned long end_pfn);
unsigned long node_min_pfn(int nid);
unsigned long node_boundary_alignment(void);
// The node of the boot memory region holding pfn, or the first online node.
int boot_pfn_node(unsigned long pfn);
// Marks every valid frame of the physical range [start, end), rounded out
// to pages, reserved.
void boot_mem_reserve_range(phys_addr_t start, phys_addr_t end);
// Highest frame that got an initialised descriptor.
extern unsigned long memmap_highest_pfn;

// ---- Hand-over of boot memory ----
// Releases the 2^order boot pages at page (frame pfn) to the page allocator.
void boot_page_free(struct page *page, unsigned long pfn, unsigned int order);
// Whether the hand-over discarded the zones' managed estimates already.
extern bool managed_pages_reset_done;

// ---- Statistics files ----
// Creates /proc/buddyinfo, pagetypeinfo, vmstat and zoneinfo (mode 0444).
void vmstat_proc_files_create(void);

// ---- Boot options, start-up steps and callbacks ----
// The default huge page size asked for by "default_hugepagesz=" (bytes; 0
// when none was asked for).
extern u64 huge_page_default_size;
int huge_page_default_size_setup(char *value);
// Whether the per-CPU allocator may queue its chunk-balancing work.
extern bool percpu_async_balance_enabled;
int percpu_async_balance_start(void);
// The huge zero page's references: 1 while only its owner holds it.
extern atomic_t huge_zero_refcount;
struct shrinker;
struct shrink_request;
unsigned long huge_zero_page_shrink_count(struct shrinker *shrinker,
                                          struct shrink_request *request);
// The rotation callback of a file's interval tree of mappings.
void vma_itree_rotate(struct rb_tree_node *old_node, struct rb_tree_node *new_node);

// ---- Compaction, isolation and migration (used by contiguous ranges) ----
// One compaction run over one zone, on the caller's stack.
struct compact_job {
	struct list_head free_targets; // isolated free pages
	struct list_head migrate_list; // isolated pages to move
	struct zone *zone;
	unsigned long free_count;
	unsigned long migrate_count;
	unsigned long migrate_scanned;
	unsigned long free_scanned;
	unsigned long free_pfn;
	unsigned long migrate_pfn;
	unsigned long drain_pfn;
	gfp_t gfp_mask;
	int order;              // -1: the whole zone, no target order
	int migratetype;
	unsigned int alloc_flags;
	int classzone_idx;
	enum migrate_mode mode;
	bool ignore_skip;
	bool any_block;
	bool is_direct;
	bool whole_zone;
	bool contended;
	bool finish_block;
};
// Isolates the migratable pages of [start, end) onto job->migrate_list;
// the frame where it stopped, or 0 when interrupted.
unsigned long compaction_isolate_migrate_range(struct compact_job *job, unsigned long start,
                                               unsigned long end);
// Takes the free blocks of [start, end) off the free lists as single pages;
// the frame after the last page taken, or 0 (nothing kept).
unsigned long compaction_isolate_free_range(struct compact_job *job, unsigned long start,
                                            unsigned long end);
// Page-block isolation of a range of whole page blocks.
int page_range_isolate(unsigned long start, unsigned long end, int migratetype, bool skip_hwpoisoned);
int page_range_unisolate(unsigned long start, unsigned long end, int migratetype);
int page_range_test_isolated(unsigned long start, unsigned long end, bool skip_hwpoisoned);
struct page *isolate_target_alloc(struct page *page, unsigned long private_word, int **result);
// Reclaims the clean page-cache pages of an isolated list; how many.
unsigned long reclaim_clean_page_list(struct zone *zone, struct list_head *list);
// Drains the LRU add batches of every CPU.
void lru_drain_all_cpus(void);
// Drains the per-CPU page lists of every CPU (one zone, or all for null).
void pcp_drain_all_cpus(struct zone *zone);
// A huge-TLB page of the huge-page pool; the pool's size class of a huge
// page size, and a huge page of it from the nodes of a mask.
bool PageHuge(struct page *page);
struct hstate;
struct hstate *hstate_of_page(unsigned long size);
struct page *hugetlb_alloc_page_nodemask(struct hstate *h, int preferred_nid, nodemask_t *nodemask);

// ---- Contiguous ranges ----
int alloc_contig_range(unsigned long start, unsigned long end, int migratetype, gfp_t gfp);
void free_pfn_range(unsigned long pfn, unsigned long nr_pages);
bool pageblock_has_unmovable(struct zone *zone, struct page *page, int count, bool skip_hwpoisoned);
bool pageblock_removable(struct page *page);

// ---- Reports ----
// The huge-page pool's and the swap cache's lines of the memory report.
void hugetlb_show_node_counts(void);
void swap_cache_show_info(void);

// ---- Reclaim, write-back and the LRU lists ----
// node_reclaim results besides the number of pages freed.
#define NODE_RECLAIM_NOSCAN (-2)
#define NODE_RECLAIM_FULL (-1)
// Whether an allocation that fails a zone's watermark first reclaims from
// that zone's node ("zone_reclaim_mode").
extern int node_reclaim_mode;
int node_reclaim(struct pglist_data *pgdat, gfp_t gfp, unsigned int order);
// Whether the node is below its share of the dirty-page limit.
bool node_dirty_ok(struct pglist_data *pgdat);
// Moves the LRU add caches of a CPU that went away to the LRU lists.
void lru_add_drain_cpu(unsigned int cpu);

// ---- Queries ----
// Managed pages above the high watermark over the zones up to `limit` of
// this CPU's node's fall-back list; the Normal and the Movable limits.
unsigned long zone_pages_above_high(int limit);
unsigned long nr_free_buffer_pages(void);
__END_C
