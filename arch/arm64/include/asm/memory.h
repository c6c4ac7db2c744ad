// The kernel's virtual layout: 64 KiB pages, 48-bit addresses, three levels.
#pragma once

#define PAGE_SHIFT 16
#define PAGE_SIZE (1UL << PAGE_SHIFT)
#define PAGE_MASK (~(PAGE_SIZE - 1))

#define KIMAGE_VADDR 0xffff000008000000UL
#define TEXT_OFFSET 0x80000UL
#define KERNEL_LINK_ADDR (KIMAGE_VADDR + TEXT_OFFSET)
#define PAGE_OFFSET 0xffff800000000000UL
#define MODULES_VADDR 0xffff000000000000UL

#define INIT_TASK_STACK_SIZE 0x10000UL
#define STACK_END_MAGIC 0x57ac6e9d

#ifndef __ASSEMBLY__
#include <zorva/types.h>
__BEGIN_C
extern u64 kimage_voffset;
__END_C
#define __kimg_to_phys(addr) ((u64)(addr) - kimage_voffset)
#define __phys_to_kimg(addr) ((u64)(addr) + kimage_voffset)
#endif

#ifndef __ASSEMBLY__
__BEGIN_C
// Physical address of the start of RAM seen by the linear map.
extern s64 memstart_addr;
// The top of the DMA zone (set at boot): the software I/O TLB lies below.
extern phys_addr_t arm64_dma_phys_limit;
__END_C
// Physical address of a linear-map or kernel-image address.
#define __pa(x)                                                                      \
	((u64)(x) >= PAGE_OFFSET ? (u64)(x) - PAGE_OFFSET + (u64)memstart_addr        \
	                         : __kimg_to_phys(x))
#define __va(x) ((void *)((u64)(x) - (u64)memstart_addr + PAGE_OFFSET))
#endif

// The kernel's virtual address map.
#define MODULES_VSIZE 0x8000000UL
#define MODULES_END (MODULES_VADDR + MODULES_VSIZE)
#define VMALLOC_START MODULES_END
#define VMALLOC_END 0xffff7bdfffff0000UL
#define PCI_IO_START 0xffff7fdffee00000UL
#define PCI_IO_END 0xffff7fdfffe00000UL
#define VMEMMAP_START 0xffff7fe000000000UL
#define VMEMMAP_SIZE 0x2000000000UL
#define LINEAR_MAP_SIZE (1UL << 47)
// The first address above the user range (48-bit user addresses).
#define TASK_SIZE (1UL << 48)
#define PCI_IO_SIZE (PCI_IO_END - PCI_IO_START)
#define VMEMMAP_END (VMEMMAP_START + VMEMMAP_SIZE)
// The linear map's first byte translates to PHYS_OFFSET, always a multiple
// of 1 GiB.
#define MEMSTART_ALIGN (1UL << 30)

#ifndef __ASSEMBLY__
#define PHYS_OFFSET ((phys_addr_t)memstart_addr)
#define __phys_to_virt(p) ((u64)((p) - PHYS_OFFSET) | PAGE_OFFSET)
#define __pa_symbol(x) __kimg_to_phys(x)
// The linear-map alias of a kernel-image address.
#define lm_alias(x) ((void *)__phys_to_virt(__pa_symbol(x)))

__BEGIN_C
// The highest page frame of RAM plus one (both: no high memory here).
extern unsigned long max_pfn;
extern unsigned long max_low_pfn;
// The linear address just past the last byte of RAM.
extern void *high_memory;
// Whether a page frame is RAM with a memory-map entry.
bool pfn_valid(unsigned long pfn);
// Give the init sections, and the initial RAM disk's memory (unless
// "keepinitrd"), to the page allocator.
void arm64_free_init_text(void);
void arm64_free_initrd(unsigned long start, unsigned long end);
__END_C
#endif
