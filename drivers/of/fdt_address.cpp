// Address translation over the flattened tree, for consoles that run before
// the live tree exists. Only the default bus kind is known here: a node's
// "reg" address is carried up through each ancestor's "ranges" until the
// root, whose address space is the CPU's.
#define pr_fmt(fmt) "OF: fdt: " fmt

#include <zorva/of_fdt.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <libfdt.h>

namespace {

constexpr int kMaxAddrCells = 4;

bool counts_ok(int na, int ns) { return na > 0 && na <= kMaxAddrCells && ns > 0; }

const char *node_name(const void *blob, int node)
{
	const char *name = fdt_get_name(blob, node, nullptr);
	return name ? name : "<unknown>";
}

// The cell counts a node declares for its children; without them, the
// root's. The flat tree does not climb further.
void default_count_cells(const void *blob, int parent, int *na, int *ns)
{
	int len;
	const void *p = fdt_getprop(blob, parent, "#address-cells", &len);
	*na = p && len >= 4 ? (int)fdt32_ld((const fdt32_t *)p) : dt_root_addr_cells;
	p = fdt_getprop(blob, parent, "#size-cells", &len);
	*ns = p && len >= 4 ? (int)fdt32_ld((const fdt32_t *)p) : dt_root_size_cells;
}

u64 read_number(const __be32 *cells, int count)
{
	return of_fdt_read_cells(count, &cells);
}

// The offset of `addr` inside the range entry, or OF_BAD_ADDR when the
// entry does not cover it.
u64 default_map(const __be32 *addr, const __be32 *range, int na, int ns, int pna)
{
	u64 cp = read_number(range, na);
	u64 s = read_number(range + na + pna, ns);
	u64 da = read_number(addr, na);
	pr_debug("default map, cp=%llx, s=%llx, da=%llx\n", cp, s, da);
	if (da < cp || da - cp >= s)
		return OF_BAD_ADDR;
	return da - cp;
}

void default_translate(__be32 *addr, u64 offset, int na)
{
	u64 a = read_number(addr, na) + offset;
	memset(addr, 0, na * sizeof(*addr));
	if (na > 1)
		fdt32_st(&addr[na - 2], (u32)(a >> 32));
	fdt32_st(&addr[na - 1], (u32)a);
}

// One level: from the address space of `node`'s children into its parent's.
bool translate_one(const void *blob, int node, __be32 *addr, int na, int ns, int pna)
{
	int len;
	const __be32 *ranges = (const __be32 *)fdt_getprop(blob, node, "ranges", &len);
	if (!ranges)
		return false;
	u64 offset;
	if (len == 0) {
		offset = read_number(addr, na);
		memset(addr, 0, pna * sizeof(*addr));
		pr_debug("empty ranges, 1:1 translation\n");
	} else {
		pr_debug("walking ranges...\n");
		int entry = na + pna + ns;
		offset = OF_BAD_ADDR;
		for (int left = len / 4; left >= entry; left -= entry, ranges += entry) {
			offset = default_map(addr, ranges, na, ns, pna);
			if (offset != OF_BAD_ADDR)
				break;
		}
		if (offset == OF_BAD_ADDR) {
			pr_debug("not found !\n");
			return false;
		}
		memcpy(addr, ranges + na, pna * sizeof(*addr));
	}
	pr_debug("with offset: %llx\n", offset);
	default_translate(addr, offset, pna);
	return true;
}

} // namespace

extern "C" u64 fdt_translate_address(const void *blob, int node)
{
	__be32 addr[kMaxAddrCells];
	int na, ns, pna, pns, len;

	pr_debug("** translation for device %s **\n", node_name(blob, node));
	const __be32 *reg = (const __be32 *)fdt_getprop(blob, node, "reg", &len);
	int parent = fdt_parent_offset(blob, node);
	if (!reg) {
		pr_err("warning: device tree node '%s' has no address.\n", node_name(blob, node));
		return OF_BAD_ADDR;
	}
	if (parent < 0)
		return OF_BAD_ADDR;

	default_count_cells(blob, parent, &na, &ns);
	if (!counts_ok(na, ns)) {
		pr_err("Bad cell count for %s\n", node_name(blob, node));
		return OF_BAD_ADDR;
	}
	// The first entry of "reg" must hold a whole address.
	if (len < na * 4) {
		pr_err("warning: device tree node '%s' has no address.\n", node_name(blob, node));
		return OF_BAD_ADDR;
	}
	memcpy(addr, reg, na * sizeof(*addr));
	pr_debug("bus (na=%d, ns=%d) on %s\n", na, ns, node_name(blob, parent));

	for (;;) {
		node = parent;
		parent = fdt_parent_offset(blob, node);
		if (parent < 0) {
			pr_debug("reached root node\n");
			return read_number(addr, na);
		}
		default_count_cells(blob, parent, &pna, &pns);
		if (!counts_ok(pna, pns)) {
			pr_err("Bad cell count for %s\n", node_name(blob, node));
			return OF_BAD_ADDR;
		}
		pr_debug("parent bus (na=%d, ns=%d) on %s\n", pna, pns, node_name(blob, parent));
		if (!translate_one(blob, node, addr, na, ns, pna))
			return OF_BAD_ADDR;
		na = pna;
		ns = pns;
	}
}
