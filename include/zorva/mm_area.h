// The areas of process address spaces: the area tree with its gap values,
// lookup and linking, the free-range search, splitting, merging and
// reshaping, and the protection table that turns area flags into entries.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/mm_types.h>
#include <asm/memory.h>
#include <zorva/mm.h>

// mmap request values (user ABI).
#define PROT_NONE 0x0
#define PROT_READ 0x1
#define PROT_WRITE 0x2
#define PROT_EXEC 0x4
#define PROT_GROWSDOWN 0x01000000
#define MAP_SHARED 0x01
#define MAP_PRIVATE 0x02
#define MAP_TYPE 0x0f
#define MAP_FIXED 0x10
#define MAP_ANONYMOUS 0x20
#define MAP_GROWSDOWN 0x0100
#define MAP_DENYWRITE 0x0800
#define MAP_EXECUTABLE 0x1000
#define MAP_LOCKED 0x2000
#define MAP_NORESERVE 0x4000
#define MAP_POPULATE 0x8000
#define MAP_NONBLOCK 0x10000
#define MAP_HUGETLB 0x40000
#define MREMAP_MAYMOVE 1
#define MREMAP_FIXED 2
#define MLOCK_ONFAULT 0x01
#define MCL_CURRENT 1
#define MCL_FUTURE 2
#define MCL_ONFAULT 4

// The user limit: addresses below it belong to user address spaces.
#define USER_ADDR_LIMIT (1UL << 48)

// A free-range search (see mmap_search_bottom_up/top_down).
struct free_area_request {
	bool top_down;
	unsigned long length;
	unsigned long low_limit;
	unsigned long high_limit;
	unsigned long align_mask;
	unsigned long align_offset;
};

__BEGIN_C
extern int max_map_count;
extern unsigned long mmap_min_addr;

// ---- The tree (mm/vma_tree.cpp) ----
// As find_vma, and the area before the result (the last area when none).
struct vm_area_struct *find_vma_with_prev(struct mm_struct *mm, unsigned long addr,
                                          struct vm_area_struct **prev);
// The area that contains addr, or none.
struct vm_area_struct *find_vma_containing(struct mm_struct *mm, unsigned long addr);
// The insertion place of [start, end): the predecessor and the tree link;
// -ENOMEM when an area overlaps the range.
int vma_find_links(struct mm_struct *mm, unsigned long start, unsigned long end,
                   struct vm_area_struct **prev, struct rb_tree_node ***link,
                   struct rb_tree_node **parent);
// Links an area into the list after prev (first when none) and into the
// tree at the place found by vma_find_links; area_count + 1.
void vma_list_tree_link(struct mm_struct *mm, struct vm_area_struct *area,
                        struct vm_area_struct *prev, struct rb_tree_node **link,
                        struct rb_tree_node *parent);
// Takes an area out of the list and the tree; area_count - 1.
void vma_list_tree_unlink(struct mm_struct *mm, struct vm_area_struct *area);
// Recomputes the gap value of an area whose start or predecessor changed.
void vma_gap_update(struct vm_area_struct *area);
// Refreshes highest_area_end from the last area.
void vma_highest_update(struct mm_struct *mm);
// The start of an area lowered by the stack guard gap when it grows down.
unsigned long vma_lowered_start(const struct vm_area_struct *area);
unsigned long mmap_search_bottom_up(struct mm_struct *mm, const struct free_area_request *req);
unsigned long mmap_search_top_down(struct mm_struct *mm, const struct free_area_request *req);
unsigned long mmap_search(struct mm_struct *mm, const struct free_area_request *req);
// Checks the list, the tree and the gap values; the number of faults found.
int vma_tree_validate(struct mm_struct *mm);

// ---- Area operations (mm/vma_ops.cpp) ----
u64 vm_get_page_prot(unsigned long vm_flags);
u64 vma_prot_modify(u64 old_prot, unsigned long vm_flags);
void vma_update_page_prot(struct vm_area_struct *area);
struct vm_area_struct *vma_alloc(struct mm_struct *mm);
struct vm_area_struct *vma_dup(struct vm_area_struct *orig);
void vma_free(struct vm_area_struct *area);
void vma_link_into(struct mm_struct *mm, struct vm_area_struct *area, struct vm_area_struct *prev,
                   struct rb_tree_node **link, struct rb_tree_node *parent);
int vma_insert_checked(struct mm_struct *mm, struct vm_area_struct *area);
struct vm_area_struct *vma_try_merge(struct mm_struct *mm, struct vm_area_struct *prev,
                                     unsigned long start, unsigned long end, unsigned long flags,
                                     struct anon_vma *anon, struct file *file,
                                     unsigned long pgoff, struct mempolicy *policy,
                                     void *uffd_ctx);
int vma_reshape(struct vm_area_struct *area, unsigned long start, unsigned long end,
                unsigned long pgoff, struct vm_area_struct *insert,
                struct vm_area_struct *expand);
int vma_split_at(struct mm_struct *mm, struct vm_area_struct *area, unsigned long addr,
                 int new_below);
int vma_split_checked(struct mm_struct *mm, struct vm_area_struct *area, unsigned long addr,
                      int new_below);
struct vm_area_struct *vma_copy_to(struct vm_area_struct **areap, unsigned long addr,
                                   unsigned long len, unsigned long pgoff, bool *need_rmap_locks);
struct vm_area_struct *vma_remove(struct vm_area_struct *area);
unsigned long get_unmapped_area(struct file *file, unsigned long addr, unsigned long len,
                                unsigned long pgoff, unsigned long flags);
__END_C

static inline unsigned long vma_pages(const struct vm_area_struct *area)
{
	return (area->vm_end - area->vm_start) >> PAGE_SHIFT;
}
