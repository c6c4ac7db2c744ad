// Kernel virtual areas and virtually contiguous memory: reservation of
// ranges of the vmalloc space (ioremap, module and per-CPU memory), mapping
// of caller-supplied pages into them (vmap, vm_map_ram) and page-backed
// allocations (vmalloc and its family). Freed ranges are released lazily and
// purged in batches with one TLB flush.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/llist.h>
#include <zorva/rbtree.h>
#include <zorva/rcupdate.h>
#include <asm/memory.h>

struct page;
struct notifier_entry;
struct vm_area_struct;

// Flags of a kernel virtual area.
#define VMAREA_IOREMAP 0x01UL       // an I/O mapping
#define VMAREA_ALLOC 0x02UL         // pages allocated by vmalloc
#define VMAREA_MAP 0x04UL           // pages supplied by vmap
#define VMAREA_USERMAP 0x08UL       // may be mapped to user space
#define VMAREA_UNINITIALIZED 0x20UL // set until the pages are mapped
#define VMAREA_NO_GUARD 0x40UL      // no guard page after the area

// One reserved area of the vmalloc range (or a kernel image segment
// registered at boot): [addr, addr + size), the size including the trailing
// guard page unless VMAREA_NO_GUARD.
struct vm_kernel_area {
	// Chains the areas registered before vmalloc_boot_setup.
	struct vm_kernel_area *next;
	void *addr;
	unsigned long size;
	unsigned long flags;
	struct page **pages;
	unsigned int nr_pages;
	phys_addr_t phys_base;
	const void *caller;
};

// Flags of a vmap_area: released and waiting for the lazy purge, or
// describing a vm_kernel_area. A range with neither belongs to vm_map_ram.
#define VMAP_LAZY_FREE 0x2UL
#define VMAP_HAS_AREA 0x4UL

// One reserved range [va_start, va_end) of the vmalloc or module space.
// Ranges never overlap.
struct vmap_area {
	unsigned long va_start;
	unsigned long va_end;
	unsigned long flags;
	struct rb_tree_node rb_node;
	struct list_head list;
	struct llist_node purge_list;
	struct vm_kernel_area *vm;
	struct rcu_head rcu_head;
};

// The vmalloc range.
#define vmalloc_range_start VMALLOC_START
#define vmalloc_range_end VMALLOC_END

// The usable size of an area: without its guard page.
static inline unsigned long vm_area_usable_size(const struct vm_kernel_area *area)
{
	return (area->flags & VMAREA_NO_GUARD) ? area->size : area->size - PAGE_SIZE;
}

__BEGIN_C
// ---- Allocation: the start address or null. Sizes round up to pages. ----
void *vmalloc(unsigned long size);
void *vzalloc(unsigned long size);
void *vmalloc_node(unsigned long size, int node);
void *vzalloc_node(unsigned long size, int node);
void *vmalloc_user(unsigned long size);
void *vmalloc_32(unsigned long size);
void *vmalloc_32_user(unsigned long size);
void *vmalloc_executable(unsigned long size);
// The caller's allocation flags and protection (translation-table entry
// bits).
void *__vmalloc(unsigned long size, gfp_t gfp, u64 prot);
void *vmalloc_node_flags_caller(unsigned long size, int node, gfp_t gfp, const void *caller);
// The common worker: size bytes aligned to align inside [start, end).
void *vmalloc_range_alloc(unsigned long size, unsigned long align, unsigned long start,
                          unsigned long end, gfp_t gfp, u64 prot, unsigned long vm_flags, int node,
                          const void *caller);

// ---- Freeing and mapping ----
// Frees a vmalloc area and its pages; null is ignored. From interrupt
// context the free is deferred to a work item.
void vfree(const void *addr);
void vfree_from_atomic(const void *addr);
// Releases an area made by vmap, keeping the pages. May sleep.
void vunmap(const void *addr);
// Maps count pages contiguously, or null.
void *vmap(struct page **pages, unsigned int count, unsigned long flags, u64 prot);
// Fast mappings for short-lived use, undone with vm_unmap_ram and the same
// count.
void *vm_map_ram(struct page **pages, unsigned int count, int node, u64 prot);
void vm_unmap_ram(const void *addr, unsigned int count);
// Flushes every lazily unmapped alias from the TLB.
void vm_unmap_aliases(void);
// Maps pages over the usable size of an area; 0 or a negative error.
int map_vm_area(struct vm_kernel_area *area, u64 prot, struct page **pages);
// Page-table work on [addr, addr + size) of the kernel's space without TLB
// maintenance: the number of pages mapped or a negative error; unmapping.
int kernel_range_map_pages(unsigned long addr, unsigned long size, u64 prot, struct page **pages);
void unmap_kernel_range_noflush(unsigned long addr, unsigned long size);
// The same unmapping followed by a TLB flush of the range.
void unmap_kernel_range(unsigned long addr, unsigned long size);

// ---- Reservation ----
struct vm_kernel_area *vm_area_reserve_node(unsigned long size, unsigned long align,
                                            unsigned long flags, unsigned long start,
                                            unsigned long end, int node, gfp_t gfp,
                                            const void *caller);
struct vm_kernel_area *__get_vm_area(unsigned long size, unsigned long flags, unsigned long start,
                                     unsigned long end);
struct vm_kernel_area *vm_area_reserve_range(unsigned long size, unsigned long flags,
                                             unsigned long start, unsigned long end,
                                             const void *caller);
struct vm_kernel_area *vm_area_reserve(unsigned long size, unsigned long flags);
struct vm_kernel_area *vm_area_reserve_from(unsigned long size, unsigned long flags,
                                            const void *caller);
// The area whose range holds addr, or null.
struct vm_kernel_area *vm_area_lookup(const void *addr);
// Detaches the area that starts at addr, unmaps it and returns it.
struct vm_kernel_area *vm_area_remove(const void *addr);
// Removes and frees an area the caller reserved.
void free_vm_area(struct vm_kernel_area *area);
// An ioremap area with its page tables built; the leaf entry pointers go
// into ptes when given.
struct vm_kernel_area *alloc_vm_area(unsigned long size, u64 **ptes);

// ---- User mappings of VMAREA_USERMAP areas ----
int remap_vmalloc_range_partial(struct vm_area_struct *vma, unsigned long uaddr, void *kaddr,
                                unsigned long size);
int remap_vmalloc_range(struct vm_area_struct *vma, void *addr, unsigned long pgoff);

// ---- Queries ----
struct page *vmalloc_to_page(const void *addr);
unsigned long vmalloc_to_pfn(const void *addr);
// Whether addr lies in the module area or the vmalloc range.
bool addr_in_vmalloc_or_modules(const void *addr);
// Copies between a buffer and the vmalloc range for memory-device readers.
long vmalloc_range_read(char *buf, char *addr, unsigned long count);
long vmalloc_range_write(char *buf, char *addr, unsigned long count);

// ---- Purging ----
int register_vmap_purge_notifier(struct notifier_entry *nb);
int unregister_vmap_purge_notifier(struct notifier_entry *nb);
// Makes the next lazy free purge.
void vmap_force_purge_next(void);
// The page count above which lazily freed ranges are purged.
unsigned long vmap_lazy_max_pages(void);
// Nothing to synchronise on this architecture.
void vmalloc_sync_mappings(void);

// ---- Per-CPU chunks: count areas at fixed offsets from a common base ----
struct vm_kernel_area **vm_area_reserve_pcpu_set(const unsigned long *offsets,
                                                 const unsigned long *sizes, int count,
                                                 unsigned long align);
void vm_area_release_pcpu_set(struct vm_kernel_area **areas, int count);

// ---- Boot ----
// Places an area at the next aligned offset of the boot cursor and
// registers it; before vmalloc_boot_setup only.
void vm_area_register_boot(struct vm_kernel_area *area, unsigned long align);
// Registers an area set up before the vmalloc allocator runs.
void vm_area_add_boot(struct vm_kernel_area *area);
// The proc file "vmallocinfo".
int vmallocinfo_setup(void);
__END_C

__BEGIN_C
void vmalloc_boot_setup(void);
__END_C
