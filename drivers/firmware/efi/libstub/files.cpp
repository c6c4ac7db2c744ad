// Loading the files named by a command-line option ("initrd=", "dtb=") from
// the volume the image was loaded from: every occurrence of the option names
// one file, and all of them are read back to back into one block.
#include "efistub.h"
#include <zorva/string.h>

namespace {

// Chunk size of reads: the firmware's file drivers misbehave on very large
// reads on some machines; "efi=nochunk" lifts the limit.
constexpr unsigned long READ_CHUNK = 1UL << 20;

int count_option(const char *cmdline, const char *option)
{
	int n = 0;
	size_t len = strlen(option);
	for (const char *p = strstr(cmdline, option); p; p = strstr(p + len, option))
		n++;
	return n;
}

efi_status_t open_volume(struct efi_loaded_image *image, struct efi_file_protocol **root)
{
	efi_guid_t fs_guid = EFI_FILE_SYSTEM_GUID;
	struct efi_simple_file_system_protocol *io;
	efi_status_t status = stub.bs->handle_protocol(image->device_handle, &fs_guid, (void **)&io);
	if (status != EFI_SUCCESS) {
		stub_err("Failed to handle fs_proto\n");
		return status;
	}
	status = io->open_volume(io, root);
	if (status != EFI_SUCCESS)
		stub_err("Failed to open volume\n");
	return status;
}

efi_status_t open_file(struct efi_file_protocol *root, efi_char16_t *name, struct stub_file *f)
{
	struct efi_file_protocol *h;
	efi_status_t status = root->open(root, &h, name, EFI_FILE_MODE_READ, 0);
	if (status != EFI_SUCCESS) {
		stub_err("Failed to open file: ");
		char narrow[STUB_MAX_FILENAME + 2];
		int i = 0;
		for (; name[i] && i < STUB_MAX_FILENAME; i++)
			narrow[i] = (char)name[i];
		narrow[i++] = '\n';
		narrow[i] = 0;
		stub_puts(narrow);
		return status;
	}
	f->handle = h;
	efi_guid_t info_guid = EFI_FILE_INFO_ID;
	unsigned long info_size = 0;
	status = h->get_info(h, &info_guid, &info_size, nullptr);
	if (status != EFI_BUFFER_TOO_SMALL) {
		stub_err("Failed to get file info size\n");
		h->close(h);
		return status;
	}
	struct efi_file_info *info;
	status = stub.bs->allocate_pool(EFI_LOADER_DATA, info_size, (void **)&info);
	if (status != EFI_SUCCESS) {
		stub_err("Failed to alloc mem for file info\n");
		h->close(h);
		return status;
	}
	status = h->get_info(h, &info_guid, &info_size, info);
	if (status == EFI_SUCCESS)
		f->size = info->file_size;
	else
		stub_err("Failed to get initrd info\n");
	stub.bs->free_pool(info);
	if (status != EFI_SUCCESS)
		h->close(h);
	return status;
}

} // namespace

extern "C" efi_status_t stub_load_option_files(struct efi_loaded_image *image, const char *cmdline,
                                               const char *option, unsigned long max_addr,
                                               unsigned long *load_addr, unsigned long *load_size)
{
	*load_addr = 0;
	*load_size = 0;
	int nr = count_option(cmdline, option);
	if (!nr)
		return EFI_SUCCESS;

	struct stub_file *files;
	efi_status_t status =
		stub.bs->allocate_pool(EFI_LOADER_DATA, nr * sizeof(*files), (void **)&files);
	if (status != EFI_SUCCESS) {
		stub_err("Failed to alloc mem for file handle list\n");
		return status;
	}
	memset(files, 0, nr * sizeof(*files));

	struct efi_file_protocol *root = nullptr;
	int opened = 0;
	u64 total = 0;
	size_t optlen = strlen(option);
	const char *p = cmdline;
	for (int i = 0; i < nr; i++) {
		p = strstr(p, option) + optlen;
		while (*p == '/' || *p == '\\')
			p++;
		efi_char16_t name[STUB_MAX_FILENAME];
		int len = 0;
		for (; *p && *p != ' ' && *p != '\n'; p++) {
			if (len < STUB_MAX_FILENAME - 1)
				name[len++] = *p == '/' ? '\\' : (u8)*p;
		}
		name[len] = 0;
		if (!root) {
			status = open_volume(image, &root);
			if (status != EFI_SUCCESS)
				goto close_handles;
		}
		status = open_file(root, name, &files[i]);
		if (status != EFI_SUCCESS)
			goto close_handles;
		opened++;
		total += files[i].size;
	}

	if (total) {
		unsigned long addr;
		status = stub_high_alloc(total, 0x1000, &addr, max_addr);
		if (status != EFI_SUCCESS) {
			stub_err("Failed to alloc highmem for files\n");
			goto close_handles;
		}
		if (addr > max_addr) {
			stub_err("We've run out of free low memory\n");
			status = EFI_INVALID_PARAMETER;
			stub_free(total, addr);
			goto close_handles;
		}
		u8 *dst = (u8 *)addr;
		for (int i = 0; i < nr; i++) {
			u64 left = files[i].size;
			while (left) {
				unsigned long chunk = left;
				if (!stub.nochunk && chunk > READ_CHUNK)
					chunk = READ_CHUNK;
				status = files[i].handle->read(files[i].handle, &chunk, dst);
				if (status != EFI_SUCCESS || !chunk) {
					stub_err("Failed to read file\n");
					if (status == EFI_SUCCESS)
						status = EFI_DEVICE_ERROR;
					stub_free(total, addr);
					goto close_handles;
				}
				dst += chunk;
				left -= chunk;
			}
		}
		*load_addr = addr;
		*load_size = total;
	}
	status = EFI_SUCCESS;

close_handles:
	for (int i = 0; i < opened; i++)
		files[i].handle->close(files[i].handle);
	if (root)
		root->close(root);
	stub.bs->free_pool(files);
	return status;
}
