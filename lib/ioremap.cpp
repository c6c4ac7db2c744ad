// The generic page-range mapper behind ioremap: enters a physical range into
// the kernel's page tables, with 512 MiB (and, where the architecture offers
// them, 4 TiB) block entries wherever the range covers a whole aligned
// block, and page entries elsewhere.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/start.h>
#include <zorva/io.h>
#include <asm/io.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>

namespace {

// Whether block entries may be used ("nohugeiomap" turns both off).
bool ioremap_huge_disabled __initdata;
bool ioremap_pud_capable;
bool ioremap_pmd_capable;

inline u64 *table_of(u64 entry) { return (u64 *)__va(pte_phys(entry)); }

inline unsigned long next_boundary(unsigned long addr, unsigned long end, unsigned long size)
{
	unsigned long boundary = (addr + size) & ~(size - 1);
	return boundary - 1 < end - 1 ? boundary : end;
}

int map_ptes(u64 *pmdp, unsigned long addr, unsigned long end, phys_addr_t phys, u64 prot)
{
	if (!READ_ONCE(*pmdp) && kernel_pte_table_alloc(pmdp, addr))
		return -ENOMEM;
	u64 *ptep = table_of(READ_ONCE(*pmdp)) + pte_index(addr);
	for (; addr != end; addr += PAGE_SIZE, phys += PAGE_SIZE, ptep++) {
		// An I/O mapping only ever goes into fresh space.
		BUG_ON(READ_ONCE(*ptep));
		WRITE_ONCE(*ptep, (phys & PAGE_MASK) | prot);
	}
	dsb(ishst);
	isb();
	return 0;
}

int map_pmds(u64 *pgdp, unsigned long addr, unsigned long end, phys_addr_t phys, u64 prot)
{
	if (!READ_ONCE(*pgdp) && pmd_table_alloc(&init_mm, pgdp, addr))
		return -ENOMEM;
	u64 *pmdp = table_of(READ_ONCE(*pgdp)) + pmd_index(addr);
	do {
		unsigned long next = next_boundary(addr, end, PMD_SIZE);
		// A whole aligned block, unless a table from earlier mappings is
		// still in place (replacing it would leak it and leave its walk
		// cached).
		if (ioremap_pmd_capable && next - addr == PMD_SIZE && IS_ALIGNED(phys, PMD_SIZE) &&
		    !READ_ONCE(*pmdp) && arm64_pmd_set_block(pmdp, phys, prot)) {
		} else if (map_ptes(pmdp, addr, next, phys, prot)) {
			return -ENOMEM;
		}
		phys += next - addr;
		addr = next;
		pmdp++;
	} while (addr != end);
	return 0;
}

} // namespace

extern "C" {

int __init ioremap_huge_option(char *value)
{
	ioremap_huge_disabled = true;
	return 0;
}

void __init ioremap_huge_setup(void)
{
	if (ioremap_huge_disabled)
		return;
	ioremap_pud_capable = arm64_ioremap_pud_capable();
	ioremap_pmd_capable = arm64_ioremap_pmd_capable();
}

int ioremap_map_range(unsigned long addr, unsigned long end, phys_addr_t phys, u64 prot)
{
	BUG_ON(addr >= end);
	phys_addr_t offset = phys - addr;
	do {
		unsigned long next = next_boundary(addr, end, PGDIR_SIZE);
		u64 *pgdp = &init_mm.pgd[pgd_index(addr)];
		if (ioremap_pud_capable && next - addr == PGDIR_SIZE && IS_ALIGNED(addr + offset, PGDIR_SIZE) &&
		    !READ_ONCE(*pgdp) && arm64_pud_set_block(pgdp, addr + offset, prot)) {
		} else if (map_pmds(pgdp, addr, next, addr + offset, prot)) {
			return -ENOMEM;
		}
		addr = next;
	} while (addr != end);
	return 0;
}

}

early_param("nohugeiomap", ioremap_huge_option);
