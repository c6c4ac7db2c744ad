// Virtually contiguous kernel memory.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct page;

// Flags of a vmalloc area.
#define VM_IOREMAP 0x00000001UL  // an I/O mapping
#define VM_ALLOC 0x00000002UL
#define VM_MAP 0x00000004UL      // pages mapped by the caller
#define VM_NO_GUARD 0x00000040UL // no guard page after the area

// One area of the vmalloc range (or a kernel image segment registered at
// boot): [addr, addr + size), the size including the guard page.
struct vm_struct {
	struct vm_struct *next;
	void *addr;
	unsigned long size;
	unsigned long flags;
	struct page **pages;
	unsigned int nr_pages;
	phys_addr_t phys_addr;
	const void *caller;
};

__BEGIN_C
// Registers an area set up before the vmalloc allocator runs.
void vm_area_add_early(struct vm_struct *vm);
// Reserves an area of size bytes (plus the guard page) with the flags, or
// null.
struct vm_struct *get_vm_area_caller(unsigned long size, unsigned long flags, const void *caller);
// Unmaps and releases the area that starts at addr.
void vunmap(const void *addr);
// Removes the kernel page-table entries of a range and flushes the TLB.
void unmap_kernel_range(unsigned long addr, unsigned long size);
// size bytes in the vmalloc area aligned to align, on the node's memory, or
// null.
void *vmalloc_aligned_on_node(unsigned long size, unsigned long align, gfp_t gfp, int node,
                              const void *caller);
// size bytes of virtually contiguous memory mapped with the attributes prot
// (translation-table entry bits), or null.
void *__vmalloc(unsigned long size, gfp_t gfp, u64 prot);
__END_C

__BEGIN_C
void vmalloc_boot_setup(void);
__END_C
