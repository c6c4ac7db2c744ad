// The UEFI memory attributes table: which runtime regions may be mapped
// read-only or non-executable. Accepted and reserved at boot; applied through
// a setter while the runtime mappings are built.
#define pr_fmt(fmt) "efi: memattr: " fmt
#include <zorva/efi.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/memblock.h>
#include <zorva/early_ioremap.h>
#include <asm/io.h>

extern "C" {
u32 memattr_table_size;
}

namespace {

// Checks one entry against the memory map; on success `out` is the entry
// with its runtime virtual address.
bool entry_is_valid(const efi_memory_desc_t *in, efi_memory_desc_t *out)
{
	u64 in_paddr = in->phys_addr, in_size = in->num_pages << EFI_PAGE_SHIFT;
	*out = *in;
	if (in->type != EFI_RUNTIME_SERVICES_CODE && in->type != EFI_RUNTIME_SERVICES_DATA) {
		pr_warn("Entry type should be RuntimeServiceCode/Data\n");
		return false;
	}
	if (!(in->attribute & (EFI_MEMORY_RO | EFI_MEMORY_XP))) {
		pr_warn("Entry attributes invalid: RO and XP bits both cleared\n");
		return false;
	}
	// Kernel pages are 64 KiB: smaller pieces cannot get their own rights.
	if ((in_paddr & 0xffff) || (in_size & 0xffff)) {
		pr_warn("Entry address region misaligned\n");
		return false;
	}
	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));) {
		if (!(md->attribute & EFI_MEMORY_RUNTIME))
			continue;
		// No virtual map was installed by the boot stub.
		if (md->virt_addr == 0)
			break;
		u64 md_paddr = md->phys_addr, md_size = md->num_pages << EFI_PAGE_SHIFT;
		if (!(in_paddr >= md_paddr && in_paddr < md_paddr + md_size))
			continue;
		if (in_paddr + in_size > md_paddr + md_size) {
			pr_warn("Entry covers multiple EFI memory map regions\n");
			return false;
		}
		if (md->type != in->type) {
			pr_warn("Entry type deviates from EFI memory map region type\n");
			return false;
		}
		out->virt_addr = in_paddr + (md->virt_addr - md_paddr);
		return true;
	}
	pr_warn("No matching entry found in the EFI memory map\n");
	return false;
}

} // namespace

extern "C" {

int __init efi_memattr_init(void)
{
	if (efi.mem_attr_table == EFI_INVALID_TABLE_ADDR)
		return 0;
	auto *tbl = (efi_memory_attributes_table_t *)early_map_memory_ro(
		efi.mem_attr_table, sizeof(efi_memory_attributes_table_t));
	if (!tbl) {
		pr_err("Failed to map EFI Memory Attributes table @ 0x%lx\n", efi.mem_attr_table);
		return -ENOMEM;
	}
	if (tbl->version > 1) {
		pr_warn("Unexpected EFI Memory Attributes table version %d\n", tbl->version);
		goto unmap;
	}
	memattr_table_size = sizeof(efi_memory_attributes_table_t) + tbl->num_entries * tbl->desc_size;
	memblock_reserve(efi.mem_attr_table, memattr_table_size);
	set_bit(EFI_MEM_ATTR, &efi.flags);
unmap:
	early_unmap(tbl, sizeof(efi_memory_attributes_table_t));
	return 0;
}

int efi_memattr_apply_permissions(struct mm_struct *mm, efi_memattr_perm_setter fn)
{
	if (memattr_table_size <= sizeof(efi_memory_attributes_table_t))
		return 0;
	if (WARN_ON(!efi_enabled(EFI_MEMMAP)))
		return 0;
	auto *tbl = (efi_memory_attributes_table_t *)ioremap_cache(efi.mem_attr_table, memattr_table_size);
	if (!tbl) {
		pr_err("Failed to map EFI Memory Attributes table @ 0x%lx\n", efi.mem_attr_table);
		return -ENOMEM;
	}
	if (efi_enabled(EFI_DBG))
		pr_info("Processing EFI Memory Attributes table:\n");
	int ret = 0;
	for (u32 i = 0; ret == 0 && i < tbl->num_entries; i++) {
		efi_memory_desc_t md;
		auto *entry = (const efi_memory_desc_t *)((u8 *)(tbl + 1) + (size_t)i * tbl->desc_size);
		efi_memory_desc_t in;
		memcpy(&in, entry, sizeof(in));
		bool valid = entry_is_valid(&in, &md);
		if (!valid || efi_enabled(EFI_DBG)) {
			char buf[64];
			pr_info("%s 0x%012llx-0x%012llx %s\n", valid ? "" : "!", md.phys_addr,
			        md.phys_addr + (md.num_pages << EFI_PAGE_SHIFT) - 1,
			        efi_md_typeattr_format(buf, sizeof(buf), &md));
		}
		if (valid) {
			ret = fn(mm, &md);
			if (ret)
				pr_err("Error updating mappings, skipping subsequent md's\n");
		}
	}
	__iounmap(tbl);
	return ret;
}

} // extern "C"
