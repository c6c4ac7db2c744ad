// The boot stub's main routine: run by the PE/COFF entry under the
// firmware's boot services, it checks the platform, reads the command line,
// places the image, decides on a device tree, loads the RAM disk, leaves a
// random seed, and builds the tree the kernel boots with while exiting boot
// services. It returns the tree's address, or STUB_FAIL after freeing what
// it allocated.
#include "efistub.h"
#include <zorva/string.h>
#include <asm/sysreg.h>
#include <libfdt.h>

#include <asm/sections.h>
#include <zorva/init.h>

namespace {

inline unsigned long round_up_to(unsigned long x, unsigned long a) { return (x + a - 1) & ~(a - 1); }

enum class secureboot { unknown, disabled, enabled };

// Reads a small variable through the runtime services (boot services are
// still up, so the firmware's own addresses apply).
efi_status_t get_var(const efi_char16_t *name, efi_guid_t guid, u32 *attr, void *data,
                     unsigned long size)
{
	auto *rt = (efi_runtime_services_t *)stub.sys_table->runtime;
	return rt->get_variable((efi_char16_t *)name, &guid, attr, &size, data);
}

secureboot get_secureboot(void)
{
	static const efi_char16_t secure_boot[] = {'S', 'e', 'c', 'u', 'r', 'e', 'B', 'o', 'o', 't', 0};
	static const efi_char16_t setup_mode[] = {'S', 'e', 't', 'u', 'p', 'M', 'o', 'd', 'e', 0};
	static const efi_char16_t mok_sb_state[] = {'M', 'o', 'k', 'S', 'B', 'S', 't', 'a', 't', 'e', 0};
	u8 val = 0;
	u32 attr;
	efi_status_t status = get_var(secure_boot, EFI_GLOBAL_VARIABLE_GUID, &attr, &val, 1);
	if (status == EFI_NOT_FOUND)
		return secureboot::disabled;
	if (status != EFI_SUCCESS)
		goto out_unknown;
	if (val == 0)
		return secureboot::disabled;
	status = get_var(setup_mode, EFI_GLOBAL_VARIABLE_GUID, &attr, &val, 1);
	if (status == EFI_NOT_FOUND)
		return secureboot::disabled;
	if (status != EFI_SUCCESS)
		goto out_unknown;
	if (val == 1)
		return secureboot::disabled;
	// The shim's own switch, trusted only when the OS cannot have set it.
	status = get_var(mok_sb_state, MOK_VARIABLE_GUID, &attr, &val, 1);
	if (status == EFI_SUCCESS && !(attr & EFI_VARIABLE_RUNTIME_ACCESS) && val == 1)
		return secureboot::disabled;
	stub_info("UEFI Secure Boot is enabled.\n");
	return secureboot::enabled;

out_unknown:
	stub_err("Could not determine UEFI Secure Boot status.\n");
	return secureboot::unknown;
}

// Places the image at DRAM base (2 MiB aligned) + 0x80000, or failing that
// anywhere 2 MiB aligned + 0x80000 low in memory.
efi_status_t handle_kernel_image(unsigned long *image_addr, unsigned long *reserve_addr,
                                 unsigned long *reserve_size, unsigned long dram_base)
{
	unsigned long kernel_size = (unsigned long)(_edata - _head);
	unsigned long kernel_memsize = (unsigned long)(_end - _head);
	unsigned long preferred = (dram_base & ~(EFI_KIMG_ALIGN - 1)) + TEXT_OFFSET_STUB;
	if (preferred < dram_base)
		preferred += EFI_KIMG_ALIGN;

	*reserve_size = 0;
	if (*image_addr == preferred)
		return EFI_SUCCESS;

	efi_physical_addr_t addr = preferred - TEXT_OFFSET_STUB;
	unsigned long size = round_up_to(kernel_memsize + TEXT_OFFSET_STUB, EFI_ALLOC_ALIGN);
	efi_status_t status = stub.bs->allocate_pages(EFI_ALLOCATE_ADDRESS, EFI_LOADER_DATA,
	                                              size / EFI_PAGE_SIZE, &addr);
	if (status == EFI_SUCCESS) {
		*reserve_addr = addr;
		*reserve_size = size;
	} else {
		status = stub_low_alloc(kernel_memsize + TEXT_OFFSET_STUB, EFI_KIMG_ALIGN, reserve_addr);
		if (status != EFI_SUCCESS) {
			stub_err("Failed to relocate kernel\n");
			return status;
		}
		*reserve_size = kernel_memsize + TEXT_OFFSET_STUB;
	}
	*image_addr = *reserve_addr + TEXT_OFFSET_STUB;
	memcpy((void *)*image_addr, _head, kernel_size);
	return EFI_SUCCESS;
}

} // namespace

extern "C" {

void *stub_get_fdt_config_table(unsigned long *size)
{
	efi_guid_t fdt_guid = DEVICE_TREE_GUID;
	auto *tables = (efi_config_table_t *)stub.sys_table->tables;
	for (u64 i = 0; i < stub.sys_table->nr_tables; i++) {
		if (!efi_guidcmp_eq(&tables[i].guid, &fdt_guid))
			continue;
		void *fdt = (void *)tables[i].table;
		if (fdt_check_header(fdt)) {
			stub_err("Invalid header detected on UEFI supplied FDT, ignoring ...\n");
			return nullptr;
		}
		*size = fdt_totalsize(fdt);
		return fdt;
	}
	return nullptr;
}

// The boot display from the first suitable graphics-output handle; a handle
// that is also the console's output device wins.
struct screen_info *stub_alloc_screen_info(void)
{
	efi_guid_t gop_guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
	efi_guid_t conout_guid = EFI_CONSOLE_OUT_DEVICE_GUID;
	unsigned long size = 0;
	efi_status_t status = stub.bs->locate_handle(EFI_LOCATE_BY_PROTOCOL, &gop_guid, nullptr, &size,
	                                             nullptr);
	if (status != EFI_BUFFER_TOO_SMALL)
		return nullptr;
	efi_handle_t *handles;
	if (stub.bs->allocate_pool(EFI_LOADER_DATA, size, (void **)&handles) != EFI_SUCCESS)
		return nullptr;
	struct screen_info *si = nullptr;
	struct efi_graphics_output_protocol *first = nullptr;
	if (stub.bs->locate_handle(EFI_LOCATE_BY_PROTOCOL, &gop_guid, nullptr, &size, handles) ==
	    EFI_SUCCESS) {
		for (unsigned long i = 0; i < size / sizeof(efi_handle_t); i++) {
			struct efi_graphics_output_protocol *gop;
			if (stub.bs->handle_protocol(handles[i], &gop_guid, (void **)&gop) != EFI_SUCCESS)
				continue;
			if (gop->mode->info->pixel_format == PIXEL_BLT_ONLY)
				continue;
			void *conout;
			bool is_conout = stub.bs->handle_protocol(handles[i], &conout_guid, &conout) ==
			                 EFI_SUCCESS;
			if (!first || is_conout)
				first = gop;
			if (is_conout)
				break;
		}
	}
	if (first && stub.bs->allocate_pool(EFI_RUNTIME_SERVICES_DATA, sizeof(*si), (void **)&si) ==
	                 EFI_SUCCESS) {
		memset(si, 0, sizeof(*si));
		struct efi_graphics_output_protocol_mode *mode = first->mode;
		si->orig_video_isVGA = VIDEO_TYPE_EFI;
		si->lfb_width = (u16)mode->info->horizontal_resolution;
		si->lfb_height = (u16)mode->info->vertical_resolution;
		si->lfb_base = (u32)mode->frame_buffer_base;
		si->ext_lfb_base = (u32)(mode->frame_buffer_base >> 32);
		if (si->ext_lfb_base)
			si->capabilities |= VIDEO_CAPABILITY_64BIT_BASE;
		si->lfb_size = (u32)mode->frame_buffer_size;
		si->lfb_depth = 32;
		si->lfb_linelength = (u16)(mode->info->pixels_per_scan_line * 4);
		bool bgr = mode->info->pixel_format == PIXEL_BGR_RESERVED_8BIT_PER_COLOR;
		si->red_size = si->green_size = si->blue_size = si->rsvd_size = 8;
		si->red_pos = bgr ? 16 : 0;
		si->green_pos = 8;
		si->blue_pos = bgr ? 0 : 16;
		si->rsvd_pos = 24;
		efi_guid_t si_guid = EFI_ARM_SCREEN_INFO_TABLE_GUID;
		if (stub.bs->install_configuration_table(&si_guid, si) != EFI_SUCCESS) {
			stub.bs->free_pool(si);
			si = nullptr;
		}
	}
	stub.bs->free_pool(handles);
	return si;
}

void stub_free_screen_info(struct screen_info *si)
{
	if (!si)
		return;
	efi_guid_t si_guid = EFI_ARM_SCREEN_INFO_TABLE_GUID;
	stub.bs->install_configuration_table(&si_guid, nullptr);
	stub.bs->free_pool(si);
}

// 64 bytes from the firmware's RNG as a configuration table for the kernel.
void stub_random_seed(void)
{
	efi_guid_t rng_proto = EFI_RNG_PROTOCOL_GUID;
	efi_guid_t rng_algo_raw = EFI_RNG_ALGORITHM_RAW;
	efi_guid_t rng_table = EFI_RANDOM_SEED_TABLE_GUID;
	struct efi_rng_protocol *rng;
	if (stub.bs->locate_protocol(&rng_proto, nullptr, (void **)&rng) != EFI_SUCCESS)
		return;
	struct efi_random_seed *seed;
	if (stub.bs->allocate_pool(EFI_RUNTIME_SERVICES_DATA, sizeof(*seed) + EFI_RANDOM_SEED_SIZE,
	                           (void **)&seed) != EFI_SUCCESS)
		return;
	efi_status_t status = rng->get_rng(rng, &rng_algo_raw, EFI_RANDOM_SEED_SIZE, seed->bits);
	if (status == EFI_UNSUPPORTED)
		status = rng->get_rng(rng, nullptr, EFI_RANDOM_SEED_SIZE, seed->bits);
	if (status == EFI_SUCCESS) {
		seed->size = EFI_RANDOM_SEED_SIZE;
		status = stub.bs->install_configuration_table(&rng_table, seed);
	}
	if (status != EFI_SUCCESS)
		stub.bs->free_pool(seed);
}

unsigned long stub_main(efi_handle_t handle, efi_system_table_t *sys_table, unsigned long *image_addr)
{
	stub.image = handle;
	stub.sys_table = sys_table;
	stub.bs = (struct efi_boot_services *)sys_table->boottime;
	stub.quiet = stub.nochunk = stub.nokaslr = false;

	if (sys_table->hdr.signature != EFI_SYSTEM_TABLE_SIGNATURE)
		return STUB_FAIL;

	// Pages of 64 KiB: ID_AA64MMFR0_EL1.TGran64 must read 0 (supported).
	if (((read_sysreg(id_aa64mmfr0_el1) >> 24) & 0xf) != 0) {
		stub_err("This 64 KB granular kernel is not supported by your CPU\n");
		return STUB_FAIL;
	}

	efi_guid_t loaded_image_proto = LOADED_IMAGE_PROTOCOL_GUID;
	struct efi_loaded_image *image;
	if (stub.bs->handle_protocol(handle, &loaded_image_proto, (void **)&image) != EFI_SUCCESS) {
		stub_err("Failed to get loaded image protocol\n");
		return STUB_FAIL;
	}

	unsigned long dram_base;
	if (stub_get_dram_base(&dram_base) != EFI_SUCCESS) {
		stub_err("Failed to find DRAM base\n");
		return STUB_FAIL;
	}

	int cmdline_size = 0;
	char *cmdline_ptr = stub_convert_cmdline(image, &cmdline_size);
	if (!cmdline_ptr) {
		stub_err("getting command line via LOADED_IMAGE_PROTOCOL\n");
		return STUB_FAIL;
	}
	stub_parse_options(cmdline_ptr);

	stub_info("Booting Zorva Kernel...\n");

	struct screen_info *si = stub_alloc_screen_info();

	unsigned long reserve_addr = 0, reserve_size = 0;
	unsigned long fdt_addr = 0, fdt_size = 0, initrd_addr = 0, initrd_size = 0;
	unsigned long new_fdt_addr = 0;
	bool fdt_from_file = false;
	secureboot sb;
	efi_status_t status = handle_kernel_image(image_addr, &reserve_addr, &reserve_size, dram_base);
	if (status != EFI_SUCCESS)
		goto fail_free_cmdline;

	sb = get_secureboot();
	// A tree from a file is taken only when nothing checks what boots.
	if (sb == secureboot::disabled) {
		status = stub_load_option_files(image, cmdline_ptr, "dtb=", ~0UL, &fdt_addr, &fdt_size);
		if (status != EFI_SUCCESS) {
			stub_err("Failed to load device tree!\n");
			goto fail_free_image;
		}
	} else if (strstr(cmdline_ptr, "dtb=")) {
		stub_info("Ignoring DTB from command line.\n");
	}

	if (fdt_addr) {
		fdt_from_file = true;
		stub_info("Using DTB from command line\n");
	} else {
		fdt_addr = (unsigned long)stub_get_fdt_config_table(&fdt_size);
		if (fdt_addr)
			stub_info("Using DTB from configuration table\n");
		else
			stub_info("Generating empty DTB\n");
	}

	status = stub_load_option_files(image, cmdline_ptr, "initrd=",
	                                (*image_addr & ~((1UL << 30) - 1)) + (1UL << 47), &initrd_addr,
	                                &initrd_size);
	if (status != EFI_SUCCESS) {
		stub_err("Failed initrd from command line!\n");
		initrd_addr = initrd_size = 0;
	}

	stub_random_seed();

	status = stub_finish_fdt_and_exit(handle, &new_fdt_addr, ~0UL, (void *)fdt_addr, fdt_size,
	                                  cmdline_ptr, initrd_addr, initrd_size);
	if (status == EFI_SUCCESS)
		return new_fdt_addr;

	stub_err("Failed to update FDT and exit boot services\n");
	stub_free(initrd_size, initrd_addr);
	// Only a tree loaded from a file is ours to free.
	if (fdt_from_file)
		stub_free(fdt_size, fdt_addr);
fail_free_image:
	stub_free(reserve_size, reserve_addr);
fail_free_cmdline:
	stub_free_screen_info(si);
	stub_free(cmdline_size, (unsigned long)cmdline_ptr);
	return STUB_FAIL;
}

} // extern "C"
