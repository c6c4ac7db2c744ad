// Fixed-address mapping slots, used before and outside the allocators.
// Slot i maps at FIXADDR_TOP - i * 64 KiB; 0 is a hole.
#pragma once

#include <zorva/types.h>
#include <asm/memory.h>
#include <asm/pgtable.h>

#define FIXADDR_TOP 0xffff7fdffec00000UL

enum fixed_addresses {
	FIX_HOLE = 0,
	FIX_FDT_END = 1,
	FIX_FDT = 64,			// slots 1-64: the device tree, 4 MiB window
	FIX_EARLYCON_MEM_BASE = 65,
	FIX_TEXT_POKE0 = 66,
	FIX_RESERVED_67 = 67,
	FIX_ENTRY_TRAMP_TEXT = 68,
	FIX_APEI_GHES_IRQ = 69,
	FIX_APEI_GHES_NMI = 70,
	__end_of_permanent_fixed_addresses = 71,
	FIX_BTMAP_END = 71,
	FIX_BTMAP_BEGIN = 98,
	FIX_PTE = 99,
	FIX_PMD = 100,
	FIX_UNUSED_101 = 101,
	FIX_PGD = 102,
	__end_of_fixed_addresses = 103,
};

#define FIXADDR_SIZE (__end_of_permanent_fixed_addresses * PAGE_SIZE)
#define FIXADDR_START (FIXADDR_TOP - FIXADDR_SIZE)
#define MAX_FDT_SIZE 0x200000UL

static inline u64 fix_to_virt(unsigned idx) { return FIXADDR_TOP - ((u64)idx << PAGE_SHIFT); }

// Protections of fixmap slots.
#define FIXMAP_PAGE_NORMAL PAGE_KERNEL
#define FIXMAP_PAGE_RO PAGE_KERNEL_RO
#define FIXMAP_PAGE_IO PROT_DEVICE_nGnRE

__BEGIN_C
void arm64_early_fixmap_init(void);
void arm64_fixmap_set_entry(unsigned idx, phys_addr_t phys, u64 prot);
void *arm64_fixmap_remap_fdt(phys_addr_t phys, int *size);
// Maps `phys` at `idx` and returns the virtual address of `phys` itself.
u64 arm64_fixmap_set_offset(unsigned idx, phys_addr_t phys, u64 prot);
__END_C
