// The kernel page-table work behind the vmalloc range: entering pages (with
// the tables they need) and removing them again, and finding the page behind
// a vmalloc address. TLB maintenance is the caller's: mapping needs none
// (the entries were empty), unmapping is flushed lazily by the purge.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/memory_model.h>
#include <zorva/vmalloc.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>

namespace {

inline u64 *table_of(u64 entry) { return (u64 *)__va(pte_phys(entry)); }

// The end of the step of `size` that holds addr, or end when that comes
// first (compared minus one so that an end of 0 works).
inline unsigned long next_boundary(unsigned long addr, unsigned long end, unsigned long size)
{
	unsigned long boundary = (addr + size) & ~(size - 1);
	return boundary - 1 < end - 1 ? boundary : end;
}

inline bool entry_present(u64 e) { return e & (PTE_VALID | PTE_PROT_NONE); }

// The middle-level entry of a kernel address, creating its table; null
// when no table could be had.
u64 *kernel_pmd_alloc(unsigned long addr)
{
	u64 *pgdp = &init_mm.pgd[pgd_index(addr)];
	if (!READ_ONCE(*pgdp) && pmd_table_alloc(&init_mm, pgdp, addr))
		return nullptr;
	u64 pgd = READ_ONCE(*pgdp);
	if (WARN_ON(!pte_is_table(pgd)))
		return nullptr;
	return table_of(pgd) + pmd_index(addr);
}

// Enters pages[*nr...] over [addr, end), which lies under one middle-level
// entry.
int map_pte_range(u64 *pmdp, unsigned long addr, unsigned long end, u64 prot, struct page **pages,
                  int *nr)
{
	if (!READ_ONCE(*pmdp) && kernel_pte_table_alloc(pmdp, addr))
		return -ENOMEM;
	u64 pmd = READ_ONCE(*pmdp);
	if (WARN_ON(!pte_is_table(pmd)))
		return -ENOMEM;
	u64 *ptep = table_of(pmd) + pte_index(addr);
	for (; addr != end; addr += PAGE_SIZE, ptep++) {
		struct page *page = pages[*nr];
		if (WARN_ON(READ_ONCE(*ptep)))
			return -ENOMEM;
		if (WARN_ON(!page))
			return -ENOMEM;
		// Kernel entries are never user-executable, so no instruction
		// cache work is due; one barrier after the range makes them
		// visible to the walker.
		WRITE_ONCE(*ptep, page_to_phys(page) | prot);
		(*nr)++;
	}
	return 0;
}

void unmap_pte_range(u64 *pmdp, unsigned long addr, unsigned long end)
{
	u64 *ptep = table_of(READ_ONCE(*pmdp)) + pte_index(addr);
	for (; addr != end; addr += PAGE_SIZE, ptep++) {
		u64 old = __atomic_exchange_n(ptep, 0, __ATOMIC_RELAXED);
		WARN_ON(old && !entry_present(old));
	}
}

} // namespace

extern "C" {

int kernel_range_map_pages(unsigned long addr, unsigned long size, u64 prot, struct page **pages)
{
	unsigned long end = addr + size;
	int nr = 0, err = 0;

	BUG_ON(addr >= end);
	do {
		unsigned long next = next_boundary(addr, end, PMD_SIZE);
		u64 *pmdp = kernel_pmd_alloc(addr);
		if (!pmdp) {
			err = -ENOMEM;
			break;
		}
		err = map_pte_range(pmdp, addr, next, prot, pages, &nr);
		if (err)
			break;
		addr = next;
	} while (addr != end);

	if ((prot & PTE_VALID) && !(prot & PTE_USER)) {
		dsb(ishst);
		isb();
	}
	return err ? err : nr;
}

void unmap_kernel_range_noflush(unsigned long addr, unsigned long size)
{
	unsigned long end = addr + size;
	BUG_ON(addr >= end);
	do {
		unsigned long pgd_end = next_boundary(addr, end, PGDIR_SIZE);
		u64 pgd = READ_ONCE(init_mm.pgd[pgd_index(addr)]);
		if (!pte_is_table(pgd)) {
			addr = pgd_end;
			continue;
		}
		do {
			unsigned long next = next_boundary(addr, pgd_end, PMD_SIZE);
			u64 *pmdp = table_of(pgd) + pmd_index(addr);
			u64 pmd = READ_ONCE(*pmdp);
			// ioremap may have put a 512 MiB block here.
			if (arm64_pmd_unmap_block(pmdp)) {
				addr = next;
				continue;
			}
			if (!pte_is_table(pmd)) {
				// Nothing, or a broken entry that is reset.
				if (pmd)
					WRITE_ONCE(*pmdp, 0);
				addr = next;
				continue;
			}
			unmap_pte_range(pmdp, addr, next);
			addr = next;
		} while (addr != pgd_end);
	} while (addr != end);
}

void unmap_kernel_range(unsigned long addr, unsigned long size)
{
	unmap_kernel_range_noflush(addr, size);
	flush_tlb_kernel_range(addr, addr + size);
}

struct page *vmalloc_to_page(const void *vmalloc_addr)
{
	unsigned long addr = (unsigned long)vmalloc_addr;
	BUG_ON(!addr_in_vmalloc_or_modules(vmalloc_addr));

	u64 pgd = READ_ONCE(init_mm.pgd[pgd_index(addr)]);
	if (!pgd)
		return nullptr;
	if (WARN_ON_ONCE(!pte_is_table(pgd)))
		return nullptr;
	u64 pmd = READ_ONCE(table_of(pgd)[pmd_index(addr)]);
	if (!pmd)
		return nullptr;
	if (WARN_ON_ONCE(!pte_is_table(pmd)))
		return nullptr;
	u64 pte = READ_ONCE(table_of(pmd)[pte_index(addr)]);
	if (!entry_present(pte))
		return nullptr;
	return pfn_to_page(PHYS_PFN(pte_phys(pte)));
}

unsigned long vmalloc_to_pfn(const void *vmalloc_addr)
{
	struct page *page = vmalloc_to_page(vmalloc_addr);
	return page ? page_to_pfn(page) : 0;
}

}
