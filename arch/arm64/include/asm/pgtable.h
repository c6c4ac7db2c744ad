// Translation-table entries of the kernel's regime: 64 KiB granule, 48-bit
// virtual addresses, three levels. Level 1 ("pgd") indexes bits 42-47 (64
// entries of 4 TiB), level 2 ("pmd") bits 29-41 (8192 entries of 512 MiB),
// level 3 ("pte") bits 16-28 (8192 entries of 64 KiB); the "pud" level is
// folded into the top level.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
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
#define PGDIR_MASK (~(PGDIR_SIZE - 1))
#define CONT_PTE_MASK (~(CONT_PTE_SIZE - 1))
#define CONT_PMD_MASK (~(CONT_PMD_SIZE - 1))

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

// The not-global bit every kernel protection carries while the kernel is
// unmapped at EL0 (its TLB entries must then not match user ASIDs).
__BEGIN_C
u64 arm64_kernel_prot_ng(void);
__END_C
#define PAGE_KERNEL (PROT_KERNEL_DATA | arm64_kernel_prot_ng())
#define PAGE_KERNEL_RO (PROT_KERNEL_RO | arm64_kernel_prot_ng())
#define PAGE_KERNEL_ROX (PROT_KERNEL_ROX | arm64_kernel_prot_ng())
#define PAGE_KERNEL_EXEC (PROT_KERNEL_EXEC | arm64_kernel_prot_ng())
// Device memory: the kernel data protection with another attribute index.
#define PROT_DEVICE_nGnRnE                                                          \
	((PROT_KERNEL_DATA & ~PTE_ATTRINDX_MASK) | PTE_ATTRINDX(MT_DEVICE_nGnRnE) | arm64_kernel_prot_ng())
#define PROT_DEVICE_nGnRE                                                           \
	((PROT_KERNEL_DATA & ~PTE_ATTRINDX_MASK) | PTE_ATTRINDX(MT_DEVICE_nGnRE) | arm64_kernel_prot_ng())
#define PROT_NORMAL PAGE_KERNEL
#define PROT_NORMAL_NC                                                              \
	((PROT_KERNEL_DATA & ~PTE_ATTRINDX_MASK) | PTE_ATTRINDX(MT_NORMAL_NC) | arm64_kernel_prot_ng())

static inline bool pte_none(u64 entry) { return entry == 0; }
static inline bool pte_valid(u64 entry) { return entry & PTE_VALID; }

// Flags of the mapping routine.
#define NO_BLOCK_MAPPINGS 0x1   // no 512 MiB blocks
#define NO_CONT_MAPPINGS 0x2    // no contiguous hint

struct mm_struct;
struct file;

// Returns the physical address of a zeroed 64 KiB table page.
typedef phys_addr_t (*pgtable_alloc_fn)(void);

__BEGIN_C
// The kernel's top-level table: TTBR1 points at it once boot has built the
// final tables.
extern u64 swapper_pg_dir[];
// The boot's identity map and the entry trampoline's tables.
extern u64 identity_tables[], trampoline_tables[];
// The zeroed page that backs every read-only zero mapping.
extern u8 empty_zero_page[];

void arm64_create_mapping(u64 *pgdir, phys_addr_t phys, u64 virt, phys_addr_t size, u64 prot,
                          pgtable_alloc_fn pgtable_alloc, int flags);
bool arm64_pgattr_change_safe(u64 old_entry, u64 new_entry);
phys_addr_t arm64_early_pgtable_alloc(void);
phys_addr_t arm64_pgtable_page_alloc(void);
void arm64_create_pgd_mapping(struct mm_struct *mm, phys_addr_t phys, u64 virt, phys_addr_t size,
                              u64 prot, bool page_mappings_only);
void arm64_update_mapping_prot(phys_addr_t phys, u64 virt, phys_addr_t size, u64 prot);
void arm64_mark_rodata_ro(void);
void arm64_mark_linear_text_alias_ro(void);
void arm64_paging_init(void);
void arm64_early_ioremap_init(void);
// The boot memory layout (memory nodes, reservations, "mem=") and the
// zones of every node, in the architecture's set-up.
void arm64_boot_memory_setup(void);
void arm64_zones_setup(void);
int arm64_map_entry_trampoline(void);

// Block entries of the generic I/O mapper.
int arm64_pmd_set_block(u64 *pmdp, phys_addr_t phys, u64 prot);
int arm64_pud_set_block(u64 *pudp, phys_addr_t phys, u64 prot);
int arm64_pmd_unmap_block(u64 *pmdp);
int arm64_pud_unmap_block(u64 *pudp);
int arm64_ioremap_pud_capable(void);
int arm64_ioremap_pmd_capable(void);

// Whether a kernel address translates to a valid page frame.
bool arm64_kern_addr_valid(u64 addr);

// Top-level tables of user address spaces.
void arm64_pgd_cache_setup(void);
u64 *arm64_pgd_alloc(struct mm_struct *mm);
void arm64_pgd_free(struct mm_struct *mm, u64 *pgd);

// /dev/mem.
bool arm64_devmem_range_valid(phys_addr_t phys, size_t size);
bool arm64_valid_phys_range(unsigned long pfn, size_t size);
bool arm64_devmem_pfn_allowed(unsigned long pfn);
u64 phys_mem_access_prot(struct file *file, unsigned long pfn, unsigned long size, u64 prot);

// The user mmap layout: the random factor of the base, and the base and
// search direction of an address space.
unsigned long arm64_mmap_rnd(void);
void arm64_mmap_layout(struct mm_struct *mm);

// Invalidates the TLB entries of [start, end) of the kernel's space on all
// CPUs.
void flush_tlb_kernel_range(u64 start, u64 end);
__END_C

__BEGIN_C
void arm64_mem_init(void);
__END_C
