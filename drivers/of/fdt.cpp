// The flattened device tree at boot: verification of the blob the boot
// loader handed over, the early scans that read it in place before any
// allocator exists (/chosen, the root's cell counts, the memory nodes), the
// early console from the stdout path, and accessors that address a node by
// its offset in the blob. The blob is read through libfdt.
#define pr_fmt(fmt) "OF: fdt: " fmt

#include <zorva/of_fdt.h>
#include <zorva/earlycon.h>
#include <zorva/start.h>
#include <zorva/config.h>
#include <zorva/memblock.h>
#include <zorva/crc32.h>
#include <zorva/init.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/pending.h>
#include <asm/memory.h>
#include <libfdt.h>

extern "C" {
void *dt_boot_blob;
u32 dt_boot_blob_crc;
int dt_root_addr_cells = 1;
int dt_root_size_cells = 1;
}

namespace {

// The command line when the boot loader gives none.
const char kDefaultCommandLine[] = "console=ttyAMA0";

u32 header_word(const void *blob, unsigned offset)
{
	return fdt32_ld((const fdt32_t *)((const char *)blob + offset));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// `s` (n bytes, not terminated) equals `t` ignoring case.
bool equal_nocase(const char *s, size_t n, const char *t)
{
	for (size_t i = 0; i < n; i++, t++)
		if (!*t || lower(s[i]) != lower(*t))
			return false;
	return !*t;
}

// The property holds exactly the text `s`.
bool prop_is(const void *p, int len, const char *s)
{
	size_t n = strlen(s) + 1;
	return p && len == (int)n && !memcmp(p, s, n);
}

bool read_cell_prop(int node, const char *name, u32 *value)
{
	int len;
	const void *p = of_fdt_get_early_prop(node, name, &len);
	if (!p || len < 4)
		return false;
	*value = fdt32_ld((const fdt32_t *)p);
	return true;
}

// The initial RAM disk bounds; each property is read with its own length,
// so one- and two-cell forms may be mixed.
void early_init_dt_check_for_initrd(int node)
{
	int len;
	pr_debug("Looking for initrd properties... ");
	const __be32 *p = (const __be32 *)of_fdt_get_early_prop(node, "zorva,initrd-start", &len);
	if (!p)
		return;
	u64 start = of_fdt_read_cells(len / 4, &p);
	p = (const __be32 *)of_fdt_get_early_prop(node, "zorva,initrd-end", &len);
	if (!p)
		return;
	u64 end = of_fdt_read_cells(len / 4, &p);
	// Physical addresses: the architecture's memory set-up converts them.
	initrd_start = start;
	initrd_end = end;
	pr_debug("initrd_start=0x%llx  initrd_end=0x%llx\n", start, end);
}

} // namespace

extern "C" {

// ---- Verification and the boot sequence ----

bool __init of_fdt_verify_early(void *blob)
{
	if (!blob || fdt_check_header(blob))
		return false;
	dt_boot_blob = blob;
	dt_boot_blob_crc = crc32_be(0xffffffff, blob, header_word(blob, 4));
	return true;
}

void __init of_fdt_scan_boot_nodes(void)
{
	of_fdt_scan_early(early_init_dt_scan_chosen, cmdline_raw);
	of_fdt_scan_early(early_init_dt_scan_root, nullptr);
	of_fdt_scan_early(early_init_dt_scan_memory, nullptr);
}

bool __init of_fdt_boot_scan(void *blob)
{
	if (!of_fdt_verify_early(blob))
		return false;
	of_fdt_scan_boot_nodes();
	return true;
}

__init const char *of_fdt_machine_name(void)
{
	if (!dt_boot_blob)
		return nullptr;
	const char *name = (const char *)fdt_getprop(dt_boot_blob, 0, "model", nullptr);
	if (!name)
		name = (const char *)fdt_getprop(dt_boot_blob, 0, "compatible", nullptr);
	return name;
}

void __init of_fdt_reserve_memory(void)
{
	TALVEK_PENDING();
}

void __init of_fdt_unflatten_boot_tree(void)
{
	TALVEK_PENDING();
}

static int __init of_fdt_raw_init(void)
{
	TALVEK_PENDING();
	return 0;
}
late_initcall(of_fdt_raw_init);

// ---- The boot walks ----

int __init early_init_dt_scan_chosen(int node, const char *uname, int depth, void *data)
{
	char *cmdline = (char *)data;

	pr_debug("search \"chosen\", depth: %d, uname: %s\n", depth, uname);
	if (depth != 1 || !cmdline || (strcmp(uname, "chosen") && strcmp(uname, "chosen@0")))
		return 0;

	early_init_dt_check_for_initrd(node);

	int len;
	const char *args = (const char *)of_fdt_get_early_prop(node, "bootargs", &len);
	if (args && len > 0) {
		// At most the property and the buffer allow, terminator included;
		// the copy never reads past the property.
		size_t limit = min((size_t)len, (size_t)COMMAND_LINE_SIZE);
		size_t n = strnlen(args, limit - 1);
		memcpy(cmdline, args, n);
		cmdline[n] = 0;
	}
	if (!cmdline[0])
		strlcpy(cmdline, kDefaultCommandLine, COMMAND_LINE_SIZE);
	pr_debug("Command line is: %s\n", cmdline);
	return 1;
}

int __init early_init_dt_scan_root(int node, const char *uname, int depth, void *data)
{
	if (depth != 0)
		return 0;
	u32 cells;
	dt_root_size_cells = 1;
	dt_root_addr_cells = 1;
	if (read_cell_prop(node, "#size-cells", &cells))
		dt_root_size_cells = (int)cells;
	pr_debug("dt_root_size_cells = %x\n", dt_root_size_cells);
	if (read_cell_prop(node, "#address-cells", &cells))
		dt_root_addr_cells = (int)cells;
	pr_debug("dt_root_addr_cells = %x\n", dt_root_addr_cells);
	return 1;
}

int __init early_init_dt_scan_memory(int node, const char *uname, int depth, void *data)
{
	int len;
	const void *type = of_fdt_get_early_prop(node, "device_type", &len);
	if (!prop_is(type, len, "memory"))
		return 0;

	const __be32 *reg = (const __be32 *)of_fdt_get_early_prop(node, "zorva,usable-memory", &len);
	if (!reg)
		reg = (const __be32 *)of_fdt_get_early_prop(node, "reg", &len);
	if (!reg)
		return 0;
	const __be32 *end = reg + len / 4;
	bool hotpluggable = of_fdt_get_early_prop(node, "hotpluggable", nullptr) != nullptr;

	pr_debug("memory scan node %s, reg size %d,\n", uname, len);
	// Entries without any cells would never end the walk.
	int cells = dt_root_addr_cells + dt_root_size_cells;
	if (cells <= 0)
		return 0;
	while (end - reg >= cells) {
		u64 base = of_fdt_read_cells(dt_root_addr_cells, &reg);
		u64 size = of_fdt_read_cells(dt_root_size_cells, &reg);
		if (!size)
			continue;
		pr_debug(" - %llx ,  %llx\n", base, size);
		of_fdt_add_memory_block(base, size);
		if (hotpluggable && memblock_flag_hotplug(base, size))
			pr_warn("failed to mark hotplug range 0x%llx - 0x%llx\n", base, base + size);
	}
	return 0;
}

// Boot memory is handed out in whole pages: a block is trimmed to the pages
// it covers entirely.
void __init of_fdt_add_memory_block(u64 base, u64 size)
{
	const u64 mask = PAGE_SIZE - 1;
	if (base & mask) {
		u64 gap = PAGE_SIZE - (base & mask);
		if (size < gap) {
			pr_warn("Ignoring memory block 0x%llx - 0x%llx\n", base, base + size);
			return;
		}
		base += gap;
		size -= gap;
	}
	size &= ~mask;
	memblock_add(base, size);
}

// ---- The early console from "stdout-path" ----

int __init of_fdt_setup_earlycon(void)
{
	const void *blob = dt_boot_blob;
	if (!blob)
		return -ENOENT;
	int chosen = fdt_path_offset(blob, "/chosen");
	if (chosen < 0)
		chosen = fdt_path_offset(blob, "/chosen@0");
	if (chosen < 0)
		return -ENOENT;

	int len;
	const char *p = (const char *)fdt_getprop(blob, chosen, "stdout-path", &len);
	if (!p)
		p = (const char *)fdt_getprop(blob, chosen, "zorva,stdout-path", &len);
	if (!p || len <= 0)
		return -ENOENT;

	// "<path or alias>[:<options>]"
	size_t text_len = strnlen(p, len);
	const char *colon = (const char *)memchr(p, ':', text_len);
	size_t path_len = colon ? (size_t)(colon - p) : text_len;
	char options[64];
	if (colon) {
		size_t n = min(text_len - path_len - 1, sizeof(options) - 1);
		memcpy(options, colon + 1, n);
		options[n] = 0;
	}

	int node = fdt_path_offset_namelen(blob, p, (int)path_len);
	if (node < 0) {
		pr_warn("earlycon: stdout-path %.*s not found\n", (int)path_len, p);
		return 0;
	}
	for (size_t i = 0; i < early_console_table_size; i++) {
		const struct earlycon_entry *entry = &early_console_table[i];
		if (!entry->compatible[0])
			continue;
		if (!of_fdt_compatible_index(blob, node, entry->compatible))
			continue;
		earlycon_from_devicetree(entry, node, colon ? options : nullptr);
		return 0;
	}
	return -ENODEV;
}

// ---- Early accessors over the boot blob ----

int of_fdt_scan_early(of_fdt_scan_fn fn, void *data)
{
	const void *blob = dt_boot_blob;
	if (!blob)
		return 0;
	int depth = -1;
	for (int node = fdt_next_node(blob, -1, &depth); node >= 0 && depth >= 0;
	     node = fdt_next_node(blob, node, &depth)) {
		const char *name = fdt_get_name(blob, node, nullptr);
		if (!name)
			break;
		// Old blobs store full paths as node names.
		if (*name == '/')
			name = strrchr(name, '/') + 1;
		int rc = fn(node, name, depth, data);
		if (rc)
			return rc;
	}
	return 0;
}

int of_fdt_scan_subnodes(int parent, of_fdt_subnode_fn fn, void *data)
{
	const void *blob = dt_boot_blob;
	if (!blob)
		return 0;
	int node;
	fdt_for_each_subnode(node, blob, parent) {
		const char *name = fdt_get_name(blob, node, nullptr);
		if (!name)
			break;
		int rc = fn(node, name, data);
		if (rc)
			return rc;
	}
	return 0;
}

const void *of_fdt_get_early_prop(int node, const char *name, int *size)
{
	if (!dt_boot_blob)
		return nullptr;
	return fdt_getprop(dt_boot_blob, node, name, size);
}

int of_fdt_root_offset(void)
{
	return 0;
}

u32 of_fdt_blob_size(void)
{
	return dt_boot_blob ? header_word(dt_boot_blob, 4) : 0;
}

u32 of_fdt_node_phandle(int node)
{
	return dt_boot_blob ? fdt_get_phandle(dt_boot_blob, node) : 0;
}

int of_fdt_subnode_by_name(int node, const char *name)
{
	return dt_boot_blob ? fdt_subnode_offset(dt_boot_blob, node, name) : -FDT_ERR_NOTFOUND;
}

// Each cell shifts the previous ones up by 32 bits: only the last two count.
u64 of_fdt_read_cells(int count, const __be32 **cellp)
{
	const __be32 *p = *cellp;
	u64 value = 0;
	for (int i = 0; i < count; i++)
		value = (value << 32) | fdt32_ld((const fdt32_t *)p++);
	*cellp = p;
	return value;
}

int of_fdt_node_is_compatible(int node, const char *compat)
{
	return dt_boot_blob ? of_fdt_compatible_index(dt_boot_blob, node, compat) : 0;
}

int of_fdt_node_match(int node, const char *const *list)
{
	return dt_boot_blob ? of_fdt_match_list(dt_boot_blob, node, list) : 0;
}

__init const void *of_fdt_match_machine(const void *default_match,
                                        const void *(*next)(const char *const **compat))
{
	const void *blob = dt_boot_blob;
	if (!blob)
		return nullptr;
	const void *data, *best = nullptr;
	const char *const *compat;
	int best_score = 0;
	while ((data = next(&compat))) {
		int score = of_fdt_match_list(blob, 0, compat);
		if (score > 0 && (!best_score || score < best_score)) {
			best = data;
			best_score = score;
		}
	}
	if (!best) {
		if (!default_match) {
			pr_err("\n unrecognized device tree list:\n[ ");
			int len;
			const char *p = (const char *)fdt_getprop(blob, 0, "compatible", &len);
			while (p && len > 0) {
				size_t n = strnlen(p, len);
				pr_cont("'%.*s' ", (int)n, p);
				p += n + 1;
				len -= (int)n + 1;
			}
			pr_cont("]\n\n");
			return nullptr;
		}
		best = default_match;
	}
	pr_info("Machine model: %s\n", of_fdt_machine_name());
	return best;
}

// ---- Matching on any blob ----

// 1 + the position of the first "compatible" string equal to `compat`
// (ignoring case), 0 when none is: lower is a better match.
int of_fdt_compatible_index(const void *blob, int node, const char *compat)
{
	int len;
	const char *p = (const char *)fdt_getprop(blob, node, "compatible", &len);
	for (int index = 1; p && len > 0; index++) {
		size_t n = strnlen(p, len);
		if (equal_nocase(p, n, compat))
			return index;
		p += n + 1;
		len -= (int)n + 1;
	}
	return 0;
}

int of_fdt_match_list(const void *blob, int node, const char *const *list)
{
	int best = 0;
	for (; list && *list; list++) {
		int score = of_fdt_compatible_index(blob, node, *list);
		if (score > 0 && (!best || score < best))
			best = score;
	}
	return best;
}

bool of_fdt_node_big_endian(const void *blob, int node)
{
	return fdt_getprop(blob, node, "big-endian", nullptr) != nullptr;
}

}
