// UEFI under QEMU's edk2 firmware (the test image booted through the boot
// stub): what the boot took from the firmware (system table, configuration
// tables, the memory map with its reservations), the runtime services
// enabled in their own address space (GetTime against the PL031, variables,
// the interrupt mask and FP/SIMD registers around a call), and DMI from the
// firmware's SMBIOS tables. The "efi_persist" suites write a variable, reset
// through ResetSystem, and read it back on the next boot.
#include "ktest.h"
#include <zorva/efi.h>
#include <zorva/dmi.h>
#include <zorva/memblock.h>
#include <zorva/reboot.h>
#include <zorva/time64.h>
#include <zorva/irqflags.h>
#include <asm/efi.h>
#include <asm/io.h>
#include <asm/sysreg.h>
#include <asm/pgtable.h>
#include <zorva/errno.h>
#include <zorva/start.h>
#include <zorva/kstrtox.h>

namespace {

// Test variables live under a vendor GUID of their own.
#define TEST_VENDOR_GUID                                                                   \
	EFI_GUID(0x3c5a0d71, 0x94e2, 0x4b0c, 0x9d, 0x1e, 0x52, 0x7a, 0x10, 0x6f, 0x33, 0x08)
constexpr u32 NV_BS_RT = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                         EFI_VARIABLE_RUNTIME_ACCESS;
const efi_char16_t test_var_name[] = {'T', 'a', 'l', 'v', 'e', 'k', 'T', 'e', 's', 't', 0};
const efi_char16_t persist_var_name[] = {'T', 'a', 'l', 'v', 'e', 'k', 'P', 'e', 'r', 's', 0};

// The runtime services as the boot leaves them (their initcall runs once
// the first kernel thread does; until then the suite enables them).
int enable_runtime(void)
{
	if (!efi_enabled(EFI_RUNTIME_SERVICES))
		arm64_efi_enable_runtime();
	return efi_enabled(EFI_RUNTIME_SERVICES) ? 0 : -1;
}

void boot_found_the_firmware(struct ktest *t)
{
	KT_EXPECT(t, efi_enabled(EFI_BOOT));
	KT_EXPECT(t, efi_enabled(EFI_64BIT));
	KT_EXPECT(t, efi_enabled(EFI_CONFIG_TABLES));
	KT_EXPECT(t, efi_system_table_phys() != 0);
	// edk2 with acpi=off: SMBIOS 3, no ACPI tables.
	KT_EXPECT(t, efi.smbios3 != EFI_INVALID_TABLE_ADDR);
	KT_EXPECT(t, efi.acpi20 == EFI_INVALID_TABLE_ADDR);
	KT_EXPECT(t, efi_is_table_address(efi.smbios3));
	KT_EXPECT(t, !efi_is_table_address(EFI_INVALID_TABLE_ADDR));
	KT_EXPECT(t, efi.runtime_version >= EFI_2_00_SYSTEM_TABLE_REVISION);
}

// Runtime regions are memory but never in the linear map; conventional
// memory is; the memory map's own pages stay reserved.
void memory_map_reservations(struct ktest *t)
{
	int runtime = 0, conventional = 0;
	for (efi_memory_desc_t *md = nullptr; (md = efi_memmap_next(&efi.memmap, md));) {
		u64 mid = md->phys_addr + (md->num_pages << EFI_PAGE_SHIFT) / 2;
		if (md->type == EFI_RUNTIME_SERVICES_CODE || md->type == EFI_RUNTIME_SERVICES_DATA) {
			runtime++;
			KT_EXPECT(t, md->attribute & EFI_MEMORY_RUNTIME);
			KT_EXPECT(t, memblock_contains_addr(mid));
			KT_EXPECT(t, !memblock_addr_is_mapped(mid));
			// The boot stub gave each a virtual address.
			KT_EXPECT(t, md->virt_addr >= 0x20000000);
			KT_EXPECT_EQ(t, md->virt_addr & 0xffff, md->phys_addr & 0xffff);
		} else if (md->type == EFI_CONVENTIONAL_MEMORY && md->num_pages >= 32) {
			conventional++;
			KT_EXPECT(t, memblock_addr_is_mapped(mid));
		}
	}
	KT_EXPECT(t, runtime > 0);
	KT_EXPECT(t, conventional > 0);
	KT_EXPECT(t, memblock_is_reserved_addr(efi.memmap.phys_map));
	// Lookups by address.
	efi_memory_desc_t md;
	KT_EXPECT_EQ(t, efi_mem_desc_lookup(efi_system_table_phys(), &md), 0);
	KT_EXPECT_EQ(t, md.type, EFI_RUNTIME_SERVICES_DATA);
	KT_EXPECT_EQ(t, efi_mem_type(efi_system_table_phys()), EFI_RUNTIME_SERVICES_DATA);
	KT_EXPECT(t, efi_mem_attributes(efi_system_table_phys()) & EFI_MEMORY_WB);
	KT_EXPECT_EQ(t, efi_mem_desc_lookup(0x100, &md), -ENOENT);
	KT_EXPECT_EQ(t, efi_mem_type(0x100), -EINVAL);
}

void runtime_services_enabled(struct ktest *t)
{
	KT_EXPECT(t, arm64_efi_runtime_enabled());
	KT_EXPECT(t, efi.get_time && efi.get_variable && efi.set_variable && efi.reset_system);
	// Enabling twice leaves them as they are.
	KT_EXPECT_EQ(t, arm64_efi_enable_runtime(), 0);
	// The system table is read in the EFI address space.
	KT_EXPECT(t, (unsigned long)efi.systab < 0x1000000000000UL);
}

// GetTime reads the PL031 that the kernel can read directly.
void get_time_matches_the_rtc(struct ktest *t)
{
	efi_time_t tm = {};
	efi_time_cap_t cap = {};
	KT_EXPECT_EQ(t, efi.get_time(&tm, &cap), EFI_SUCCESS);
	void *rtc = __ioremap(0x09010000, 0x1000, PROT_DEVICE_nGnRE);
	KT_EXPECT(t, rtc);
	if (!rtc)
		return;
	u32 rtc_now = readl(rtc);
	__iounmap(rtc);
	s64 efi_now = mktime64(tm.year, tm.month, tm.day, tm.hour, tm.minute, tm.second);
	KT_EXPECT(t, tm.year >= 2020 && tm.month >= 1 && tm.month <= 12);
	KT_EXPECT(t, efi_now - (s64)rtc_now <= 2 && (s64)rtc_now - efi_now <= 2);
}

void variable_set_get_delete(struct ktest *t)
{
	efi_guid_t vendor = TEST_VENDOR_GUID;
	u8 data[] = {0x54, 0x61, 0x6c, 0x76, 0x65, 0x6b, 0x00, 0xff};
	KT_EXPECT_EQ(t, efi.set_variable((efi_char16_t *)test_var_name, &vendor, NV_BS_RT, sizeof(data), data),
	             EFI_SUCCESS);
	u8 back[16] = {};
	unsigned long size = sizeof(back);
	u32 attr = 0;
	KT_EXPECT_EQ(t, efi.get_variable((efi_char16_t *)test_var_name, &vendor, &attr, &size, back),
	             EFI_SUCCESS);
	KT_EXPECT_EQ(t, size, sizeof(data));
	KT_EXPECT_MEMEQ(t, back, data, sizeof(data));
	KT_EXPECT_EQ(t, attr, NV_BS_RT);
	// Too small a buffer: the size comes back.
	size = 2;
	KT_EXPECT_EQ(t, efi.get_variable((efi_char16_t *)test_var_name, &vendor, &attr, &size, back),
	             EFI_BUFFER_TOO_SMALL);
	KT_EXPECT_EQ(t, size, sizeof(data));
	// Deleted with size 0; then gone.
	KT_EXPECT_EQ(t, efi.set_variable((efi_char16_t *)test_var_name, &vendor, 0, 0, nullptr),
	             EFI_SUCCESS);
	size = sizeof(back);
	KT_EXPECT_EQ(t, efi.get_variable((efi_char16_t *)test_var_name, &vendor, &attr, &size, back),
	             EFI_NOT_FOUND);
	// The global variable every firmware has.
	efi_guid_t global = EFI_GLOBAL_VARIABLE_GUID;
	const efi_char16_t boot_order[] = {'B', 'o', 'o', 't', 'O', 'r', 'd', 'e', 'r', 0};
	size = sizeof(back);
	efi_status_t s = efi.get_variable((efi_char16_t *)boot_order, &global, &attr, &size, back);
	KT_EXPECT(t, s == EFI_SUCCESS || s == EFI_BUFFER_TOO_SMALL);
	KT_EXPECT_EQ(t, size % 2, 0);
}

// A call with interrupts masked and live FP/SIMD registers leaves both as
// they were (the firmware may use the registers).
void call_preserves_daif_and_fpsimd(struct ktest *t)
{
	unsigned long flags;
	local_irq_save(flags);
	u64 before = read_sysreg(daif);
	u64 pattern = 0x0123456789abcdefULL, d8 = 0, d31 = 0;
	asm volatile(".arch_extension fp\n fmov d8, %0\n fmov d31, %0" : : "r"(pattern));
	u64 max_storage = 0, remaining = 0, max_size = 0;
	efi_status_t s = efi.query_variable_info_nonblocking(NV_BS_RT, &max_storage, &remaining, &max_size);
	asm volatile(".arch_extension fp\n fmov %0, d8\n fmov %1, d31" : "=r"(d8), "=r"(d31));
	u64 after = read_sysreg(daif);
	local_irq_restore(flags);
	KT_EXPECT_EQ(t, s, EFI_SUCCESS);
	KT_EXPECT(t, max_storage >= remaining && max_size > 0);
	KT_EXPECT_EQ(t, before, after);
	KT_EXPECT_EQ(t, d8, pattern);
	KT_EXPECT_EQ(t, d31, pattern);
	// And with interrupts as the caller had them.
	u32 count = 0;
	before = read_sysreg(daif);
	KT_EXPECT_EQ(t, efi.get_next_high_mono_count(&count), EFI_SUCCESS);
	KT_EXPECT_EQ(t, read_sysreg(daif), before);
}

// edk2's SMBIOS tables name QEMU.
void dmi_identifies_qemu(struct ktest *t)
{
	if (!dmi_initialized)
		arm64_dmi_setup();
	KT_EXPECT(t, dmi_available);
	KT_EXPECT_STREQ(t, dmi_get_system_info(DMI_SYS_VENDOR), "QEMU");
	KT_EXPECT(t, dmi_get_system_info(DMI_PRODUCT_NAME) != nullptr);
	KT_EXPECT(t, dmi_match(DMI_SYS_VENDOR, "QEMU"));
	KT_EXPECT(t, !dmi_match(DMI_SYS_VENDOR, "QEM"));
	KT_EXPECT_EQ(t, dmi_name_in_vendors("EMU"), 1);
	KT_EXPECT_EQ(t, dmi_name_in_vendors("Talvek"), 0);
	int year = -1, month = -1, day = -1;
	KT_EXPECT(t, dmi_get_date(DMI_BIOS_DATE, &year, &month, &day));
	KT_EXPECT(t, year >= 2000 && month >= 1 && month <= 12 && day >= 1 && day <= 31);
	static const struct dmi_system_id table[] = {
		{nullptr, "other", {DMI_MATCH(DMI_SYS_VENDOR, "Other")}, nullptr},
		{nullptr, "qemu", {DMI_EXACT_MATCH(DMI_SYS_VENDOR, "QEMU"), DMI_MATCH(DMI_BIOS_VENDOR, "")}, nullptr},
		{nullptr, "substring", {DMI_MATCH(DMI_SYS_VENDOR, "EM")}, nullptr},
		{},
	};
	KT_EXPECT_EQ(t, dmi_check_system(table), 2);
	const struct dmi_system_id *first = dmi_first_match(table);
	KT_EXPECT(t, first && !strcmp(first->ident, "qemu"));
}

const struct ktest_case efi_cases[] = {
	KTEST_CASE(boot_found_the_firmware), KTEST_CASE(memory_map_reservations),
	KTEST_CASE(runtime_services_enabled), KTEST_CASE(get_time_matches_the_rtc),
	KTEST_CASE(variable_set_get_delete), KTEST_CASE(call_preserves_daif_and_fpsimd),
	KTEST_CASE(dmi_identifies_qemu),
};

// --- a variable across a reset -------------------------------------------------

const u8 persist_data[] = {'s', 'u', 'r', 'v', 'i', 'v', 'e', 'd'};

void write_then_reset(struct ktest *t)
{
	if (enable_runtime()) {
		ktest_fail(t, __FILE__, __LINE__, "no runtime services");
		return;
	}
	efi_guid_t vendor = TEST_VENDOR_GUID;
	KT_EXPECT_EQ(t, efi.set_variable((efi_char16_t *)persist_var_name, &vendor, NV_BS_RT,
	                                 sizeof(persist_data), (void *)persist_data),
	             EFI_SUCCESS);
	kernel_restart(nullptr);
}

void read_after_reset(struct ktest *t)
{
	efi_guid_t vendor = TEST_VENDOR_GUID;
	u8 back[16] = {};
	unsigned long size = sizeof(back);
	u32 attr = 0;
	KT_EXPECT_EQ(t, efi.get_variable((efi_char16_t *)persist_var_name, &vendor, &attr, &size, back),
	             EFI_SUCCESS);
	KT_EXPECT_EQ(t, size, sizeof(persist_data));
	KT_EXPECT_MEMEQ(t, back, persist_data, sizeof(persist_data));
}

// "initrd=initrd", which edk2 adds for QEMU's -initrd, was loaded by the
// stub from the image's own volume and reached the kernel whole.
void initrd_loaded_by_the_stub(struct ktest *t)
{
	char buf[32];
	const char *want = ktest_cmdline_value("efi_initrd_size", buf, sizeof(buf));
	KT_EXPECT(t, want != nullptr);
	KT_EXPECT(t, initrd_start != 0);
	if (!want || !initrd_start)
		return;
	KT_EXPECT_EQ(t, initrd_end - initrd_start, simple_strtoul(want, nullptr, 10));
	KT_EXPECT(t, memblock_is_reserved_addr(__pa(initrd_start)));
	// The file is this tree's LICENSE.
	KT_EXPECT(t, !memcmp((const void *)initrd_start, "Talvek, a kernel", 16));
}

} // namespace

static const struct ktest_case efi_initrd_cases[] = {KTEST_CASE(initrd_loaded_by_the_stub)};
static const struct ktest_suite efi_initrd_suite __used __section(".ktest.suites") __aligned(8) = {
	"efi_initrd", efi_initrd_cases, ARRAY_SIZE(efi_initrd_cases), nullptr, KTEST_RETURNS};
static const struct ktest_suite efi_suite __used __section(".ktest.suites") __aligned(8) = {
	"efi", efi_cases, ARRAY_SIZE(efi_cases), enable_runtime, KTEST_RETURNS};
static const struct ktest_case efi_persist_write_cases[] = {KTEST_CASE(write_then_reset)};
static const struct ktest_suite efi_persist_write_suite __used __section(".ktest.suites") __aligned(8) = {
	"efi_persist.write", efi_persist_write_cases, ARRAY_SIZE(efi_persist_write_cases), nullptr,
	KTEST_ENDS_MACHINE_DOWN};
static const struct ktest_case efi_persist_read_cases[] = {KTEST_CASE(read_after_reset)};
static const struct ktest_suite efi_persist_read_suite __used __section(".ktest.suites") __aligned(8) = {
	"efi_persist.read", efi_persist_read_cases, ARRAY_SIZE(efi_persist_read_cases), enable_runtime,
	KTEST_RETURNS};
