// UEFI runtime services on this architecture: their private address space
// built from the memory map at the virtual addresses the boot stub assigned,
// with protections from each region's type and attributes (tightened by the
// memory attributes table), the switch into it around each firmware call,
// the early initcall that enables the services, and the core initcall that
// scans DMI.
#include <zorva/efi.h>
#include <zorva/dmi.h>
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/sched.h>
#include <zorva/mm.h>
#include <asm/efi.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>
#include <asm/memory.h>
#include <asm/mmu_context.h>

extern "C" {
struct mm_struct efi_mm;
}

namespace {

constexpr u64 TTBR_ASID_MASK = 0xffffULL << 48;

// What the call replaced, put back when it ends (calls are serialised by
// the runtime lock, with preemption off).
u64 saved_ttbr0, saved_ttbr1;

bool region_is_misaligned(const efi_memory_desc_t *md)
{
	return md->phys_addr & (PAGE_SIZE - 1);
}

// The page entry of `addr` in the EFI tables (built with pages only for
// runtime code and data), or null.
u64 *efi_pte(struct mm_struct *mm, u64 addr)
{
	u64 pgd = mm->pgd[pgd_index(addr)];
	if (!pte_is_table(pgd))
		return nullptr;
	u64 pmd = ((u64 *)__va(pte_phys(pgd)))[pmd_index(addr)];
	if (!pte_is_table(pmd))
		return nullptr;
	return &((u64 *)__va(pte_phys(pmd)))[pte_index(addr)];
}

void set_permissions(u64 *pte, const efi_memory_desc_t *md)
{
	u64 entry = *pte;
	if (md->attribute & EFI_MEMORY_RO)
		entry = (entry & ~PTE_WRITE) | PTE_RDONLY;
	if (md->attribute & EFI_MEMORY_XP)
		entry |= PTE_PXN;
	*pte = entry;
}

} // namespace

extern "C" {

u64 arm64_efi_region_prot(const efi_memory_desc_t *md)
{
	u64 attr = md->attribute;
	u32 type = md->type;
	if (type == EFI_MEMORY_MAPPED_IO)
		return PROT_DEVICE_nGnRE | PTE_NG;
	// Strict rights on a page shared with a neighbouring region would also
	// bind that region: such firmware gets the loosest rights.
	if (region_is_misaligned(md)) {
		printk_once(KERN_WARNING "UEFI Runtime regions are not aligned to 64 KB -- buggy firmware?");
		return PROT_KERNEL_EXEC | PTE_NG;
	}
	if ((attr & (EFI_MEMORY_XP | EFI_MEMORY_RO)) == (EFI_MEMORY_XP | EFI_MEMORY_RO))
		return PROT_KERNEL_RO | PTE_NG;
	if (attr & EFI_MEMORY_RO)
		return PROT_KERNEL_ROX | PTE_NG;
	if ((attr & EFI_MEMORY_XP) || type != EFI_RUNTIME_SERVICES_CODE)
		return PROT_KERNEL_DATA | PTE_NG;
	return PROT_KERNEL_EXEC | PTE_NG;
}

int arm64_efi_create_mapping(struct mm_struct *mm, efi_memory_desc_t *md)
{
	u64 prot = arm64_efi_region_prot(md);
	// Runtime code and data get pages only, so that the memory attributes
	// table can later change single pages.
	bool page_mappings_only = md->type == EFI_RUNTIME_SERVICES_CODE ||
	                          md->type == EFI_RUNTIME_SERVICES_DATA;
	if (!IS_ALIGNED(md->phys_addr, PAGE_SIZE) || !IS_ALIGNED(md->num_pages << EFI_PAGE_SHIFT, PAGE_SIZE))
		page_mappings_only = true;
	arm64_create_pgd_mapping(mm, md->phys_addr, md->virt_addr, md->num_pages << EFI_PAGE_SHIFT, prot,
	                         page_mappings_only);
	return 0;
}

int arm64_efi_set_mapping_permissions(struct mm_struct *mm, efi_memory_desc_t *md)
{
	BUG_ON(md->type != EFI_RUNTIME_SERVICES_CODE && md->type != EFI_RUNTIME_SERVICES_DATA);
	// Mapped with pages only, so each page entry can change alone.
	u64 end = md->virt_addr + (md->num_pages << EFI_PAGE_SHIFT);
	for (u64 addr = md->virt_addr & PAGE_MASK; addr < end; addr += PAGE_SIZE) {
		u64 *pte = efi_pte(mm, addr);
		if (!pte || !pte_valid(*pte))
			return -EINVAL;
		set_permissions(pte, md);
	}
	// The tables may have been walked already under the EFI identifier.
	dsb(ishst);
	asm volatile("tlbi aside1is, %0" : : "r"(EFI_RUNTIME_ASID << 48));
	dsb(ish);
	isb();
	return 0;
}

bool arm64_efi_runtime_enabled(void)
{
	return efi_enabled(EFI_RUNTIME_SERVICES);
}

void efi_runtime_map_enter(void)
{
	preempt_disable();
	saved_ttbr0 = read_sysreg(ttbr0_el1);
	saved_ttbr1 = read_sysreg(ttbr1_el1);
	// The ASID lives in TTBR1: switch it first, through the empty table, so
	// that no walk mixes the EFI tables with another identifier.
	write_sysreg(__pa_symbol(empty_zero_page), ttbr0_el1);
	isb();
	write_sysreg((saved_ttbr1 & ~TTBR_ASID_MASK) | (EFI_RUNTIME_ASID << 48), ttbr1_el1);
	isb();
	write_sysreg(__pa(efi_mm.pgd), ttbr0_el1);
	isb();
}

void efi_runtime_map_leave(void)
{
	write_sysreg(__pa_symbol(empty_zero_page), ttbr0_el1);
	isb();
	write_sysreg(saved_ttbr1, ttbr1_el1);
	isb();
	write_sysreg(saved_ttbr0, ttbr0_el1);
	isb();
	preempt_enable();
}

} // extern "C"

namespace {

bool __init efi_virtmap_init(void)
{
	efi_mm.pgd = arm64_pgd_alloc(&efi_mm);
	if (!efi_mm.pgd)
		return false;
	phys_addr_t systab_phys = efi_system_table_phys();
	u64 systab_virt = 0;
	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));) {
		if (!(md->attribute & EFI_MEMORY_RUNTIME))
			continue;
		if (md->virt_addr == 0)
			return false;
		phys_addr_t phys = md->phys_addr;
		int ret = arm64_efi_create_mapping(&efi_mm, md);
		if (ret) {
			pr_warn("  EFI remap %pa: failed to create mapping (%d)\n", &phys, ret);
			return false;
		}
		pr_info("  EFI remap %pa => %p\n", &phys, (void *)md->virt_addr);
		u64 size = md->num_pages << EFI_PAGE_SHIFT;
		if (systab_phys >= phys && systab_phys - phys < size)
			systab_virt = md->virt_addr + (systab_phys - phys);
	}
	if (!systab_virt) {
		pr_err("No virtual mapping found for the UEFI System Table\n");
		return false;
	}
	efi.systab = (efi_system_table_t *)systab_virt;
	if (efi_memattr_apply_permissions(&efi_mm, arm64_efi_set_mapping_permissions))
		return false;
	return true;
}

} // namespace

extern "C" {

int __init arm64_efi_enable_runtime(void)
{
	if (!efi_enabled(EFI_BOOT)) {
		pr_info("EFI services will not be available.\n");
		return 0;
	}
	if (efi_runtime_disabled()) {
		pr_info("EFI runtime services will be disabled.\n");
		return 0;
	}
	if (efi_enabled(EFI_RUNTIME_SERVICES)) {
		pr_info("EFI runtime services access via paravirt.\n");
		return 0;
	}
	pr_info("Remapping and enabling EFI services.\n");

	// The map was reserved at boot; map it again for good.
	unsigned long mapsize = (unsigned long)efi.memmap.nr_map * efi.memmap.desc_size;
	if (efi_memmap_init_late(efi.memmap.phys_map, mapsize)) {
		pr_err("Failed to remap EFI memory map\n");
		return -ENOMEM;
	}
	if (!efi_virtmap_init()) {
		pr_err("UEFI virtual mapping missing or invalid -- runtime services will not be available\n");
		return -ENOMEM;
	}
	efi_install_runtime_wrappers();
	set_bit(EFI_RUNTIME_SERVICES, &efi.flags);
	return 0;
}
early_initcall(arm64_efi_enable_runtime);

int __init arm64_dmi_setup(void)
{
	dmi_scan_machine();
	dmi_memdev_walk();
	if (dmi_available)
		dmi_set_dump_stack_arch_desc();
	return 0;
}
core_initcall(arm64_dmi_setup);

} // extern "C"
