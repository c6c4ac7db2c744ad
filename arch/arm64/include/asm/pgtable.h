// Translation-table entries of the kernel's regime: 64 KiB granule, 48-bit
// virtual addresses, three levels. Level 1 ("pgd") indexes bits 42-47 (64
// entries of 4 TiB), level 2 ("pmd") bits 29-41 (8192 entries of 512 MiB),
// level 3 ("pte") bits 16-28 (8192 entries of 64 KiB); the "pud" level is
// folded into the top level.
#pragma once

#include <zorva/types.h>
#include <asm/memory.h>

typedef u64 pgdval_t;
typedef u64 pmdval_t;
typedef u64 pteval_t;
typedef u64 pgprot_t;

#define PGDIR_SHIFT 42
#define PGDIR_SIZE (1UL << PGDIR_SHIFT)
#define PTRS_PER_PGD 64
#define PMD_SHIFT 29
#define PMD_SIZE (1UL << PMD_SHIFT)
#define PMD_MASK (~(PMD_SIZE - 1))
#define PTRS_PER_PMD 8192
#define PTRS_PER_PTE 8192
#define CONT_PTES 32                       // 2 MiB of pages
#define CONT_PTE_SIZE (CONT_PTES * PAGE_SIZE)
#define CONT_PMDS 32                       // 16 GiB of blocks
#define CONT_PMD_SIZE (CONT_PMDS * PMD_SIZE)

static inline unsigned long pgd_index(u64 va) { return (va >> PGDIR_SHIFT) & (PTRS_PER_PGD - 1); }
static inline unsigned long pmd_index(u64 va) { return (va >> PMD_SHIFT) & (PTRS_PER_PMD - 1); }
static inline unsigned long pte_index(u64 va) { return (va >> PAGE_SHIFT) & (PTRS_PER_PTE - 1); }

// Entry bits.
#define PTE_VALID (1ULL << 0)
#define PTE_TYPE_MASK 3ULL
#define PTE_TYPE_BLOCK 1ULL          // level 1 or 2: a block
#define PTE_TYPE_TABLE 3ULL          // level 1 or 2: a table
#define PTE_TYPE_PAGE 3ULL           // level 3: a page
#define PTE_ATTRINDX(i) ((u64)(i) << 2)
#define PTE_ATTRINDX_MASK (7ULL << 2)
#define PTE_USER (1ULL << 6)
#define PTE_RDONLY (1ULL << 7)
#define PTE_SHARED (3ULL << 8)
#define PTE_AF (1ULL << 10)
#define PTE_NG (1ULL << 11)
#define PTE_DBM (1ULL << 51)         // hardware dirty / write
#define PTE_WRITE PTE_DBM
#define PTE_CONT (1ULL << 52)
#define PTE_PXN (1ULL << 53)
#define PTE_UXN (1ULL << 54)
#define PTE_DIRTY (1ULL << 55)       // software dirty
#define PTE_SPECIAL (1ULL << 56)
#define PTE_PROT_NONE (1ULL << 58)
#define PTE_ADDR_MASK 0x0000ffffffff0000ULL

// Memory attribute indexes (programmed into MAIR_EL1 at boot).
#define MT_DEVICE_nGnRnE 0
#define MT_DEVICE_nGnRE 1
#define MT_DEVICE_GRE 2
#define MT_NORMAL_NC 3
#define MT_NORMAL 4

// Protections, without the not-global bit that is added when the kernel is
// unmapped at EL0.
#define PROT_KERNEL_DATA 0x00e8000000000713ULL       // PAGE_KERNEL
#define PROT_KERNEL_RO 0x00e0000000000793ULL
#define PROT_KERNEL_ROX 0x00c0000000000793ULL
#define PROT_KERNEL_EXEC 0x00c8000000000713ULL
#define PROT_NORMAL_CACHED 0x00e8000000000713ULL

static inline bool pte_is_table(u64 entry) { return (entry & PTE_TYPE_MASK) == PTE_TYPE_TABLE; }
static inline bool pte_is_block(u64 entry) { return (entry & PTE_TYPE_MASK) == PTE_TYPE_BLOCK; }
static inline phys_addr_t pte_phys(u64 entry) { return entry & PTE_ADDR_MASK; }
