// Interfaces shared by the physical-memory code (not used outside mm/).
#pragma once

#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/printk.h>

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

// Sets a page's reference count and reports it to the "page_ref_set" trace
// event.
void trace_page_ref_set(struct page *page, int v);
static inline void set_page_count_traced(struct page *page, int v)
{
	set_page_count(page, v);
	trace_page_ref_set(page, v);
}

// ---- Hand-over of boot memory ----
// Releases the 2^order boot pages at page (frame pfn) to the page allocator.
void boot_page_free(struct page *page, unsigned long pfn, unsigned int order);
// Whether the hand-over discarded the zones' managed estimates already.
extern bool managed_pages_reset_done;

// ---- Queries ----
unsigned long nr_free_buffer_pages(void);
__END_C
