// The fixmap: a static level-2 and level-3 table under the kernel top-level
// table, with one 64 KiB page per slot.
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <asm/fixmap.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>
#include <zorva/early_ioremap.h>


namespace {

constexpr u64 kEntries = PAGE_SIZE / sizeof(u64);
constexpr unsigned kL1Shift = 42, kL2Shift = 29;

alignas(PAGE_SIZE) u64 bm_pmd[kEntries];
alignas(PAGE_SIZE) u64 bm_pte[kEntries];

u64 *fixmap_pte(unsigned idx) { return &bm_pte[(fix_to_virt(idx) >> PAGE_SHIFT) & (kEntries - 1)]; }

} // namespace

extern "C" void arm64_early_fixmap_init(void)
{
	u64 va = FIXADDR_START;
	u64 *pgd = &swapper_pg_dir[(va >> kL1Shift) & 63];
	if (!(*pgd & 1))
		*pgd = __kimg_to_phys(bm_pmd) | PTE_TABLE;
	bm_pmd[(va >> kL2Shift) & (kEntries - 1)] = __kimg_to_phys(bm_pte) | PTE_TABLE;
	dsb(ishst);
	isb();
	// The early-ioremap slots must share the fixmap's level-2 entry.
	if (((fix_to_virt(FIX_BTMAP_BEGIN) >> kL2Shift) != (fix_to_virt(FIX_BTMAP_END) >> kL2Shift)) ||
	    ((fix_to_virt(FIX_BTMAP_BEGIN) >> kL2Shift) != (va >> kL2Shift))) {
		printk(KERN_WARNING "pmd %p != %p, %p\n", (void *)&bm_pmd[(va >> kL2Shift) & (kEntries - 1)],
		       (void *)fix_to_virt(FIX_BTMAP_BEGIN), (void *)fix_to_virt(FIX_BTMAP_END));
		printk(KERN_WARNING "fix_to_virt(FIX_BTMAP_BEGIN): %08llx\n", fix_to_virt(FIX_BTMAP_BEGIN));
		printk(KERN_WARNING "fix_to_virt(FIX_BTMAP_END):   %08llx\n", fix_to_virt(FIX_BTMAP_END));
		printk(KERN_WARNING "FIX_BTMAP_END:       %d\n", FIX_BTMAP_END);
		printk(KERN_WARNING "FIX_BTMAP_BEGIN:     %d\n", FIX_BTMAP_BEGIN);
	}
}

// The early-ioremap slots.
extern "C" void __init arm64_early_ioremap_init(void)
{
	early_mappings_setup();
}

extern "C" void arm64_fixmap_set_entry(unsigned idx, phys_addr_t phys, u64 prot)
{
	BUG_ON(idx == 0 || idx >= __end_of_fixed_addresses);
	u64 *pte = fixmap_pte(idx);
	if (prot) {
		u64 entry = (phys & PAGE_MASK) | prot;
		WRITE_ONCE(*pte, entry);
		// A valid kernel entry is seen by the table walker before use.
		if ((entry & PTE_VALID) && !(entry & PTE_USER)) {
			dsb(ishst);
			isb();
		}
	} else {
		WRITE_ONCE(*pte, 0);
		flush_tlb_kernel_range(fix_to_virt(idx), fix_to_virt(idx) + PAGE_SIZE);
	}
}

extern "C" u64 arm64_fixmap_set_offset(unsigned idx, phys_addr_t phys, u64 prot)
{
	arm64_fixmap_set_entry(idx, phys, prot);
	return fix_to_virt(idx) + (phys & ~PAGE_MASK);
}

static u32 be32_at(const void *p)
{
	u32 v = *(const u32 *)p;
	return __builtin_bswap32(v);
}

#include <zorva/memblock.h>

extern "C" void *arm64_fixmap_remap_fdt(phys_addr_t phys, int *size)
{
	if (!phys || (phys & 7))
		return nullptr;
	u64 base = phys & PAGE_MASK;
	u64 offset = phys - base;
	u64 va = fix_to_virt(FIX_FDT);
	arm64_fixmap_set_entry(FIX_FDT, base, FIXMAP_PAGE_RO);
	void *dt = (void *)(va + offset);
	if (be32_at(dt) != 0xd00dfeed)
		return nullptr;
	u32 total = be32_at((char *)dt + 4);
	if (total > MAX_FDT_SIZE)
		return nullptr;
	if (offset + total > PAGE_SIZE) {
		u64 pages = ALIGN(offset + total, PAGE_SIZE) >> PAGE_SHIFT;
		for (u64 i = 1; i < pages; i++)
			arm64_fixmap_set_entry(FIX_FDT - i, base + i * PAGE_SIZE, FIXMAP_PAGE_RO);
	}
	memblock_reserve(phys, total);
	*size = (int)total;
	return dt;
}
