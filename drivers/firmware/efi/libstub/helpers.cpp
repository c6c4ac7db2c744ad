// The boot stub's helpers: console messages, the firmware memory map, the
// page allocators the stub places things with, the command line converted
// from the loaded image's UTF-16 options, and the stub's own options.
#include "efistub.h"
#include <zorva/string.h>

struct stub_ctx stub;

namespace {

inline unsigned long round_up_to(unsigned long x, unsigned long a) { return (x + a - 1) & ~(a - 1); }
inline unsigned long round_down_to(unsigned long x, unsigned long a) { return x & ~(a - 1); }

inline efi_memory_desc_t *desc_at(efi_memory_desc_t *map, unsigned long desc_size, unsigned long i)
{
	return (efi_memory_desc_t *)((u8 *)map + i * desc_size);
}

} // namespace

extern "C" {

// Writes through the console-output protocol in chunks of UTF-16 text.
void stub_puts(const char *str)
{
	auto *out = (struct efi_simple_text_output_protocol *)stub.sys_table->con_out;
	if (!out)
		return;
	efi_char16_t buf[64];
	size_t n = 0;
	for (const char *s = str; *s; s++) {
		if (*s == '\n')
			buf[n++] = '\r';
		buf[n++] = (u8)*s;
		if (n >= ARRAY_SIZE(buf) - 3) {
			buf[n] = 0;
			out->output_string(out, buf);
			n = 0;
		}
	}
	if (n) {
		buf[n] = 0;
		out->output_string(out, buf);
	}
}

void stub_info(const char *str)
{
	if (stub.quiet)
		return;
	stub_puts("EFI stub: ");
	stub_puts(str);
}

void stub_err(const char *str)
{
	stub_puts("EFI stub: ERROR: ");
	stub_puts(str);
}

// Reads the map into a pool buffer, growing it until the firmware accepts it
// with EFI_MMAP_NR_SLACK_SLOTS descriptors to spare (allocations made while
// exiting may add entries).
efi_status_t stub_get_memory_map(struct stub_memmap_request *req)
{
	unsigned long key, size = EFI_DESC_BYTES * 32;
	u32 desc_ver;
	efi_memory_desc_t *m;
	efi_status_t status;
	for (;;) {
		*req->map_size = size;
		status = stub.bs->allocate_pool(EFI_LOADER_DATA, *req->map_size, (void **)&m);
		if (status != EFI_SUCCESS)
			return status;
		*req->desc_size = 0;
		key = 0;
		status = stub.bs->get_memory_map(req->map_size, m, &key, req->desc_size, &desc_ver);
		if (status == EFI_BUFFER_TOO_SMALL ||
		    (status == EFI_SUCCESS &&
		     size - *req->map_size < *req->desc_size * EFI_MMAP_NR_SLACK_SLOTS)) {
			stub.bs->free_pool(m);
			// Grow past what the firmware asked for by 8 descriptors.
			unsigned long want = *req->map_size > size ? *req->map_size : size;
			size = want + EFI_DESC_BYTES * EFI_MMAP_NR_SLACK_SLOTS;
			continue;
		}
		break;
	}
	if (status != EFI_SUCCESS) {
		stub.bs->free_pool(m);
		return status;
	}
	if (req->key_ptr)
		*req->key_ptr = key;
	if (req->desc_ver)
		*req->desc_ver = desc_ver;
	if (req->buff_size)
		*req->buff_size = size;
	*req->map = m;
	return EFI_SUCCESS;
}

// The lowest start among write-back descriptors.
efi_status_t stub_get_dram_base(unsigned long *base)
{
	efi_memory_desc_t *map;
	unsigned long map_size, desc_size, buff_size;
	struct stub_memmap_request req = {&map, &map_size, &desc_size, nullptr, nullptr, &buff_size};
	efi_status_t status = stub_get_memory_map(&req);
	if (status != EFI_SUCCESS)
		return status;
	*base = ~0UL;
	for (unsigned long i = 0; i < map_size / desc_size; i++) {
		efi_memory_desc_t *md = desc_at(map, desc_size, i);
		if ((md->attribute & EFI_MEMORY_WB) && md->phys_addr < *base)
			*base = md->phys_addr;
	}
	stub.bs->free_pool(map);
	return EFI_SUCCESS;
}

// The highest `align`-aligned place of `size` bytes in conventional memory
// ending at or below `max`; retried below a candidate the firmware refuses.
efi_status_t stub_high_alloc(unsigned long size, unsigned long align, unsigned long *addr,
                             unsigned long max)
{
	if (align < EFI_ALLOC_ALIGN)
		align = EFI_ALLOC_ALIGN;
	size = round_up_to(size, EFI_ALLOC_ALIGN);
	efi_memory_desc_t *map;
	unsigned long map_size, desc_size;
	struct stub_memmap_request req = {&map, &map_size, &desc_size, nullptr, nullptr, nullptr};
	efi_status_t status = stub_get_memory_map(&req);
	if (status != EFI_SUCCESS)
		return status;
	for (;;) {
		unsigned long best = 0;
		for (unsigned long i = 0; i < map_size / desc_size; i++) {
			efi_memory_desc_t *md = desc_at(map, desc_size, i);
			if (md->type != EFI_CONVENTIONAL_MEMORY)
				continue;
			unsigned long start = md->phys_addr;
			unsigned long end = start + md->num_pages * EFI_PAGE_SIZE;
			if (end > max)
				end = max;
			if (end < size || end - size < start)
				continue;
			unsigned long cand = round_down_to(end - size, align);
			if (cand < start || cand == 0)
				continue;
			if (cand > best)
				best = cand;
		}
		if (!best) {
			status = EFI_NOT_FOUND;
			break;
		}
		efi_physical_addr_t a = best;
		status = stub.bs->allocate_pages(EFI_ALLOCATE_ADDRESS, EFI_LOADER_DATA,
		                                 size / EFI_PAGE_SIZE, &a);
		if (status == EFI_SUCCESS) {
			*addr = a;
			break;
		}
		max = best;
	}
	stub.bs->free_pool(map);
	return status;
}

// The first conventional region, in map order, that holds `size` bytes at
// `align` alignment.
efi_status_t stub_low_alloc(unsigned long size, unsigned long align, unsigned long *addr)
{
	if (align < EFI_ALLOC_ALIGN)
		align = EFI_ALLOC_ALIGN;
	size = round_up_to(size, EFI_ALLOC_ALIGN);
	efi_memory_desc_t *map;
	unsigned long map_size, desc_size;
	struct stub_memmap_request req = {&map, &map_size, &desc_size, nullptr, nullptr, nullptr};
	efi_status_t status = stub_get_memory_map(&req);
	if (status != EFI_SUCCESS)
		return status;
	status = EFI_NOT_FOUND;
	for (unsigned long i = 0; i < map_size / desc_size; i++) {
		efi_memory_desc_t *md = desc_at(map, desc_size, i);
		if (md->type != EFI_CONVENTIONAL_MEMORY)
			continue;
		unsigned long start = md->phys_addr;
		unsigned long end = start + md->num_pages * EFI_PAGE_SIZE;
		// Address 0 is never handed out: it reads as "no allocation".
		if (start == 0)
			start = 8;
		start = round_up_to(start, align);
		if (start + size > end || start + size < start)
			continue;
		efi_physical_addr_t a = start;
		if (stub.bs->allocate_pages(EFI_ALLOCATE_ADDRESS, EFI_LOADER_DATA, size / EFI_PAGE_SIZE,
		                            &a) == EFI_SUCCESS) {
			*addr = a;
			status = EFI_SUCCESS;
			break;
		}
	}
	stub.bs->free_pool(map);
	return status;
}

void stub_free(unsigned long size, unsigned long addr)
{
	if (!size)
		return;
	stub.bs->free_pages(addr, round_up_to(size, EFI_ALLOC_ALIGN) / EFI_PAGE_SIZE);
}

// The loaded image's options as UTF-8: up to the first NUL or newline or the
// options' size; surrogate pairs become 4-byte sequences, a lone surrogate
// U+FFFD.
char *stub_convert_cmdline(struct efi_loaded_image *image, int *cmd_line_len)
{
	const u16 *s = (const u16 *)image->load_options;
	unsigned long n = s ? image->load_options_size / 2 : 0;
	unsigned long chars = 0, bytes = 0;
	for (; chars < n && s[chars] && s[chars] != '\n'; chars++) {
		u16 c = s[chars];
		bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
	}
	unsigned long addr;
	if (stub_high_alloc(bytes + 1, 0, &addr, ~0UL) != EFI_SUCCESS)
		return nullptr;
	u8 *d = (u8 *)addr;
	for (unsigned long i = 0; i < chars; i++) {
		u32 c = s[i];
		if (c >= 0xd800 && c <= 0xdfff) {
			// A high surrogate followed by a low one joins into one point.
			if (c < 0xdc00 && i + 1 < chars && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
				c = 0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00);
				i++;
			} else {
				c = 0xfffd;
			}
		}
		if (c < 0x80) {
			*d++ = (u8)c;
		} else if (c < 0x800) {
			*d++ = (u8)(0xc0 | (c >> 6));
			*d++ = (u8)(0x80 | (c & 0x3f));
		} else if (c < 0x10000) {
			*d++ = (u8)(0xe0 | (c >> 12));
			*d++ = (u8)(0x80 | ((c >> 6) & 0x3f));
			*d++ = (u8)(0x80 | (c & 0x3f));
		} else {
			*d++ = (u8)(0xf0 | (c >> 18));
			*d++ = (u8)(0x80 | ((c >> 12) & 0x3f));
			*d++ = (u8)(0x80 | ((c >> 6) & 0x3f));
			*d++ = (u8)(0x80 | (c & 0x3f));
		}
	}
	*d = 0;
	*cmd_line_len = (int)(d - (u8 *)addr) + 1;
	return (char *)addr;
}

// "nokaslr", "quiet" and "efi=...nochunk..." anywhere on the line.
void stub_parse_options(const char *cmdline)
{
	if (strstr(cmdline, "nokaslr"))
		stub.nokaslr = true;
	if (strstr(cmdline, "quiet"))
		stub.quiet = true;
	const char *p = strstr(cmdline, "efi=");
	if (!p)
		return;
	p += 4;
	while (*p && *p != ' ') {
		if (!strncmp(p, "nochunk", 7))
			stub.nochunk = true;
		while (*p && *p != ' ' && *p != ',')
			p++;
		if (*p == ',')
			p++;
	}
}

} // extern "C"
