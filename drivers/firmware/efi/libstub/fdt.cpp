// The device tree the kernel boots with, and the exit from the firmware's
// boot services: the tree is opened (or created) in a 2 MiB buffer, its
// memory reservations dropped (the UEFI memory map replaces them), "/chosen"
// filled with the command line, the RAM disk and the UEFI parameters; then
// boot services end, the runtime regions get their virtual addresses and the
// firmware is told about them.
#include "efistub.h"
#include <zorva/string.h>
#include <libfdt.h>

namespace {

inline efi_memory_desc_t *desc_at(void *map, unsigned long desc_size, unsigned long i)
{
	return (efi_memory_desc_t *)((u8 *)map + i * desc_size);
}

void swap_desc(void *a, void *b, unsigned long size)
{
	u8 *x = (u8 *)a, *y = (u8 *)b;
	for (unsigned long i = 0; i < size; i++) {
		u8 t = x[i];
		x[i] = y[i];
		y[i] = t;
	}
}

void sift_down(void *base, int start, int end, unsigned long size)
{
	int root = start;
	while (2 * root + 1 <= end) {
		int child = 2 * root + 1;
		if (child + 1 <= end &&
		    desc_at(base, size, child)->phys_addr < desc_at(base, size, child + 1)->phys_addr)
			child++;
		if (desc_at(base, size, root)->phys_addr >= desc_at(base, size, child)->phys_addr)
			return;
		swap_desc(desc_at(base, size, root), desc_at(base, size, child), size);
		root = child;
	}
}

// Values the exit callback writes into the placeholders.
struct exit_priv {
	efi_memory_desc_t *runtime_map;
	int *runtime_entry_count;
	void *new_fdt_addr;
};

constexpr u64 MEMORY_TYPE_ATTRS = EFI_MEMORY_RUNTIME | EFI_MEMORY_UC | EFI_MEMORY_WC |
                                  EFI_MEMORY_WT | EFI_MEMORY_WB;

int set_u64(void *fdt, int node, const char *name, u64 v)
{
	fdt64_t be = cpu_to_fdt64(v);
	return fdt_setprop(fdt, node, name, &be, sizeof(be));
}

int set_u32(void *fdt, int node, const char *name, u32 v)
{
	fdt32_t be = cpu_to_fdt32(v);
	return fdt_setprop(fdt, node, name, &be, sizeof(be));
}

// Builds the new tree in `fdt` (of `new_fdt_size` bytes).
efi_status_t update_fdt(void *orig_fdt, unsigned long orig_fdt_size, void *fdt,
                        unsigned long new_fdt_size, char *cmdline, u64 initrd_addr, u64 initrd_size)
{
	int status;
	if (orig_fdt) {
		if (fdt_check_header(orig_fdt)) {
			stub_err("Device Tree header not valid!\n");
			return EFI_LOAD_ERROR;
		}
		if (orig_fdt_size && fdt_totalsize(orig_fdt) > orig_fdt_size) {
			stub_err("Truncated device tree! foo!\n");
			return EFI_LOAD_ERROR;
		}
		status = fdt_open_into(orig_fdt, fdt, (int)new_fdt_size);
	} else {
		status = fdt_create_empty_tree(fdt, (int)new_fdt_size);
		if (!status) {
			status = set_u32(fdt, 0, "#address-cells", 2);
			if (!status)
				status = set_u32(fdt, 0, "#size-cells", 2);
		}
	}
	if (status)
		return EFI_LOAD_ERROR;

	// The kernel takes its reservations from the UEFI memory map.
	for (int n = fdt_num_mem_rsv(fdt); n > 0; n--)
		fdt_del_mem_rsv(fdt, n - 1);

	int node = fdt_subnode_offset(fdt, 0, "chosen");
	if (node < 0) {
		node = fdt_add_subnode(fdt, 0, "chosen");
		if (node < 0)
			return EFI_LOAD_ERROR;
	}
	if (cmdline && *cmdline) {
		status = fdt_setprop(fdt, node, "bootargs", cmdline, (int)strlen(cmdline) + 1);
		if (status)
			return EFI_LOAD_ERROR;
	}
	if (initrd_size) {
		status = set_u64(fdt, node, "zorva,initrd-start", initrd_addr);
		if (!status)
			status = set_u64(fdt, node, "zorva,initrd-end", initrd_addr + initrd_size);
		if (status)
			return EFI_LOAD_ERROR;
	}
	status = set_u64(fdt, node, "zorva,uefi-system-table", (u64)stub.sys_table);
	// Placeholders, written in place once the final map is known.
	if (!status)
		status = set_u64(fdt, node, "zorva,uefi-mmap-start", ~0ULL);
	if (!status)
		status = set_u32(fdt, node, "zorva,uefi-mmap-size", ~0U);
	if (!status)
		status = set_u32(fdt, node, "zorva,uefi-mmap-desc-size", ~0U);
	if (!status)
		status = set_u32(fdt, node, "zorva,uefi-mmap-desc-ver", ~0U);
	return status ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

efi_status_t update_fdt_memmap(void *fdt, u64 map, u32 size, u32 desc_size, u32 desc_ver)
{
	int node = fdt_path_offset(fdt, "/chosen");
	if (node < 0)
		return EFI_LOAD_ERROR;
	fdt64_t m = cpu_to_fdt64(map);
	fdt32_t s = cpu_to_fdt32(size), d = cpu_to_fdt32(desc_size), v = cpu_to_fdt32(desc_ver);
	if (fdt_setprop_inplace(fdt, node, "zorva,uefi-mmap-start", &m, sizeof(m)) ||
	    fdt_setprop_inplace(fdt, node, "zorva,uefi-mmap-size", &s, sizeof(s)) ||
	    fdt_setprop_inplace(fdt, node, "zorva,uefi-mmap-desc-size", &d, sizeof(d)) ||
	    fdt_setprop_inplace(fdt, node, "zorva,uefi-mmap-desc-ver", &v, sizeof(v)))
		return EFI_LOAD_ERROR;
	return EFI_SUCCESS;
}

efi_status_t exit_callback(struct stub_memmap_request *req, struct exit_priv *p)
{
	*p->runtime_entry_count =
		stub_get_virtmap(*req->map, *req->map_size, *req->desc_size, p->runtime_map);
	return update_fdt_memmap(p->new_fdt_addr, (u64)*req->map, (u32)*req->map_size,
	                         (u32)*req->desc_size, *req->desc_ver);
}

} // namespace

extern "C" {

void stub_sort_memmap(void *base, int num, unsigned long size)
{
	for (int start = num / 2 - 1; start >= 0; start--)
		sift_down(base, start, num - 1, size);
	for (int end = num - 1; end > 0; end--) {
		swap_desc(desc_at(base, size, 0), desc_at(base, size, end), size);
		sift_down(base, 0, end - 1, size);
	}
}

int stub_get_virtmap(efi_memory_desc_t *memory_map, unsigned long map_size, unsigned long desc_size,
                     efi_memory_desc_t *runtime_map)
{
	u64 efi_virt_base = EFI_RT_VIRTUAL_BASE;
	efi_memory_desc_t *prev = nullptr;
	int count = 0;
	int n = (int)(map_size / desc_size);
	stub_sort_memmap(memory_map, n, desc_size);
	for (int i = 0; i < n; i++) {
		efi_memory_desc_t *in = desc_at(memory_map, desc_size, i);
		efi_memory_desc_t *last = prev;
		prev = in;
		if (!(in->attribute & EFI_MEMORY_RUNTIME))
			continue;
		u64 paddr = in->phys_addr;
		u64 size = in->num_pages * EFI_PAGE_SIZE;
		bool adjacent = last && (last->attribute & EFI_MEMORY_RUNTIME) &&
		                last->phys_addr + last->num_pages * EFI_PAGE_SIZE == paddr &&
		                ((last->attribute ^ in->attribute) & MEMORY_TYPE_ATTRS) == 0;
		if (!adjacent) {
			// A new group starts on a 64 KiB page; 2 MiB-aligned regions of
			// at least 2 MiB keep that alignment virtually.
			paddr = paddr & ~(EFI_ALLOC_ALIGN - 1);
			size += in->phys_addr - paddr;
			if ((in->phys_addr % EFI_KIMG_ALIGN) == 0 && size >= EFI_KIMG_ALIGN)
				efi_virt_base = (efi_virt_base + EFI_KIMG_ALIGN - 1) & ~(EFI_KIMG_ALIGN - 1);
			else
				efi_virt_base = (efi_virt_base + EFI_ALLOC_ALIGN - 1) & ~(EFI_ALLOC_ALIGN - 1);
		}
		in->virt_addr = efi_virt_base + in->phys_addr - paddr;
		efi_virt_base += size;
		memcpy(desc_at(runtime_map, desc_size, count), in, desc_size);
		count++;
	}
	return count;
}

efi_status_t stub_finish_fdt_and_exit(void *handle, unsigned long *new_fdt_addr, unsigned long max_addr,
                                      void *fdt_addr, unsigned long fdt_size, char *cmdline,
                                      unsigned long initrd_addr, unsigned long initrd_size)
{
	unsigned long map_size, desc_size, buff_size, mmap_key;
	u32 desc_ver;
	efi_memory_desc_t *memory_map, *runtime_map;
	efi_status_t status;
	int runtime_entry_count = 0;
	struct stub_memmap_request map = {&runtime_map, &map_size, &desc_size,
	                                  &desc_ver,    &mmap_key, &buff_size};

	// The runtime map is as large as the whole map can become.
	status = stub_get_memory_map(&map);
	if (status != EFI_SUCCESS) {
		stub_err("Unable to retrieve UEFI memory map.\n");
		return status;
	}
	stub_info("Exiting boot services and installing virtual address map...\n");

	map.map = &memory_map;
	status = stub_high_alloc(MAX_FDT_SIZE, EFI_FDT_ALIGN, new_fdt_addr, max_addr);
	if (status != EFI_SUCCESS) {
		stub_err("Unable to allocate memory for new device tree.\n");
		goto fail;
	}

	status = update_fdt(fdt_addr, fdt_size, (void *)*new_fdt_addr, MAX_FDT_SIZE, cmdline,
	                    initrd_addr, initrd_size);
	if (status != EFI_SUCCESS) {
		stub_err("Unable to construct new device tree.\n");
		goto fail_free_new_fdt;
	}

	status = stub_get_memory_map(&map);
	if (status != EFI_SUCCESS)
		goto fail_free_new_fdt;
	{
		struct exit_priv priv = {runtime_map, &runtime_entry_count, (void *)*new_fdt_addr};
		status = exit_callback(&map, &priv);
		if (status == EFI_SUCCESS)
			status = stub.bs->exit_boot_services(handle, mmap_key);
		if (status == EFI_INVALID_PARAMETER) {
			// The map changed under us: read it again into the same buffer
			// (nothing may be allocated any more) and retry once.
			map_size = buff_size;
			status = stub.bs->get_memory_map(&map_size, memory_map, &mmap_key, &desc_size,
			                                 &desc_ver);
			if (status == EFI_SUCCESS)
				status = exit_callback(&map, &priv);
			if (status == EFI_SUCCESS)
				status = stub.bs->exit_boot_services(handle, mmap_key);
		}
		if (status != EFI_SUCCESS) {
			// The exit did not happen: boot services still serve the frees.
			stub_err("Exit boot services failed.\n");
			stub.bs->free_pool(memory_map);
			goto fail_free_new_fdt;
		}
	}

	// Boot services are gone; only runtime services remain.
	{
		auto *rt = (efi_runtime_services_t *)stub.sys_table->runtime;
		status = rt->set_virtual_address_map(runtime_entry_count * desc_size, desc_size, desc_ver,
		                                     runtime_map);
		if (status != EFI_SUCCESS) {
			// No virtual map is in place: tell the kernel by zero addresses.
			for (unsigned long l = 0; l < map_size / desc_size; l++) {
				efi_memory_desc_t *p = desc_at(memory_map, desc_size, l);
				if (p->attribute & EFI_MEMORY_RUNTIME)
					p->virt_addr = 0;
			}
		}
	}
	return EFI_SUCCESS;

fail_free_new_fdt:
	stub_free(MAX_FDT_SIZE, *new_fdt_addr);
fail:
	stub.bs->free_pool(runtime_map);
	return EFI_LOAD_ERROR;
}

} // extern "C"
