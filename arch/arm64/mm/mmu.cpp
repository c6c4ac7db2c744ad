// The kernel's translation tables: the one routine that creates or changes a
// mapping at any granularity, the final tables built at boot (the image
// segments with their permissions and the linear map of all RAM), live
// permission changes, the entry trampoline and the block helpers of the
// generic I/O mapper.
//
// Tables below the top level are only ever reached through the temporary
// fixmap slots (level 2 at FIX_PMD, level 3 at FIX_PTE), so the routine works
// before the linear map exists and on tables that are not live.
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/memblock.h>
#include <zorva/mm_types.h>
#include <zorva/mmzone.h>
#include <zorva/sched.h>
#include <zorva/ioport.h>
#include <zorva/kexec.h>
#include <zorva/vmalloc.h>
#include <zorva/mm.h>
#include <asm/pgtable.h>
#include <asm/fixmap.h>
#include <asm/memory.h>
#include <asm/mmu_context.h>
#include <asm/sysreg.h>
#include <asm/cpufeature.h>
#include <asm/mmu_context.h>
#include <asm/sections.h>


namespace {

constexpr u64 kPmdTable = PTE_TYPE_TABLE;
constexpr u64 kPmdBlock = PTE_TYPE_BLOCK;

// The end of the step of `size` that starts at addr, or end when that comes
// first; compared minus one so that an end of 0 (the top of the address
// space) works.
u64 step_end(u64 addr, u64 end, u64 size)
{
	u64 boundary = (addr + size) & ~(size - 1);
	return boundary - 1 < end - 1 ? boundary : end;
}

bool aligned_to(u64 a, u64 b, u64 c, u64 size) { return ((a | b | c) & (size - 1)) == 0; }

// A page entry; a valid kernel one is made visible to the table walker at
// once.
void set_entry(u64 *ptep, u64 entry)
{
	WRITE_ONCE(*ptep, entry);
	if ((entry & PTE_VALID) && !(entry & PTE_USER)) {
		dsb(ishst);
		isb();
	}
}

u64 *map_table(unsigned slot, phys_addr_t table) { return (u64 *)arm64_fixmap_set_offset(slot, table, PAGE_KERNEL); }
void unmap_table(unsigned slot) { arm64_fixmap_set_entry(slot, 0, 0); }

// Level 3: one entry per page of [addr, end), in 2 MiB groups that carry the
// contiguous hint when the whole group is aligned.
void map_ptes(u64 *pmdp, u64 addr, u64 end, phys_addr_t phys, u64 prot,
              pgtable_alloc_fn pgtable_alloc, int flags)
{
	u64 pmd = READ_ONCE(*pmdp);
	BUG_ON(pte_is_block(pmd));
	if (pte_none(pmd)) {
		BUG_ON(!pgtable_alloc);
		phys_addr_t table = pgtable_alloc();
		WRITE_ONCE(*pmdp, table | kPmdTable);
		dsb(ishst);
		isb();
		pmd = READ_ONCE(*pmdp);
	}
	BUG_ON(!pte_is_table(pmd));

	u64 *ptep = map_table(FIX_PTE, pte_phys(pmd)) + pte_index(addr);
	do {
		u64 next = step_end(addr, end, CONT_PTE_SIZE);
		u64 group_prot = prot;
		if (aligned_to(addr, next, phys, CONT_PTE_SIZE) && !(flags & NO_CONT_MAPPINGS))
			group_prot |= PTE_CONT;
		for (; addr != next; addr += PAGE_SIZE, phys += PAGE_SIZE, ptep++) {
			u64 old = READ_ONCE(*ptep);
			set_entry(ptep, phys | group_prot);
			BUG_ON(!arm64_pgattr_change_safe(old, READ_ONCE(*ptep)));
		}
	} while (addr != end);
	unmap_table(FIX_PTE);
}

// Level 2 under one level-1 entry: 512 MiB blocks where aligned, else
// level-3 tables.
void map_pmds(phys_addr_t pmd_table, u64 addr, u64 end, phys_addr_t phys, u64 prot,
              pgtable_alloc_fn pgtable_alloc, int flags)
{
	u64 *pmdp = map_table(FIX_PMD, pmd_table) + pmd_index(addr);
	do {
		u64 next = step_end(addr, end, PMD_SIZE);
		u64 old = READ_ONCE(*pmdp);
		if (aligned_to(addr, next, phys, PMD_SIZE) && !(flags & NO_BLOCK_MAPPINGS)) {
			arm64_pmd_set_block(pmdp, phys, prot);
			BUG_ON(!arm64_pgattr_change_safe(old, READ_ONCE(*pmdp)));
		} else {
			map_ptes(pmdp, addr, next, phys, prot, pgtable_alloc, flags);
			// A table that was there must still be the same table.
			BUG_ON(old && old != READ_ONCE(*pmdp));
		}
		phys += next - addr;
		addr = next;
		pmdp++;
	} while (addr != end);
	unmap_table(FIX_PMD);
}

// One level-1 entry: its level-2 table (allocated when missing), walked in
// 16 GiB steps that carry the contiguous hint when aligned.
void map_pgd_entry(u64 *pgdp, u64 addr, u64 end, phys_addr_t phys, u64 prot,
                   pgtable_alloc_fn pgtable_alloc, int flags)
{
	u64 pgd = READ_ONCE(*pgdp);
	if (pte_none(pgd)) {
		BUG_ON(!pgtable_alloc);
		phys_addr_t table = pgtable_alloc();
		WRITE_ONCE(*pgdp, table | PTE_TYPE_TABLE);
		dsb(ishst);
		isb();
		pgd = READ_ONCE(*pgdp);
	}
	BUG_ON(!pte_is_table(pgd));
	do {
		u64 next = step_end(addr, end, CONT_PMD_SIZE);
		u64 step_prot = prot;
		if (aligned_to(addr, next, phys, CONT_PMD_SIZE) && !(flags & NO_CONT_MAPPINGS))
			step_prot |= PTE_CONT;
		map_pmds(pte_phys(pgd), addr, next, phys, step_prot, pgtable_alloc, flags);
		phys += next - addr;
		addr = next;
	} while (addr != end);
}

void local_flush_tlb_all()
{
	dsb(nshst);
	__asm__ __volatile__("tlbi vmalle1" ::: "memory");
	dsb(nsh);
	isb();
}

// ---- The final tables ----

// The image's five segments, each registered as an early vmalloc area.
struct vm_kernel_area text_segment, rodata_segment, init_text_segment, init_data_segment, data_segment;

void __init map_kernel_segment(u64 *pgdp, void *va_start, void *va_end, u64 prot,
                               struct vm_kernel_area *vma, int flags, unsigned long vm_flags)
{
	phys_addr_t pa_start = __pa_symbol(va_start);
	unsigned long size = (unsigned long)va_end - (unsigned long)va_start;

	arm64_create_mapping(pgdp, pa_start, (u64)va_start, size, prot, arm64_early_pgtable_alloc, flags);
	if (!(vm_flags & VMAREA_NO_GUARD))
		size += PAGE_SIZE;
	vma->addr = va_start;
	vma->phys_base = pa_start;
	vma->size = size;
	vma->flags = VMAREA_MAP | vm_flags;
	vma->caller = __builtin_return_address(0);
	vm_area_add_boot(vma);
}

void __init map_kernel(u64 *pgdp)
{
	u64 text_prot = rodata_protect ? PAGE_KERNEL_ROX : PAGE_KERNEL_EXEC;

	map_kernel_segment(pgdp, _head, _etext, text_prot, &text_segment, 0, VMAREA_NO_GUARD);
	// Made read-only once the boot is over.
	map_kernel_segment(pgdp, __start_rodata, __init_begin, PAGE_KERNEL, &rodata_segment,
	                   NO_CONT_MAPPINGS, VMAREA_NO_GUARD);
	map_kernel_segment(pgdp, __init_begin, _sdata, text_prot, &init_text_segment, 0, VMAREA_NO_GUARD);
	map_kernel_segment(pgdp, _sdata, __init_end, PAGE_KERNEL, &init_data_segment, 0, VMAREA_NO_GUARD);
	map_kernel_segment(pgdp, __init_end, _end, PAGE_KERNEL, &data_segment, 0, 0);

	// The fixmap keeps its static tables: its level-1 entry moves over.
	u64 *fix = &pgdp[pgd_index(FIXADDR_START)];
	BUG_ON(READ_ONCE(*fix));
	WRITE_ONCE(*fix, READ_ONCE(swapper_pg_dir[pgd_index(FIXADDR_START)]));
}

void __init map_memblock(u64 *pgdp, phys_addr_t start, phys_addr_t end, u64 prot, int flags)
{
	arm64_create_mapping(pgdp, start, __phys_to_virt(start), end - start, prot,
	                     arm64_early_pgtable_alloc, flags);
}

void __init map_mem(u64 *pgdp)
{
	phys_addr_t kernel_start = __pa_symbol(_head);
	phys_addr_t kernel_end = __pa_symbol(__init_begin);

	// The text and read-only data get their alias below, without the
	// contiguous hint, so that it can be made read-only; the crash kernel
	// gets pages only, so that it can be shrunk page by page.
	memblock_flag_nomap(kernel_start, kernel_end - kernel_start);
	if (crashk_res.end)
		memblock_flag_nomap(crashk_res.start, crashk_res.end - crashk_res.start + 1);

	for (unsigned long i = 0; i < memblock.memory.cnt; i++) {
		const struct memblock_area *r = &memblock.memory.regions[i];
		phys_addr_t start = r->base, end = r->base + r->size;
		if (start >= end)
			break;
		if (r->flags & MEMBLOCK_NOMAP)
			continue;
		map_memblock(pgdp, start, end, PAGE_KERNEL, 0);
	}

	map_memblock(pgdp, kernel_start, kernel_end, PAGE_KERNEL, NO_CONT_MAPPINGS);
	memblock_unflag_nomap(kernel_start, kernel_end - kernel_start);

	if (crashk_res.end) {
		map_memblock(pgdp, crashk_res.start, crashk_res.end + 1, PAGE_KERNEL,
		             NO_BLOCK_MAPPINGS | NO_CONT_MAPPINGS);
		memblock_unflag_nomap(crashk_res.start, crashk_res.end - crashk_res.start + 1);
	}
}

// Points TTBR1 at another top-level table. The switch runs from the identity
// map, through the zero page, so that no walk mixes old and new entries.
void __init replace_ttbr1(phys_addr_t pgd_phys)
{
	auto replace = (void (*)(u64))__kimg_to_phys((u64)arm64_replace_ttbr1);

	write_sysreg(__pa_symbol(identity_tables), ttbr0_el1);
	isb();
	local_flush_tlb_all();
	replace(pgd_phys);

	// Back to the current address space's TTBR0: the boot task has none of
	// its own, which is the reserved empty table. The kernel's table never
	// serves as a user table.
	struct mm_struct *mm = current->mm;
	BUG_ON(mm && mm->pgd == swapper_pg_dir);
	write_sysreg(__pa_symbol(empty_zero_page), ttbr0_el1);
	isb();
	local_flush_tlb_all();
}

} // namespace

extern "C" {

// A CPU without a user address space: TTBR0 points at the empty table.
void arm64_set_reserved_ttbr0(void)
{
	write_sysreg(__pa_symbol(empty_zero_page), ttbr0_el1);
	isb();
}

u64 arm64_kernel_prot_ng(void) { return cpus_have_const_cap(ARM64_HAS_KPTI) ? PTE_NG : 0; }

bool arm64_pgattr_change_safe(u64 old_entry, u64 new_entry)
{
	// Bits a live entry may change.
	const u64 mask = PTE_PXN | PTE_RDONLY | PTE_WRITE | PTE_NG;

	if (!old_entry || !new_entry)
		return true;
	// Live contiguous groups are never touched.
	if ((old_entry | new_entry) & PTE_CONT)
		return false;
	if (old_entry & ~new_entry & PTE_NG)
		return false;
	return ((old_entry ^ new_entry) & ~mask) == 0;
}

void arm64_create_mapping(u64 *pgdir, phys_addr_t phys, u64 virt, phys_addr_t size, u64 prot,
                          pgtable_alloc_fn pgtable_alloc, int flags)
{
	// Physical and virtual addresses must share their offset in the page.
	BUG_ON((phys ^ virt) & ~PAGE_MASK);

	phys &= PAGE_MASK;
	u64 addr = virt & PAGE_MASK;
	u64 end = addr + ALIGN(size + (virt & ~PAGE_MASK), PAGE_SIZE);
	// Nothing to map: the walk below would still write one entry.
	if (end == addr)
		return;
	u64 *pgdp = &pgdir[pgd_index(addr)];
	do {
		u64 next = step_end(addr, end, PGDIR_SIZE);
		map_pgd_entry(pgdp, addr, next, phys, prot, pgtable_alloc, flags);
		phys += next - addr;
		addr = next;
		pgdp++;
	} while (addr != end);
}

phys_addr_t __init arm64_early_pgtable_alloc(void)
{
	phys_addr_t phys = memblock_alloc_anywhere(PAGE_SIZE, PAGE_SIZE);
	// The linear map may not cover it yet: zero it through the fixmap.
	void *ptr = (void *)arm64_fixmap_set_offset(FIX_PTE, phys, PAGE_KERNEL);
	memset(ptr, 0, PAGE_SIZE);
	arm64_fixmap_set_entry(FIX_PTE, 0, 0);
	return phys;
}

phys_addr_t arm64_pgtable_page_alloc(void)
{
	struct page *page = alloc_page(GFP_KERNEL | __GFP_ZERO);
	BUG_ON(!page);
	BUG_ON(!pgtable_page_ctor(page));
	// The zeroes reach the table walker before the table is linked.
	dsb(ishst);
	return page_to_phys(page);
}

void arm64_create_pgd_mapping(struct mm_struct *mm, phys_addr_t phys, u64 virt, phys_addr_t size,
                              u64 prot, bool page_mappings_only)
{
	// Another address space only: the kernel's own goes through the
	// routines above.
	BUG_ON(mm == &init_mm);
	int flags = page_mappings_only ? NO_BLOCK_MAPPINGS | NO_CONT_MAPPINGS : 0;
	arm64_create_mapping(mm->pgd, phys, virt, size, prot, arm64_pgtable_page_alloc, flags);
}

void flush_tlb_kernel_range(u64 start, u64 end)
{
	dsb(ishst);
	if (end - start > (64UL << 20)) {
		__asm__ __volatile__("tlbi vmalle1is" ::: "memory");
	} else {
		for (u64 va = start & PAGE_MASK; va < end; va += PAGE_SIZE)
			__asm__ __volatile__("tlbi vaale1is, %0" ::"r"(va >> 12) : "memory");
	}
	dsb(ish);
	isb();
}

void arm64_update_mapping_prot(phys_addr_t phys, u64 virt, phys_addr_t size, u64 prot)
{
	if (virt < VMALLOC_START) {
		pr_warn("BUG: not updating mapping for %pa at 0x%016lx - outside kernel range\n", &phys,
		        (unsigned long)virt);
		return;
	}
	arm64_create_mapping(swapper_pg_dir, phys, virt, size, prot, nullptr, NO_CONT_MAPPINGS);
	// Stale entries with the old permissions must go.
	flush_tlb_kernel_range(virt, virt + size);
}

void arm64_mark_rodata_ro(void)
{
	// Read-only data and the exception table, up to the init sections.
	unsigned long size = (unsigned long)__init_begin - (unsigned long)__start_rodata;
	arm64_update_mapping_prot(__pa_symbol(__start_rodata), (u64)__start_rodata, size, PAGE_KERNEL_RO);
}

void arm64_mark_linear_text_alias_ro(void)
{
	unsigned long size = (unsigned long)__init_begin - (unsigned long)_head;
	arm64_update_mapping_prot(__pa_symbol(_head), (u64)lm_alias(_head), size, PAGE_KERNEL_RO);
}

void __init arm64_paging_init(void)
{
	phys_addr_t pgd_phys = arm64_early_pgtable_alloc();
	u64 *pgdp = (u64 *)arm64_fixmap_set_offset(FIX_PGD, pgd_phys, PAGE_KERNEL);

	map_kernel(pgdp);
	map_mem(pgdp);

	// Run on the new table, move it into the static kernel table (which
	// secondary CPUs and every context switch use) and run on that.
	replace_ttbr1(pgd_phys);
	memcpy(swapper_pg_dir, pgdp, PTRS_PER_PGD * sizeof(u64));
	dsb(ishst);
	replace_ttbr1(__pa_symbol(swapper_pg_dir));

	arm64_fixmap_set_entry(FIX_PGD, 0, 0);
	memblock_free(pgd_phys, PAGE_SIZE);
	// The initial tables' level-2 and level-3 pages are not used any more.
	memblock_free(__pa_symbol(swapper_pg_dir) + PAGE_SIZE, 2 * PAGE_SIZE);
}

// ---- Block entries for the generic I/O mapper ----

int arm64_pmd_set_block(u64 *pmdp, phys_addr_t phys, u64 prot)
{
	BUG_ON(phys & ~PMD_MASK);
	set_entry(pmdp, phys | (prot & ~PTE_TYPE_MASK) | kPmdBlock);
	return 1;
}

int arm64_pud_set_block(u64 *pudp, phys_addr_t phys, u64 prot)
{
	BUG_ON(phys & ~PGDIR_MASK);
	set_entry(pudp, phys | (prot & ~PTE_TYPE_MASK) | kPmdBlock);
	return 1;
}

int arm64_pmd_unmap_block(u64 *pmdp)
{
	if (!pte_is_block(READ_ONCE(*pmdp)))
		return 0;
	WRITE_ONCE(*pmdp, 0);
	return 1;
}

int arm64_pud_unmap_block(u64 *) { return 0; }
int arm64_ioremap_pud_capable(void) { return 0; }
int arm64_ioremap_pmd_capable(void) { return 1; }

// ---- Queries ----

bool arm64_kern_addr_valid(u64 addr)
{
	// A kernel address has bits 48-63 all ones.
	if ((addr >> 48) != 0xffff)
		return false;
	u64 pgd = READ_ONCE(swapper_pg_dir[pgd_index(addr)]);
	if (!pte_valid(pgd) || !pte_is_table(pgd))
		return false;
	u64 pmd = READ_ONCE(((u64 *)__va(pte_phys(pgd)))[pmd_index(addr)]);
	if (!pte_valid(pmd))
		return false;
	// A block is judged by its first frame.
	if (pte_is_block(pmd))
		return pfn_valid(PHYS_PFN(pte_phys(pmd)));
	u64 pte = READ_ONCE(((u64 *)__va(pte_phys(pmd)))[pte_index(addr)]);
	if (!pte_valid(pte))
		return false;
	return pfn_valid(PHYS_PFN(pte_phys(pte)));
}

// ---- Entry trampoline ----

// The trampoline's own top-level table (in the image, after the kernel's
// tables) maps nothing but the trampoline text page at the slot-68 address;
// the kernel tables map the same page at the same address.
int __init arm64_map_entry_trampoline(void)
{
	// Always mapped, so global in both tables.
	u64 prot = rodata_protect ? PROT_KERNEL_ROX : PROT_KERNEL_EXEC;
	phys_addr_t pa_start = __pa_symbol(__entry_tramp_text_start);

	memset(trampoline_tables, 0, PTRS_PER_PGD * sizeof(u64));
	arm64_create_mapping(trampoline_tables, pa_start, fix_to_virt(FIX_ENTRY_TRAMP_TEXT), PAGE_SIZE,
	                     prot, arm64_pgtable_page_alloc, 0);
	arm64_fixmap_set_entry(FIX_ENTRY_TRAMP_TEXT, pa_start, prot);
	return 0;
}

} // extern "C"

core_initcall(arm64_map_entry_trampoline);
