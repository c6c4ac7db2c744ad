// The kernel's picture of the UEFI firmware: the `efi` record, the early
// boot parameters the boot stub left in the device tree, the system table and
// its configuration tables, the options "efi=", "noefi" and "efivar_ssdt=",
// and the lookups of memory-map descriptors by address.
#define pr_fmt(fmt) "efi: " fmt
#include <zorva/efi.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/of_fdt.h>
#include <zorva/memblock.h>
#include <zorva/early_ioremap.h>
#include <zorva/random.h>
#include <zorva/kernel.h>
#include <zorva/panic.h>
#include <libfdt.h>
#include <asm/memory.h>
#include <zorva/mm.h>

extern "C" {

struct efi efi = {
	.systab = nullptr,
	.runtime_version = 0,
	.mps = EFI_INVALID_TABLE_ADDR,
	.acpi = EFI_INVALID_TABLE_ADDR,
	.acpi20 = EFI_INVALID_TABLE_ADDR,
	.smbios = EFI_INVALID_TABLE_ADDR,
	.smbios3 = EFI_INVALID_TABLE_ADDR,
	.sal_systab = EFI_INVALID_TABLE_ADDR,
	.boot_info = EFI_INVALID_TABLE_ADDR,
	.hcdp = EFI_INVALID_TABLE_ADDR,
	.uga = EFI_INVALID_TABLE_ADDR,
	.uv_systab = EFI_INVALID_TABLE_ADDR,
	.fw_vendor = EFI_INVALID_TABLE_ADDR,
	.runtime = EFI_INVALID_TABLE_ADDR,
	.config_table = EFI_INVALID_TABLE_ADDR,
	.esrt = EFI_INVALID_TABLE_ADDR,
	.properties_table = EFI_INVALID_TABLE_ADDR,
	.mem_attr_table = EFI_INVALID_TABLE_ADDR,
	.rng_seed = EFI_INVALID_TABLE_ADDR,
};

char efivar_ssdt[16];
struct screen_info screen_info;

} // extern "C"

namespace {

bool disable_runtime;
phys_addr_t efi_system_table;
unsigned long screen_info_table = EFI_INVALID_TABLE_ADDR;

// Where each recognised configuration table goes. Built at run time from the
// record's addresses (the kernel runs at its link address by then).
struct common_table {
	efi_guid_t guid;
	unsigned long *ptr;
	const char *name;
};

const common_table common_tables[] = {
	{ACPI_20_TABLE_GUID, &efi.acpi20, "ACPI 2.0"},
	{ACPI_TABLE_GUID, &efi.acpi, "ACPI"},
	{HCDP_TABLE_GUID, &efi.hcdp, "HCDP"},
	{MPS_TABLE_GUID, &efi.mps, "MPS"},
	{SAL_SYSTEM_TABLE_GUID, &efi.sal_systab, "SALsystab"},
	{SMBIOS_TABLE_GUID, &efi.smbios, "SMBIOS"},
	{SMBIOS3_TABLE_GUID, &efi.smbios3, "SMBIOS 3.0"},
	{UGA_IO_PROTOCOL_GUID, &efi.uga, "UGA"},
	{EFI_SYSTEM_RESOURCE_TABLE_GUID, &efi.esrt, "ESRT"},
	{EFI_PROPERTIES_TABLE_GUID, &efi.properties_table, "PROP"},
	{EFI_MEMORY_ATTRIBUTES_TABLE_GUID, &efi.mem_attr_table, "MEMATTR"},
	{EFI_RANDOM_SEED_TABLE_GUID, &efi.rng_seed, "RNG"},
};

const efi_config_table_type_t arch_tables[] = {
	{EFI_ARM_SCREEN_INFO_TABLE_GUID, &screen_info_table, nullptr},
	{},
};

// --- options ---------------------------------------------------------------

int __init parse_efi_cmdline(char *str)
{
	if (!str) {
		pr_warn("need at least one option\n");
		return -EINVAL;
	}
	// Whole words of the comma-separated list.
	for (char *p = str; *p;) {
		char *end = p;
		while (*end && *end != ',' && *end != ' ')
			end++;
		size_t len = (size_t)(end - p);
		if (len == 5 && !strncmp(p, "debug", 5))
			set_bit(EFI_DBG, &efi.flags);
		else if (len == 9 && !strncmp(p, "noruntime", 9))
			disable_runtime = true;
		if (*end != ',')
			break;
		p = end + 1;
	}
	return 0;
}
early_param("efi", parse_efi_cmdline);

int __init setup_noefi(char *arg)
{
	disable_runtime = true;
	return 0;
}
early_param("noefi", setup_noefi);

int __init efivar_ssdt_setup(char *str)
{
	if (strlen(str) < sizeof(efivar_ssdt))
		memcpy(efivar_ssdt, str, strlen(str) + 1);
	else
		pr_warn("efivar_ssdt: name too long: %s\n", str);
	return 1;
}
__setup("efivar_ssdt=", efivar_ssdt_setup);

// --- the early boot parameters ------------------------------------------------

struct param_set {
	const char *node;
	const char *subnode;
	const char *props[5];
};

const char *const param_names[5] = {"System Table", "MemMap Address", "MemMap Size",
                                    "MemMap Desc. Size", "MemMap Desc. Version"};
const int param_offsets[5] = {offsetof(efi_fdt_params, system_table), offsetof(efi_fdt_params, mmap),
                              offsetof(efi_fdt_params, mmap_size),
                              offsetof(efi_fdt_params, desc_size), offsetof(efi_fdt_params, desc_ver)};
const int param_widths[5] = {8, 8, 4, 4, 4};

const param_set param_sets[] = {
	{"hypervisor", "uefi",
	 {"xen,uefi-system-table", "xen,uefi-mmap-start", "xen,uefi-mmap-size",
	  "xen,uefi-mmap-desc-size", "xen,uefi-mmap-desc-ver"}},
	{"chosen", nullptr,
	 {"zorva,uefi-system-table", "zorva,uefi-mmap-start", "zorva,uefi-mmap-size",
	  "zorva,uefi-mmap-desc-size", "zorva,uefi-mmap-desc-ver"}},
};

struct param_info {
	int found;
	void *params;
	const char *missing;
};

int __init fdt_find_uefi_params(int node, const char *uname, int depth, void *data)
{
	auto *info = (param_info *)data;
	if (depth != 1)
		return 0;
	for (const param_set &set : param_sets) {
		const char *base = uname;
		// The unit address is not part of the name compared.
		size_t len = strlen(set.node);
		if (strncmp(base, set.node, len) || (base[len] && base[len] != '@'))
			continue;
		int n = node;
		if (set.subnode) {
			n = of_fdt_subnode_by_name(node, set.subnode);
			if (n < 0)
				continue;
		}
		bool all = true;
		for (int i = 0; i < 5; i++) {
			int plen;
			const __be32 *prop = (const __be32 *)of_fdt_get_early_prop(n, set.props[i], &plen);
			if (!prop) {
				info->missing = param_names[i];
				all = false;
				break;
			}
			u64 val = of_fdt_read_cells(plen / 4, &prop);
			void *dest = (u8 *)info->params + param_offsets[i];
			if (param_widths[i] == 8)
				*(u64 *)dest = val;
			else
				*(u32 *)dest = (u32)val;
			if (efi_enabled(EFI_DBG))
				pr_info("  %s: 0x%0*llx\n", param_names[i], param_widths[i] * 2, val);
			info->found++;
		}
		if (all)
			return 1;
	}
	return 0;
}

// --- the system table ----------------------------------------------------------

// A runtime address (after SetVirtualAddressMap) back to its physical one.
u64 __init efi_virt_to_phys_early(u64 addr)
{
	if (!efi_enabled(EFI_MEMMAP))
		return addr;
	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));) {
		if (!(md->attribute & EFI_MEMORY_RUNTIME))
			continue;
		if (md->virt_addr == 0)
			return addr;
		if (md->virt_addr <= addr && addr - md->virt_addr < md->num_pages << EFI_PAGE_SHIFT)
			return md->phys_addr + addr - md->virt_addr;
	}
	return addr;
}

int __init efi_systab_init(phys_addr_t phys)
{
	auto *systab = (efi_system_table_t *)early_map_memory_ro(phys, sizeof(efi_system_table_t));
	if (!systab) {
		pr_warn("Unable to map EFI system table.\n");
		return -ENOMEM;
	}
	efi.systab = systab;
	set_bit(EFI_BOOT, &efi.flags);
	set_bit(EFI_64BIT, &efi.flags);

	int ret = 0;
	char vendor[100] = "unknown";
	if (systab->hdr.signature != EFI_SYSTEM_TABLE_SIGNATURE) {
		pr_err("System table signature incorrect\n");
		ret = -EINVAL;
		goto out;
	}
	if ((systab->hdr.revision >> 16) < 2)
		pr_warn("Warning: EFI system table version %d.%02d, expected 2.00 or greater\n",
		        systab->hdr.revision >> 16, systab->hdr.revision & 0xffff);
	efi.runtime_version = systab->hdr.revision;
	efi.fw_vendor = systab->fw_vendor;
	efi.runtime = systab->runtime;

	if (systab->fw_vendor) {
		u64 vphys = efi_virt_to_phys_early(systab->fw_vendor);
		auto *c16 = (const efi_char16_t *)early_map_memory_ro(vphys, sizeof(vendor) * 2);
		if (c16) {
			int i = 0;
			for (; i < (int)sizeof(vendor) - 1 && c16[i]; i++)
				vendor[i] = (char)c16[i];
			vendor[i] = 0;
			early_unmap((void *)c16, sizeof(vendor) * 2);
		}
	}
	pr_info("EFI v%u.%.02u by %s\n", systab->hdr.revision >> 16, systab->hdr.revision & 0xffff,
	        vendor);

	{
		u64 tables = efi_virt_to_phys_early(systab->tables);
		unsigned long size = systab->nr_tables * sizeof(efi_config_table_t);
		void *config = size ? early_map_memory_ro(tables, size) : nullptr;
		if (size && !config) {
			pr_warn("Unable to map EFI config table array.\n");
			ret = -ENOMEM;
			goto out;
		}
		ret = efi_config_parse_tables(config, (int)systab->nr_tables, sizeof(efi_config_table_t),
		                              arch_tables);
		if (!ret)
			efi.config_table = tables;
		if (config)
			early_unmap(config, size);
	}
out:
	early_unmap(systab, sizeof(efi_system_table_t));
	efi.systab = nullptr;
	return ret;
}

bool is_usable_memory(const efi_memory_desc_t *md)
{
	switch (md->type) {
	case EFI_LOADER_CODE:
	case EFI_LOADER_DATA:
	case EFI_BOOT_SERVICES_CODE:
	case EFI_BOOT_SERVICES_DATA:
	case EFI_CONVENTIONAL_MEMORY:
	case EFI_PERSISTENT_MEMORY:
		return md->attribute & EFI_MEMORY_WB;
	default:
		return false;
	}
}

// The UEFI memory map replaces the device tree's memory nodes.
void __init reserve_regions(void)
{
	if (efi_enabled(EFI_DBG))
		pr_info("Processing EFI memory map:\n");
	memblock_dump_all_regions();
	memblock_remove_region(0, ~(phys_addr_t)0 >> 1);

	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));) {
		u64 paddr = md->phys_addr, npages = md->num_pages;
		if (efi_enabled(EFI_DBG)) {
			char buf[64];
			pr_info("  0x%012llx-0x%012llx %s\n", paddr, paddr + (npages << EFI_PAGE_SHIFT) - 1,
			        efi_md_typeattr_format(buf, sizeof(buf), md));
		}
		if (!(md->attribute & (EFI_MEMORY_WB | EFI_MEMORY_WT | EFI_MEMORY_WC)))
			continue;
		u64 start = paddr & ~(u64)(PAGE_SIZE - 1);
		u64 end = (paddr + (npages << EFI_PAGE_SHIFT) + PAGE_SIZE - 1) & ~(u64)(PAGE_SIZE - 1);
		of_fdt_add_memory_block(start, end - start);
		if (!is_usable_memory(md))
			memblock_flag_nomap(start, end - start);
	}
}

void __init efi_seed_from_table(void)
{
	if (efi.rng_seed == EFI_INVALID_TABLE_ADDR)
		return;
	struct efi_random_seed *hdr = (struct efi_random_seed *)early_map_memory_ro(efi.rng_seed, sizeof(*hdr));
	if (!hdr) {
		pr_err("Could not map UEFI random seed!\n");
		return;
	}
	u32 size = hdr->size;
	early_unmap(hdr, sizeof(*hdr));
	if (!size)
		return;
	auto *seed = (struct efi_random_seed *)early_map_memory_ro(
		efi.rng_seed, sizeof(struct efi_random_seed) + size);
	if (!seed) {
		pr_err("Could not map UEFI random seed!\n");
		return;
	}
	add_device_randomness(seed->bits, size);
	early_unmap(seed, sizeof(struct efi_random_seed) + size);
	pr_notice("seeding entropy pool\n");
}

bool match_table(const efi_guid_t *guid, unsigned long table, const efi_config_table_type_t *t)
{
	for (; t && t->ptr; t++) {
		if (!efi_guidcmp_eq(guid, &t->guid))
			continue;
		*t->ptr = table;
		if (t->name)
			pr_cont(" %s=0x%lx ", t->name, table);
		return true;
	}
	return false;
}

} // namespace

extern "C" {

bool efi_enabled(int bit)
{
	return test_bit(bit, &efi.flags);
}

bool efi_runtime_disabled(void)
{
	return disable_runtime;
}

phys_addr_t efi_system_table_phys(void)
{
	return efi_system_table;
}

bool __init efi_get_fdt_params(struct efi_fdt_params *params)
{
	param_info info = {0, params, nullptr};
	pr_info("Getting EFI parameters from FDT:\n");
	int ret = of_fdt_scan_early(fdt_find_uefi_params, &info);
	if (!info.found)
		pr_info("UEFI not found.\n");
	else if (!ret)
		pr_err("Can't find '%s' in device tree!\n", info.missing);
	return ret;
}

int efi_config_parse_tables(void *config_tables, int count, int sz,
                            const efi_config_table_type_t *arch)
{
	pr_info("");
	for (int i = 0; i < count; i++) {
		auto *entry = (const u8 *)config_tables + (size_t)i * sz;
		efi_guid_t guid;
		memcpy(&guid, entry, sizeof(guid));
		unsigned long table;
		if (efi_enabled(EFI_64BIT)) {
			u64 t;
			memcpy(&t, entry + 16, 8);
			table = t;
		} else {
			u32 t;
			memcpy(&t, entry + 16, 4);
			table = t;
		}
		bool matched = false;
		for (const common_table &c : common_tables) {
			if (!efi_guidcmp_eq(&guid, &c.guid))
				continue;
			*c.ptr = table;
			pr_cont(" %s=0x%lx ", c.name, table);
			matched = true;
			break;
		}
		if (!matched && arch)
			match_table(&guid, table, arch);
	}
	pr_cont("\n");
	set_bit(EFI_CONFIG_TABLES, &efi.flags);

	efi_seed_from_table();

	if (efi_enabled(EFI_MEMMAP))
		efi_memattr_init();

	if (efi.properties_table != EFI_INVALID_TABLE_ADDR) {
		auto *tbl = (const u8 *)early_map_memory_ro(efi.properties_table, 16);
		if (!tbl) {
			pr_err("Could not map Properties table!\n");
			return -ENOMEM;
		}
		u64 attr;
		memcpy(&attr, tbl + 8, 8);
		if (attr & 1)
			set_bit(EFI_NX_PE_DATA, &efi.flags);
		early_unmap((void *)tbl, 16);
	}
	return 0;
}

int efi_config_init(const efi_config_table_type_t *arch)
{
	if (!efi.systab)
		return -EINVAL;
	int sz = efi_enabled(EFI_64BIT) ? 24 : 20;
	unsigned long size = efi.systab->nr_tables * sz;
	void *config = early_map_memory_ro(efi.systab->tables, size);
	if (!config) {
		pr_err("Could not map Configuration table!\n");
		return -ENOMEM;
	}
	int ret = efi_config_parse_tables(config, (int)efi.systab->nr_tables, sz, arch);
	early_unmap(config, size);
	return ret;
}

void __init efi_init(void)
{
	struct efi_fdt_params params = {};
	if (!efi_get_fdt_params(&params))
		return;
	efi_system_table = params.system_table;

	struct efi_memory_map_data data = {params.mmap, params.mmap_size, params.desc_ver,
	                                   params.desc_size};
	if (efi_memmap_init_early(&data) < 0)
		panic("Unable to map EFI memory map.\n");

	WARN(efi.memmap.desc_version != 1, "Unexpected EFI_MEMORY_DESCRIPTOR version %ld",
	     efi.memmap.desc_version);

	if (efi_systab_init(efi_system_table) < 0) {
		efi_memmap_unmap();
		return;
	}

	reserve_regions();
	efi_esrt_init();
	efi_memmap_unmap();

	// The map itself stays: the runtime set-up maps it again.
	phys_addr_t start = params.mmap & PAGE_MASK;
	memblock_reserve(start, PAGE_ALIGN(params.mmap + params.mmap_size) - start);

	if (screen_info_table != EFI_INVALID_TABLE_ADDR) {
		auto *si = (struct screen_info *)early_map_memory_ro(screen_info_table,
		                                                     sizeof(struct screen_info));
		if (!si) {
			pr_err("Could not map screen_info config table\n");
			return;
		}
		screen_info = *si;
		early_unmap(si, sizeof(struct screen_info));
		// A dummy text console needs a size.
		screen_info.orig_video_cols = 80;
		screen_info.orig_video_lines = 25;
		if (screen_info.orig_video_isVGA == VIDEO_TYPE_EFI) {
			u64 base = screen_info.lfb_base | ((u64)screen_info.ext_lfb_base << 32);
			if (memblock_addr_is_mapped(base))
				memblock_flag_nomap(base, screen_info.lfb_size);
		}
	}
}

u64 efi_mem_desc_end(efi_memory_desc_t *md)
{
	return md->phys_addr + (md->num_pages << EFI_PAGE_SHIFT);
}

int efi_mem_desc_lookup(u64 phys_addr, efi_memory_desc_t *out_md)
{
	if (!efi_enabled(EFI_MEMMAP)) {
		printk_once(KERN_ERR "efi: EFI_MEMMAP is not enabled.\n");
		return -EINVAL;
	}
	if (!out_md) {
		printk_once(KERN_ERR "efi: out_md is null.\n");
		return -EINVAL;
	}
	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));) {
		if (!(md->attribute & EFI_MEMORY_RUNTIME) && md->type != EFI_BOOT_SERVICES_DATA &&
		    md->type != EFI_RUNTIME_SERVICES_DATA)
			continue;
		if (phys_addr >= md->phys_addr && phys_addr < efi_mem_desc_end(md)) {
			memcpy(out_md, md, sizeof(*out_md));
			return 0;
		}
	}
	return -ENOENT;
}

void efi_mem_reserve(phys_addr_t addr, u64 size)
{
	// Reserving again what is reserved already merges into the same region.
	memblock_reserve(addr, size);
}

u64 efi_mem_attributes(unsigned long phys_addr)
{
	if (!efi_enabled(EFI_MEMMAP))
		return 0;
	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));)
		if (phys_addr >= md->phys_addr && phys_addr < efi_mem_desc_end(md))
			return md->attribute;
	return 0;
}

int efi_mem_type(unsigned long phys_addr)
{
	if (!efi_enabled(EFI_MEMMAP))
		return -ENOTSUPP;
	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));)
		if (phys_addr >= md->phys_addr && phys_addr < efi_mem_desc_end(md))
			return (int)md->type;
	return -EINVAL;
}

bool efi_is_table_address(unsigned long phys_addr)
{
	if (phys_addr == EFI_INVALID_TABLE_ADDR)
		return false;
	const unsigned long *tables[] = {&efi.mps,       &efi.acpi,         &efi.acpi20,
	                                 &efi.smbios,    &efi.smbios3,      &efi.sal_systab,
	                                 &efi.boot_info, &efi.hcdp,         &efi.uga,
	                                 &efi.uv_systab, &efi.fw_vendor,    &efi.runtime,
	                                 &efi.config_table, &efi.esrt,      &efi.properties_table,
	                                 &efi.mem_attr_table};
	for (const unsigned long *t : tables)
		if (*t == phys_addr)
			return true;
	return false;
}

} // extern "C"
