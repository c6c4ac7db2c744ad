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
#include <zorva/of_reserved_mem.h>
#include <zorva/sysfs.h>
#include <zorva/kobject.h>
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
	if (of_fdt_read_early_cell(node, "#size-cells", &cells))
		dt_root_size_cells = (int)cells;
	pr_debug("dt_root_size_cells = %x\n", dt_root_size_cells);
	if (of_fdt_read_early_cell(node, "#address-cells", &cells))
		dt_root_addr_cells = (int)cells;
	pr_debug("dt_root_addr_cells = %x\n", dt_root_addr_cells);
	return 1;
}

// ---- Reserved memory ----

namespace {

// Whether the walk has met /reserved-memory.
bool reserved_mem_found;

bool cell_prop_equals(int node, const char *name, int value)
{
	u32 cells;
	return of_fdt_read_early_cell(node, name, &cells) && cells == (u32)value;
}

// /reserved-memory must use the root's cell counts and map 1:1 ("ranges").
bool reserved_mem_root_ok(int node)
{
	return cell_prop_equals(node, "#size-cells", dt_root_size_cells) &&
	       cell_prop_equals(node, "#address-cells", dt_root_addr_cells) &&
	       of_fdt_get_early_prop(node, "ranges", nullptr);
}

bool status_ok(int node)
{
	int len;
	const char *status = (const char *)of_fdt_get_early_prop(node, "status", &len);
	if (!status)
		return true;
	return prop_is(status, len, "okay") || prop_is(status, len, "ok");
}

// Reserves (or, with "no-map", removes) every range of a region's "reg";
// -ENOENT when it has none.
int reserve_region_regs(int node, const char *uname)
{
	int len;
	const __be32 *prop = (const __be32 *)of_fdt_get_early_prop(node, "reg", &len);
	if (!prop)
		return -ENOENT;
	const int entry = (dt_root_addr_cells + dt_root_size_cells) * 4;
	// Entries of no cells cannot describe a range.
	if (entry <= 0 || (len && len % entry)) {
		pr_err("Reserved memory: invalid reg property in '%s', skipping node.\n", uname);
		return -EINVAL;
	}
	bool nomap = of_fdt_get_early_prop(node, "no-map", nullptr) != nullptr;
	for (bool first = true; len >= entry; len -= entry, first = false) {
		phys_addr_t base = of_fdt_read_cells(dt_root_addr_cells, &prop);
		phys_addr_t size = of_fdt_read_cells(dt_root_size_cells, &prop);
		if (size && of_fdt_reserve_region(base, size, nomap) == 0)
			pr_debug("Reserved memory: reserved region for node '%s': base %pa, size %ld MiB\n",
			         uname, &base, (long)(size >> 20));
		else
			pr_info("Reserved memory: failed to reserve memory for node '%s': base %pa, size %ld MiB\n",
			        uname, &base, (long)(size >> 20));
		if (first)
			rmem_save_node((unsigned long)node, uname, base, size);
	}
	return 0;
}

} // namespace

int __init __reserved_mem_reserve_reg(int node, const char *uname, int depth, void *data)
{
	if (!reserved_mem_found) {
		if (depth != 1 || strcmp(uname, "reserved-memory"))
			return 0;
		if (!reserved_mem_root_ok(node)) {
			pr_err("Reserved memory: unsupported node format, ignoring\n");
			return 1;
		}
		reserved_mem_found = true;
		return 0;
	}
	// The /reserved-memory subtree is over.
	if (depth < 2)
		return 1;
	if (!status_ok(node))
		return 0;
	if (reserve_region_regs(node, uname) == -ENOENT &&
	    of_fdt_get_early_prop(node, "size", nullptr))
		rmem_save_node((unsigned long)node, uname, 0, 0);
	return 0;
}

int __init of_fdt_reserve_region(phys_addr_t base, phys_addr_t size, bool nomap)
{
	return nomap ? memblock_remove_region(base, size) : memblock_reserve(base, size);
}

void __init of_fdt_reserve_memory(void)
{
	const void *blob = dt_boot_blob;
	if (!blob)
		return;
	// The header's reservation block, up to its terminating entry.
	for (int i = 0;; i++) {
		uint64_t base, size;
		if (fdt_get_mem_rsv(blob, i, &base, &size) || !size)
			break;
		of_fdt_reserve_region(base, size, false);
	}
	reserved_mem_found = false;
	of_fdt_scan_early(__reserved_mem_reserve_reg, nullptr);
	rmem_boot_setup();
}

void __init of_fdt_reserve_self(void)
{
	if (dt_boot_blob)
		memblock_reserve(__pa(dt_boot_blob), of_fdt_blob_size());
}

// Keeps the first `limit` entries of /memory's "reg" (cell counts from the
// root, 1 each when it has none).
void __init of_fdt_limit_memory(int limit)
{
	void *blob = dt_boot_blob;
	if (!blob)
		return;
	int memory = fdt_path_offset(blob, "/memory");
	if (memory < 0)
		return;
	u32 na = 1, ns = 1;
	of_fdt_read_early_cell(0, "#address-cells", &na);
	of_fdt_read_early_cell(0, "#size-cells", &ns);
	int len;
	if (!fdt_getprop(blob, memory, "reg", &len))
		return;
	u64 keep = (u64)limit * 4 * ((u64)na + ns);
	if (limit < 0 || (u64)len <= keep)
		return;
	pr_debug("Limiting number of entries to %d\n", limit);
	// Shrinking keeps the start of the value where it is.
	void *value;
	fdt_setprop_placeholder(blob, memory, "reg", (int)keep, &value);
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
		size_t len = text_len - path_len - 1;
		size_t n = min(len, sizeof(options) - 1);
		memcpy(options, colon + 1, n);
		options[n] = 0;
		if (n < len)
			pr_warn("earlycon: stdout-path options longer than %zu characters, cut to \"%s\"\n",
			        n, options);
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

bool of_fdt_read_early_cell(int node, const char *name, u32 *value)
{
	int len;
	const void *p = of_fdt_get_early_prop(node, name, &len);
	if (!p || len < 4)
		return false;
	*value = fdt32_ld((const fdt32_t *)p);
	return true;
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

// ---- /sys/firmware/fdt ----

ssize_t of_fdt_raw_read(struct file *file, struct kobject *kobj, struct bin_attribute *attr,
                        char *buf, off_t off, size_t count)
{
	size_t size = of_fdt_blob_size();
	if (off < 0 || (size_t)off >= size)
		return 0;
	count = min(count, size - (size_t)off);
	memcpy(buf, (const char *)dt_boot_blob + off, count);
	return (ssize_t)count;
}

static struct bin_attribute of_fdt_raw_attr = {
	.attr = {.name = "fdt", .mode = 0400},
	.read = of_fdt_raw_read,
};

// The blob as the boot loader handed it over, unless something wrote over it
// since it was verified.
int __init of_fdt_raw_init(void)
{
	if (!dt_boot_blob)
		return 0;
	if (crc32_be(0xffffffff, dt_boot_blob, of_fdt_blob_size()) != dt_boot_blob_crc) {
		pr_warn("not creating '/sys/firmware/fdt': CRC check failed\n");
		return 0;
	}
	of_fdt_raw_attr.size = of_fdt_blob_size();
	return sysfs_create_bin_file(firmware_kobj, &of_fdt_raw_attr);
}

}

late_initcall(of_fdt_raw_init);
