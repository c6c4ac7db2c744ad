// Page tables of address spaces: installing new middle-level and kernel
// last-level tables, and the walker that creates the tables of a range and
// calls a function on each of its last-level entries.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/spinlock.h>
#include <zorva/memory_model.h>
#include <zorva/vmstat.h>
#include <zorva/mm_pgtable.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>

namespace {

inline u64 *table_of(u64 entry) { return (u64 *)__va(pte_phys(entry)); }

inline unsigned long next_boundary(unsigned long addr, unsigned long end, unsigned long size)
{
	unsigned long boundary = (addr + size) & ~(size - 1);
	return boundary - 1 < end - 1 ? boundary : end;
}

// Installs a zeroed table page in *entryp unless another one got there
// first, under the address space's page-table lock.
int install_table(struct mm_struct *mm, u64 *entryp, atomic_long_t *count)
{
	struct page *page = alloc_page(GFP_KERNEL | __GFP_ZERO);
	if (!page)
		return -ENOMEM;
	if (count)
		inc_zone_page_state(page, NR_PAGETABLE);
	// The zeroes reach the table walker before the table is linked.
	dsb(ishst);
	spin_lock(&mm->page_table_lock);
	if (!READ_ONCE(*entryp)) {
		WRITE_ONCE(*entryp, page_to_phys(page) | PTE_TYPE_TABLE);
		dsb(ishst);
		isb();
		if (count)
			atomic_long_inc(count);
		page = nullptr;
	}
	spin_unlock(&mm->page_table_lock);
	if (page) {
		if (count)
			dec_zone_page_state(page, NR_PAGETABLE);
		__free_page(page);
	}
	return 0;
}

} // namespace

extern "C" {

int pmd_table_alloc(struct mm_struct *mm, u64 *pgdp, unsigned long addr)
{
	return install_table(mm, pgdp, mm == &init_mm ? nullptr : &mm->nr_pmds);
}

int kernel_pte_table_alloc(u64 *pmdp, unsigned long addr)
{
	return install_table(&init_mm, pmdp, nullptr);
}

int apply_to_page_range(struct mm_struct *mm, unsigned long addr, unsigned long size, pte_fn_t fn,
                        void *data)
{
	unsigned long end = addr + size;
	if (WARN_ON(addr >= end))
		return -EINVAL;
	if (mm != &init_mm)
		return apply_to_user_page_range(mm, addr, size, fn, data);

	do {
		u64 *pgdp = &mm->pgd[pgd_index(addr)];
		unsigned long pgd_end = next_boundary(addr, end, PGDIR_SIZE);
		if (!READ_ONCE(*pgdp) && pmd_table_alloc(mm, pgdp, addr))
			return -ENOMEM;
		BUG_ON(!pte_is_table(READ_ONCE(*pgdp)));
		do {
			u64 *pmdp = table_of(READ_ONCE(*pgdp)) + pmd_index(addr);
			unsigned long pmd_end = next_boundary(addr, pgd_end, PMD_SIZE);
			if (!READ_ONCE(*pmdp) && kernel_pte_table_alloc(pmdp, addr))
				return -ENOMEM;
			u64 pmd = READ_ONCE(*pmdp);
			BUG_ON(!pte_is_table(pmd));
			struct page *table = pfn_to_page(PHYS_PFN(pte_phys(pmd)));
			u64 *ptep = table_of(pmd) + pte_index(addr);
			for (; addr != pmd_end; addr += PAGE_SIZE, ptep++) {
				int err = fn(ptep, table, addr, data);
				if (err)
					return err;
			}
		} while (addr != pgd_end);
	} while (addr != end);
	return 0;
}

}

// ---- Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

// Last-level tables are guarded by their address space's page_table_lock
// until each table gets a lock of its own.
void page_table_lock_cache_setup(void)
{
	TALVEK_PENDING();
}

bool pgtable_page_ctor(struct page *page)
{
	TALVEK_PENDING();
	return true;
}

}
