// Address translation over the flattened tree, for consoles that run before
// the live tree exists. Only the default bus kind is known here, and a
// bus's cell counts are its own "#address-cells" and "#size-cells" or the
// root's: the flat tree does not climb for them.
#define pr_fmt(fmt) "OF: fdt: " fmt

#include "translate.h"

#include <zorva/string.h>
#include <libfdt.h>

namespace {

using dt_translate::BusCells;

const dt_translate::Log kLog = {"OF: fdt: ", true};

const char *node_name(const void *blob, int node)
{
	const char *name = fdt_get_name(blob, node, nullptr);
	return name ? name : "<unknown>";
}

// The cell counts a node declares for its children; without them, the
// root's.
void default_count_cells(const void *blob, int parent, int *na, int *ns)
{
	int len;
	const void *p = fdt_getprop(blob, parent, "#address-cells", &len);
	*na = p && len >= 4 ? (int)fdt32_ld((const fdt32_t *)p) : dt_root_addr_cells;
	p = fdt_getprop(blob, parent, "#size-cells", &len);
	*ns = p && len >= 4 ? (int)fdt32_ld((const fdt32_t *)p) : dt_root_size_cells;
}

// Climbs the blob by node offsets.
struct FlatWalker {
	const void *blob;
	int node;    // the bus node being crossed
	int parent;  // its parent

	bool up()
	{
		node = parent;
		parent = fdt_parent_offset(blob, node);
		return parent >= 0;
	}

	bool indirect(const __be32 *, int, u64 *) { return false; }

	bool parent_bus(const BusCells **pbus, int *pna, int *pns)
	{
		default_count_cells(blob, parent, pna, pns);
		if (!dt_translate::counts_ok(*pna, *pns)) {
			pr_err("Bad cell count for %s\n", node_name(blob, node));
			return false;
		}
		pr_debug("parent bus (na=%d, ns=%d) on %s\n", *pna, *pns, node_name(blob, parent));
		*pbus = &dt_translate::default_cells;
		return true;
	}

	const __be32 *ranges(const char *prop, int *len)
	{
		return (const __be32 *)fdt_getprop(blob, node, prop, len);
	}
};

} // namespace

extern "C" u64 fdt_translate_address(const void *blob, int node)
{
	__be32 addr[dt_translate::kMaxAddrCells];
	int na, ns, len;

	pr_debug("** translation for device %s **\n", node_name(blob, node));
	const __be32 *reg = (const __be32 *)fdt_getprop(blob, node, "reg", &len);
	if (!reg) {
		pr_err("warning: device tree node '%s' has no address.\n", node_name(blob, node));
		return OF_BAD_ADDR;
	}
	int parent = fdt_parent_offset(blob, node);
	if (parent < 0)
		return OF_BAD_ADDR;

	default_count_cells(blob, parent, &na, &ns);
	if (!dt_translate::counts_ok(na, ns)) {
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

	FlatWalker walker = {blob, node, parent};
	return dt_translate::climb(walker, addr, na, ns, &dt_translate::default_cells, "ranges", kLog);
}
