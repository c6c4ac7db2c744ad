// Memory-management services used outside the memory code: pages and their
// addresses, a task's argument area.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/nodemask.h>
#include <zorva/kernel.h>
#include <asm/memory.h>

// Rounding to whole pages.
#define PAGE_ALIGN(addr) ALIGN(addr, PAGE_SIZE)
#define PAGE_ALIGNED(addr) IS_ALIGNED((unsigned long)(addr), PAGE_SIZE)
// The offset of an address inside its page.
#define offset_in_page(p) ((unsigned long)(p) & ~PAGE_MASK)

// The smallest page order whose block holds size bytes.
static inline int get_order(unsigned long size)
{
	size = (size - 1) >> PAGE_SHIFT;
	return size ? 64 - __builtin_clzl(size) : 0;
}

struct task_struct;
struct page;
struct mm_struct;

#define OVERCOMMIT_GUESS 0
#define OVERCOMMIT_ALWAYS 1
#define OVERCOMMIT_NEVER 2

__BEGIN_C
// The overcommit policy.
extern int sysctl_overcommit_memory;
// Copies up to buflen bytes of the task's argument area (the arguments with
// their NULs) into buffer and returns the byte count; 0 for a task without
// an address space.
int task_read_cmdline(struct task_struct *task, char *buffer, int buflen);
// The page record behind a kernel address (linear map or kernel image).
struct page *virt_to_page(const void *addr);
// Initialises a page-table page's lock and counts it as a page-table page;
// false when the lock cannot be had.
bool pgtable_page_ctor(struct page *page);
// kmalloc, or vmalloc for requests above one page that kmalloc cannot
// serve; and the free of either.
void *kvmalloc_node(size_t size, gfp_t gfp, int node);
void kvfree(const void *addr);
// Pins the user pages of [start, start + nr_pages pages) (for writing when
// write is set) into pages: the number pinned or a negative error.
int get_user_pages_fast(unsigned long start, int nr_pages, int write, struct page **pages);
// Whether addr lies in the vmalloc range.
bool is_vmalloc_addr(const void *addr);

// Page tables: a middle-level table under the top-level entry pgdp of the
// address space, and a last-level table of the kernel's own space under the
// middle-level entry pmdp, each installed when the entry is still empty;
// 0 or -ENOMEM.
int pmd_table_alloc(struct mm_struct *mm, u64 *pgdp, unsigned long addr);
int kernel_pte_table_alloc(u64 *pmdp, unsigned long addr);
// Calls fn(entry pointer, table page, address, data) for every last-level
// entry of [addr, addr + size), creating the tables on the way; 0, the
// first non-zero result of fn, -ENOMEM or -EINVAL.
typedef int (*pte_fn_t)(u64 *pte, struct page *table, unsigned long addr, void *data);
int apply_to_page_range(struct mm_struct *mm, unsigned long addr, unsigned long size, pte_fn_t fn,
                        void *data);
// The physical address of the page a descriptor describes.
phys_addr_t page_to_phys(const struct page *page);

// Pages that could be had without swapping: free pages above the reserves
// plus the reclaimable part of the page cache and of the reclaimable slab.
unsigned long si_mem_available(void);
// Managed pages above the high watermark of the zones a page-cache
// allocation may use.
unsigned long pagecache_pages_above_high(void);
// The memory report of allocation failures and the OOM killer; with
// SHOW_MEM_FILTER_NODES only the nodes of nodemask (the task's allowed
// nodes when null) are shown.
#define SHOW_MEM_FILTER_NODES 0x1
void mm_report_free_areas(unsigned int filter, nodemask_t *nodemask);
// "Mem-Info:", that report with the same filter and node mask, and the
// page totals.
void show_memory_summary(unsigned int filter, nodemask_t *nodemask);
// Whether the page lies in a block on the buddy free lists.
bool page_in_free_block(struct page *page);
// Marks the zone's free frames as free in the hibernation bitmaps.
struct zone;
void zone_mark_free_pages_for_snapshot(struct zone *zone);
__END_C

__BEGIN_C
void page_table_lock_cache_setup(void);
__END_C
