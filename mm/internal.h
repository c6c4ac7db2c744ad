// Interfaces shared by the physical-memory code (not used outside mm/).
#pragma once

#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/migrate.h>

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
extern struct zone_pcp_set boot_pcp_set;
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

// ---- Statistics files ----
// Creates /proc/buddyinfo, pagetypeinfo, vmstat and zoneinfo (mode 0444).
void vmstat_proc_files_create(void);

// ---- Boot options, start-up steps and callbacks ----
// The default huge page size asked for by "default_hugepagesz=" (bytes; 0
// when none was asked for).
extern u64 huge_page_default_size;
int huge_page_default_size_setup(char *value);
// Set by "early_ioremap_debug": boot-time mappings are reported.
extern int early_ioremap_debug_on;
int early_ioremap_debug_option(char *value);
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
// The isolation test's trace event (ret "success" when fin reached end).
void trace_test_pages_isolated(unsigned long start_pfn, unsigned long end_pfn, unsigned long fin_pfn);

// ---- Contiguous ranges ----
int alloc_contig_range(unsigned long start, unsigned long end, int migratetype, gfp_t gfp);
void free_pfn_range(unsigned long pfn, unsigned long nr_pages);
bool pageblock_has_unmovable(struct zone *zone, struct page *page, int count, bool skip_hwpoisoned);
bool pageblock_removable(struct page *page);

// ---- Services of other owners the page allocator's reports use ----
// The huge-page pool's and the swap cache's lines of the memory report.
void hugetlb_show_node_counts(void);
void swap_cache_show_info(void);
// The current task's allowed memory nodes (null: every node).
nodemask_t *cpuset_current_mems_allowed(void);
// The page_ref_set trace event.
void trace_page_ref_set(struct page *page, int v);

// ---- Queries ----
// Managed pages above the high watermark over the zones up to `limit` of
// this CPU's node's fall-back list; the Normal and the Movable limits.
unsigned long zone_pages_above_high(int limit);
unsigned long nr_free_buffer_pages(void);
__END_C
