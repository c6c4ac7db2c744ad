// Page tables of process address spaces: user entry operations, table
// allocation and lookups, the TLB gather that batches page and table frees
// behind one flush, the teardown of ranges and tables, the copy at fork,
// protection changes and moves of whole ranges of entries.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/mm_types.h>
#include <asm/pgtable.h>
#include <zorva/mm.h>

// Entry operations on user last-level entries. An entry is writable with
// PTE_WRITE set and the read-only bit clear; PTE_DIRTY is the software dirty
// bit; a present entry is valid or protection-none.
static inline bool pte_present(u64 pte) { return pte & (PTE_VALID | PTE_PROT_NONE); }
static inline bool pte_write(u64 pte) { return pte & PTE_WRITE; }
static inline bool pte_dirty(u64 pte) { return pte & PTE_DIRTY; }
static inline bool pte_young(u64 pte) { return pte & PTE_AF; }
static inline bool pte_special(u64 pte) { return pte & PTE_SPECIAL; }
static inline bool pte_protnone(u64 pte) { return (pte & (PTE_VALID | PTE_PROT_NONE)) == PTE_PROT_NONE; }
static inline u64 pte_mkwrite(u64 pte) { return (pte | PTE_WRITE) & ~PTE_RDONLY; }
static inline u64 pte_wrprotect(u64 pte) { return (pte & ~PTE_WRITE) | PTE_RDONLY; }
static inline u64 pte_mkdirty(u64 pte) { return pte | PTE_DIRTY; }
static inline u64 pte_mkclean(u64 pte) { return pte & ~PTE_DIRTY; }
static inline u64 pte_mkyoung(u64 pte) { return pte | PTE_AF; }
static inline u64 pte_mkold(u64 pte) { return pte & ~PTE_AF; }
static inline u64 pte_mkspecial(u64 pte) { return pte | PTE_SPECIAL; }
// The bits a protection change replaces.
#define PTE_PROT_CHANGE_MASK (PTE_USER | PTE_RDONLY | PTE_WRITE | PTE_PXN | PTE_UXN | PTE_VALID | \
                              PTE_PROT_NONE | PTE_ATTRINDX_MASK)
static inline u64 pte_modify(u64 pte, u64 prot)
{
	u64 entry = (pte & ~PTE_PROT_CHANGE_MASK) | (prot & PTE_PROT_CHANGE_MASK);
	// A writable protection keeps a dirty page writable in hardware only
	// once it is dirty; a clean one takes a fault first.
	if (pte_write(entry) && !pte_dirty(entry))
		entry |= PTE_RDONLY;
	return entry;
}

struct page;
struct vm_area_struct;

// A batch of pages and table pages to free after the TLB flush of the range.
#define TLB_GATHER_BATCH 64
struct mmu_gather {
	struct mm_struct *mm;
	unsigned long start, end;
	// The whole address space goes (exit): one ASID flush at the end.
	bool fullmm;
	bool need_flush;
	unsigned int nr_pages, nr_tables;
	struct page *pages[TLB_GATHER_BATCH];
	struct page *tables[TLB_GATHER_BATCH];
	// Flushes and table pages freed (for the tests).
	unsigned long flushes, tables_freed;
};

__BEGIN_C
// The zero page's frame number: read faults on anonymous memory map it.
extern unsigned long zero_pfn;

// ---- Tables and lookups ----
// Installs a last-level table under *pmdp when it is still empty; 0 or
// -ENOMEM. Counted in nr_ptes.
int pte_table_alloc(struct mm_struct *mm, u64 *pmdp, unsigned long addr);
// The middle-level entry of addr, allocating the middle table; null when
// memory ran out.
u64 *pmd_alloc_for(struct mm_struct *mm, unsigned long addr);
// The last-level entry of addr without allocating, or null.
u64 *pte_lookup(struct mm_struct *mm, unsigned long addr);
// The page of a present entry that has a page record, or null (special
// entries, raw frames).
struct page *pte_to_normal_page(struct vm_area_struct *area, unsigned long addr, u64 pte);
// Stores a user entry (synchronising the instruction cache for executable
// entries).
void set_pte_at(struct mm_struct *mm, unsigned long addr, u64 *ptep, u64 pte);
// Clears an entry and flushes its TLB entry; the old entry.
u64 pte_get_clear_flush(struct vm_area_struct *area, unsigned long addr, u64 *ptep);
// The access-flag update of a fault: 1 when the entry changed (and was
// flushed), 0 when it already was as asked.
int arm64_ptep_set_access_flags(struct vm_area_struct *area, unsigned long addr, u64 *ptep,
                                u64 entry, int dirty);

// ---- TLB gather ----
void tlb_gather_mmu(struct mmu_gather *tlb, struct mm_struct *mm, unsigned long start,
                    unsigned long end);
void tlb_remove_page(struct mmu_gather *tlb, struct page *page);
void tlb_remove_table(struct mmu_gather *tlb, struct page *table);
void tlb_flush_mmu(struct mmu_gather *tlb);
void tlb_finish_mmu(struct mmu_gather *tlb, unsigned long start, unsigned long end);

// ---- Teardown and copies ----
// Unmaps the pages of [start, end) of each area from `area` on.
void unmap_areas(struct mmu_gather *tlb, struct vm_area_struct *area, unsigned long start,
                 unsigned long end);
void zap_page_range(struct vm_area_struct *area, unsigned long start, unsigned long size);
// Frees the table pages that lie wholly inside [floor, ceiling) and cover
// [start, end) (ceiling 0: the top of the user range).
void free_pgd_range(struct mmu_gather *tlb, unsigned long start, unsigned long end,
                    unsigned long floor, unsigned long ceiling);
// Frees the tables of the areas from `area` on, between floor and ceiling.
void free_pgtables(struct mmu_gather *tlb, struct vm_area_struct *area, unsigned long floor,
                   unsigned long ceiling);
// The copy of an area's entries at fork: private writable pages become
// read-only in both (copy-on-write); 0 or -ENOMEM.
int copy_page_range(struct mm_struct *dst, struct mm_struct *src, struct vm_area_struct *area);
// Gives the entries of [start, end) the protection; the number of entries
// changed.
unsigned long change_protection(struct vm_area_struct *area, unsigned long start,
                                unsigned long end, u64 newprot);
// Moves the entries of old_area at old_addr to new_addr in new_area; the
// length moved.
unsigned long move_page_tables(struct vm_area_struct *old_area, unsigned long old_addr,
                               struct vm_area_struct *new_area, unsigned long new_addr,
                               unsigned long len);
// apply_to_page_range for a user address space: each last-level table is
// walked under the page-table lock.
int apply_to_user_page_range(struct mm_struct *mm, unsigned long addr, unsigned long size,
                             pte_fn_t fn, void *data);
// Counts the page-table pages of an address space (tests).
unsigned long mm_count_table_pages(struct mm_struct *mm);
__END_C
