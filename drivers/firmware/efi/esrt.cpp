// The EFI System Resource Table: the firmware components that capsules can
// update. At boot, while the memory map is mapped, the table is checked
// against its memory-map region and reserved. (Its read-only files under
// /sys/firmware/efi/esrt come with sysfs.)
#define pr_fmt(fmt) "esrt: " fmt
#include <zorva/efi.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/early_ioremap.h>

namespace {

struct efi_system_resource_table {
	u32 fw_resource_count;
	u32 fw_resource_count_max;
	u64 fw_resource_version;
};

constexpr u64 ESRT_VERSION_1 = 1;
constexpr size_t ESRE1_SIZE = 40;
// A bound of our own: the format has none, and the table is mapped whole.
constexpr u32 ESRT_MAX_ENTRIES = 128;

// The accepted table (0 when none), kept for its read-only files.
phys_addr_t esrt_data;
size_t esrt_data_size;

} // namespace

extern "C" void __init efi_esrt_init(void)
{
	pr_debug("esrt-init: loading.\n");
	if (!efi_enabled(EFI_CONFIG_TABLES) || efi.esrt == EFI_INVALID_TABLE_ADDR)
		return;

	efi_memory_desc_t md;
	if (efi_mem_desc_lookup(efi.esrt, &md) < 0) {
		pr_warn("ESRT header is not in the memory map.\n");
		return;
	}
	u64 max = efi_mem_desc_end(&md);
	if (max < efi.esrt) {
		pr_err("EFI memory descriptor is invalid. (esrt: %p max: %p)\n", (void *)efi.esrt,
		       (void *)max);
		return;
	}
	max -= efi.esrt;
	size_t size = sizeof(efi_system_resource_table);
	if (max < size) {
		pr_err("ESRT header doesn't fit on single memory map entry. (size: %zu max: %zu)\n", size,
		       (size_t)max);
		return;
	}
	auto *va = (efi_system_resource_table *)early_map_memory_ro(efi.esrt, size);
	if (!va) {
		pr_err("early_memremap(%p, %zu) failed.\n", (void *)efi.esrt, size);
		return;
	}
	efi_system_resource_table tmpesrt = *va;
	early_unmap(va, size);

	if (tmpesrt.fw_resource_version != ESRT_VERSION_1) {
		pr_err("Unsupported ESRT version %lld.\n", (long long)tmpesrt.fw_resource_version);
		return;
	}
	if (tmpesrt.fw_resource_count > 0 && max - size < ESRE1_SIZE) {
		pr_err("ESRT memory map entry can only hold the header. (max: %zu size: %zu)\n",
		       (size_t)(max - size), ESRE1_SIZE);
		return;
	}
	if (tmpesrt.fw_resource_count > ESRT_MAX_ENTRIES) {
		pr_err("ESRT says fw_resource_count has very large value %d.\n",
		       tmpesrt.fw_resource_count);
		return;
	}
	size_t entries_size = tmpesrt.fw_resource_count * ESRE1_SIZE;
	if (max < size + entries_size) {
		pr_err("ESRT does not fit on single memory map entry (size: %zu max: %zu)\n", size,
		       (size_t)max);
		return;
	}
	size += entries_size;
	va = (efi_system_resource_table *)early_map_memory_ro(efi.esrt, size);
	if (!va) {
		pr_err("early_memremap(%p, %zu) failed.\n", (void *)efi.esrt, size);
		return;
	}
	esrt_data = (phys_addr_t)efi.esrt;
	esrt_data_size = size;
	phys_addr_t end = esrt_data + size;
	pr_info("Reserving ESRT space from %pa to %pa.\n", &esrt_data, &end);
	efi_mem_reserve(esrt_data, esrt_data_size);
	early_unmap(va, size);
	pr_debug("esrt-init: loaded.\n");
}
