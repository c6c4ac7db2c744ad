// Address translation over the live tree: a node's addresses in CPU terms,
// resources and register mappings for drivers, a device's DMA window and
// coherence, and the ranges of PCI host bridges.
//
// A node's bus kind is its parent's: PCI and ISA buses have fixed cell
// counts and a first cell that says which space an address lies in; every
// other bus uses the counts the tree declares.
#define pr_fmt(fmt) "OF: " fmt

#include <zorva/of_address.h>
#include <zorva/logic_pio.h>
#include <zorva/pci.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <asm/fixmap.h>
#include <asm/io.h>

#include "translate.h"

namespace {

using dt_translate::BusCells;

const dt_translate::Log kLog = {"OF: ", false};

struct dt_bus_kind {
	const char *name;
	const char *addresses;  // the address property of the bus's children
	bool (*match)(const struct dt_node *parent);
	void (*count_cells)(struct dt_node *child, int *na, int *ns);
	const BusCells *cells;
};

bool pci_match(const struct dt_node *np)
{
	const char *t = np->type;
	return t && (!strcmp(t, "pci") || !strcmp(t, "pciex") || !strcmp(t, "vci") || !strcmp(t, "ht"));
}

void pci_count_cells(struct dt_node *, int *na, int *ns)
{
	*na = 3;
	*ns = 2;
}

bool isa_match(const struct dt_node *np) { return np->name && !strcmp(np->name, "isa"); }

void isa_count_cells(struct dt_node *, int *na, int *ns)
{
	*na = 2;
	*ns = 1;
}

bool default_match(const struct dt_node *) { return true; }

void default_count_cells(struct dt_node *child, int *na, int *ns)
{
	*na = of_n_addr_cells(child);
	*ns = of_n_size_cells(child);
}

// Tried in order; the last one matches every node.
const dt_bus_kind dt_bus_kinds[] = {
	{"pci", "assigned-addresses", pci_match, pci_count_cells, &dt_translate::pci_cells},
	{"isa", "reg", isa_match, isa_count_cells, &dt_translate::isa_cells},
	{"default", "reg", default_match, default_count_cells, &dt_translate::default_cells},
};

const dt_bus_kind *match_bus(const struct dt_node *parent)
{
	for (const auto &kind : dt_bus_kinds)
		if (kind.match(parent))
			return &kind;
	return &dt_bus_kinds[ARRAY_SIZE(dt_bus_kinds) - 1];
}

const dt_bus_kind *const kPciBus = &dt_bus_kinds[0];

// Climbs the live tree, holding references on the two nodes it stands on.
struct LiveWalker {
	struct dt_node *dev;     // the bus node being crossed
	struct dt_node *parent;  // its parent
	struct dt_node **host;   // set when an indirect-I/O host ends the climb

	bool up()
	{
		of_node_put(dev);
		dev = parent;
		parent = of_get_parent(dev);
		return parent != nullptr;
	}

	// A bus node registered as an indirect-I/O host: the address below its
	// first cell is host-relative, and the climb ends there.
	bool indirect(const __be32 *addr, int na, u64 *out)
	{
		const struct logic_pio_range *range = logic_pio_find_by_fwnode(&dev->fwnode);
		if (!range || range->flags == LOGIC_PIO_CPU_MMIO)
			return false;
		*out = of_read_number(addr + 1, na - 1);
		pr_debug("indirectIO matched(%pOF) 0x%llx\n", dev, *out);
		*host = of_node_get(dev);
		return true;
	}

	bool parent_bus(const BusCells **pbus, int *pna, int *pns)
	{
		const dt_bus_kind *kind = match_bus(parent);
		kind->count_cells(dev, pna, pns);
		if (!dt_translate::counts_ok(*pna, *pns)) {
			pr_err("Bad cell count for %pOF\n", dev);
			return false;
		}
		pr_debug("parent bus is %s (na=%d, ns=%d) on %pOF\n", kind->name, *pna, *pns, parent);
		*pbus = kind->cells;
		return true;
	}

	const __be32 *ranges(const char *prop, int *len)
	{
		return (const __be32 *)of_get_property(dev, prop, len);
	}
};

u64 __of_translate_address(struct dt_node *dev, const __be32 *in_addr, const char *rprop,
                           struct dt_node **host)
{
	__be32 addr[dt_translate::kMaxAddrCells];
	u64 result = OF_BAD_ADDR;

	*host = nullptr;
	pr_debug("** translation for device %pOF **\n", dev);
	LiveWalker walker = {of_node_get(dev), of_get_parent(dev), host};
	if (walker.parent) {
		const dt_bus_kind *kind = match_bus(walker.parent);
		int na, ns;
		kind->count_cells(dev, &na, &ns);
		if (!dt_translate::counts_ok(na, ns)) {
			pr_debug("Bad cell count for %pOF\n", dev);
		} else {
			memcpy(addr, in_addr, na * sizeof(*addr));
			pr_debug("bus is %s (na=%d, ns=%d) on %pOF\n", kind->name, na, ns, walker.parent);
			result = dt_translate::climb(walker, addr, na, ns, kind->cells, rprop, kLog);
		}
	}
	of_node_put(walker.parent);
	of_node_put(walker.dev);
	return result;
}

// The index-th entry of the bus kind's address property.
const __be32 *get_address(struct dt_node *dev, const dt_bus_kind *kind, int na, int ns,
                          bool (*wanted)(const __be32 *entry, int i, int arg), int arg, u64 *size,
                          unsigned int *flags)
{
	int psize;
	const __be32 *prop = (const __be32 *)of_get_property(dev, kind->addresses, &psize);
	if (!prop)
		return nullptr;
	const long onesize = (long)na + ns;
	int i = 0;
	for (long left = psize / 4; left >= onesize; left -= onesize, prop += onesize, i++) {
		if (!wanted(prop, i, arg))
			continue;
		if (size)
			*size = of_read_number(prop + na, ns);
		if (flags)
			*flags = (unsigned int)kind->cells->get_flags(prop);
		return prop;
	}
	return nullptr;
}

bool entry_at_index(const __be32 *, int i, int index) { return i == index; }

// A PCI "assigned-addresses" entry names its BAR register in the low byte of
// its first cell (0x10 for BAR 0, 4 bytes apart).
bool entry_of_bar(const __be32 *entry, int, int bar_no)
{
	return (of_cell(entry) & 0xff) == (u32)(0x10 + 4 * bar_no);
}

int address_to_resource_common(struct dt_node *dev, const __be32 *addrp, u64 size,
                               unsigned int flags, const char *name, struct resource *r)
{
	u64 taddr;
	if (flags & IORESOURCE_MEM) {
		taddr = of_translate_address(dev, addrp);
		if (taddr == OF_BAD_ADDR)
			return -EINVAL;
	} else if (flags & IORESOURCE_IO) {
		struct dt_node *host;
		taddr = __of_translate_address(dev, addrp, "ranges", &host);
		if (host) {
			// An indirect host: its own address becomes a logical port.
			if (taddr != OF_BAD_ADDR)
				taddr = logic_pio_hw_to_pio(&host->fwnode, taddr, size);
			of_node_put(host);
		} else if (taddr != OF_BAD_ADDR) {
			taddr = pci_phys_to_pio(taddr);
		}
		if (taddr == OF_BAD_ADDR || taddr == (u64)~0UL)
			return -EINVAL;
	} else {
		return -EINVAL;
	}
	memset(r, 0, sizeof(*r));
	r->start = taddr;
	r->end = taddr + size - 1;
	r->flags = flags;
	r->name = name ? name : dev->full_name;
	return 0;
}

u64 pci_flags_of(const __be32 *cell) { return dt_translate::pci_cells.get_flags(cell); }

} // namespace

extern "C" {

const __be32 *of_get_address(struct dt_node *dev, int index, u64 *size, unsigned int *flags)
{
	struct dt_node *parent = of_get_parent(dev);
	if (!parent)
		return nullptr;
	const dt_bus_kind *kind = match_bus(parent);
	int na, ns;
	kind->count_cells(dev, &na, &ns);
	of_node_put(parent);
	// A size of no cells is allowed here ("reg" of CPUs), a negative one is
	// a broken tree.
	if (!dt_translate::addr_count_ok(na) || ns < 0)
		return nullptr;
	return get_address(dev, kind, na, ns, entry_at_index, index, size, flags);
}

const __be32 *of_get_pci_address(struct dt_node *dev, int bar_no, u64 *size, unsigned int *flags)
{
	struct dt_node *parent = of_get_parent(dev);
	if (!parent)
		return nullptr;
	const dt_bus_kind *kind = match_bus(parent);
	of_node_put(parent);
	if (kind != kPciBus)
		return nullptr;
	int na, ns;
	kind->count_cells(dev, &na, &ns);
	return get_address(dev, kind, na, ns, entry_of_bar, bar_no, size, flags);
}

u64 of_translate_address(struct dt_node *dev, const __be32 *in_addr)
{
	struct dt_node *host;
	u64 result = __of_translate_address(dev, in_addr, "ranges", &host);
	if (host) {
		of_node_put(host);
		return OF_BAD_ADDR;
	}
	return result;
}

u64 of_translate_dma_address(struct dt_node *dev, const __be32 *in_addr)
{
	struct dt_node *host;
	u64 result = __of_translate_address(dev, in_addr, "dma-ranges", &host);
	if (host) {
		of_node_put(host);
		return OF_BAD_ADDR;
	}
	return result;
}

int of_address_to_resource(struct dt_node *dev, int index, struct resource *r)
{
	u64 size;
	unsigned int flags;
	const __be32 *addrp = of_get_address(dev, index, &size, &flags);
	if (!addrp)
		return -EINVAL;
	// Named by the index-th "reg-names" string, else by the node's path.
	const char *name = nullptr;
	if (of_property_read_string_helper(dev, "reg-names", &name, 1, index) != 1)
		name = nullptr;
	return address_to_resource_common(dev, addrp, size, flags, name, r);
}

int of_pci_address_to_resource(struct dt_node *dev, int bar, struct resource *r)
{
	u64 size;
	unsigned int flags;
	const __be32 *addrp = of_get_pci_address(dev, bar, &size, &flags);
	if (!addrp)
		return -EINVAL;
	return address_to_resource_common(dev, addrp, size, flags, nullptr, r);
}

void *of_iomap(struct dt_node *np, int index)
{
	struct resource res;
	if (of_address_to_resource(np, index, &res))
		return nullptr;
	return __ioremap(res.start, resource_size(&res), PROT_DEVICE_nGnRE);
}

void *of_io_request_and_map(struct dt_node *np, int index, const char *name)
{
	struct resource res;
	if (of_address_to_resource(np, index, &res))
		return ERR_PTR(-EINVAL);
	if (!__request_region(&iomem_resource, res.start, resource_size(&res), name, 0))
		return ERR_PTR(-EBUSY);
	void *mem = __ioremap(res.start, resource_size(&res), PROT_DEVICE_nGnRE);
	if (!mem) {
		__release_region(&iomem_resource, res.start, resource_size(&res));
		return ERR_PTR(-ENOMEM);
	}
	return mem;
}

int of_dma_get_range(struct dt_node *np, u64 *dma_addr, u64 *paddr, u64 *size)
{
	if (!np)
		return -EINVAL;

	// Climb to the first ancestor whose "dma-ranges" says something; an
	// empty one means no translation at that level.
	struct dt_node *node = of_node_get(np);
	const __be32 *ranges = nullptr;
	int len = 0, naddr = 0, nsize = 0;
	for (;;) {
		naddr = of_n_addr_cells(node);
		nsize = of_n_size_cells(node);
		node = of_get_next_parent(node);
		if (!node)
			break;
		ranges = (const __be32 *)of_get_property(node, "dma-ranges", &len);
		if (!ranges || len > 0)
			break;
	}
	// Nothing found, or only empty "dma-ranges" up to the root.
	if (!node || !ranges || len <= 0) {
		pr_debug("no dma-ranges found for node(%pOF)\n", np);
		of_node_put(node);
		return -ENODEV;
	}

	int ret = -EINVAL;
	int pna = of_n_addr_cells(node);
	u64 dmaaddr;
	// The first entry must be whole (the counts come from the tree).
	if (naddr < 0 || nsize < 0 || pna < 0 || (u64)naddr + pna + nsize > (u64)len / 4)
		goto out;
	dmaaddr = of_read_number(ranges, naddr);
	*paddr = of_translate_dma_address(np, ranges);
	if (*paddr == OF_BAD_ADDR) {
		pr_err("translation of DMA address(%pad) to CPU address failed node(%pOF)\n", &dmaaddr,
		       np);
		goto out;
	}
	*dma_addr = dmaaddr;
	*size = of_read_number(ranges + naddr + pna, nsize);
	pr_debug("dma_addr(%llx) cpu_addr(%llx) size(%llx)\n", *dma_addr, *paddr, *size);
	ret = 0;
out:
	of_node_put(node);
	return ret;
}

bool of_dma_is_coherent(struct dt_node *np)
{
	struct dt_node *node = of_node_get(np);
	while (node) {
		if (of_find_property(node, "dma-coherent", nullptr)) {
			of_node_put(node);
			return true;
		}
		node = of_get_next_parent(node);
	}
	return false;
}

// ---- PCI host-bridge ranges ----

int of_pci_range_parser_init(struct dt_pci_range_parser *parser, struct dt_node *node)
{
	int rlen;
	parser->node = node;
	parser->pna = of_n_addr_cells(node);
	parser->np = (long)parser->pna + 5;
	parser->range = (const __be32 *)of_get_property(node, "ranges", &rlen);
	if (!parser->range)
		return -ENOENT;
	parser->end = parser->range + rlen / 4;
	return 0;
}

struct dt_pci_range *of_pci_range_parser_one(struct dt_pci_range_parser *parser,
                                             struct dt_pci_range *range)
{
	const int na = 3, ns = 2;
	// Whether another whole entry fits before the end.
	auto fits = [parser] { return parser->np > na && parser->end - parser->range >= parser->np; };

	if (!range || !parser->range || !fits())
		return nullptr;

	const __be32 *r = parser->range;
	range->pci_space = of_cell(r);
	range->flags = (u32)pci_flags_of(r);
	range->pci_addr = of_read_number(r + 1, ns);
	range->cpu_addr = of_translate_address(parser->node, r + na);
	range->size = of_read_number(r + parser->pna + na, ns);
	parser->range += parser->np;

	// Absorb the entries that continue this one exactly.
	while (fits()) {
		r = parser->range;
		u32 flags = (u32)pci_flags_of(r);
		u64 pci_addr = of_read_number(r + 1, ns);
		u64 cpu_addr = of_translate_address(parser->node, r + na);
		u64 size = of_read_number(r + parser->pna + na, ns);
		if (flags != range->flags || pci_addr != range->pci_addr + range->size ||
		    cpu_addr != range->cpu_addr + range->size)
			break;
		range->size += size;
		parser->range += parser->np;
	}
	return range;
}

int of_pci_range_to_resource(struct dt_pci_range *range, struct dt_node *np, struct resource *res)
{
	res->flags = range->flags;
	res->parent = res->child = res->sibling = nullptr;
	res->name = np->full_name;

	if (res->flags & IORESOURCE_IO) {
		int err = pci_io_range_register(&np->fwnode, range->cpu_addr, range->size);
		if (!err) {
			unsigned long port = pci_phys_to_pio(range->cpu_addr);
			if (port == ~0UL)
				err = -EINVAL;
			else
				res->start = port;
		}
		if (err) {
			res->start = res->end = OF_BAD_ADDR;
			return err;
		}
	} else {
		res->start = range->cpu_addr;
	}
	res->end = res->start + range->size - 1;
	return 0;
}

struct dt_node *of_find_matching_node_by_address(struct dt_node *from,
                                                 const struct dt_match_entry *matches,
                                                 u64 base_address)
{
	for (struct dt_node *dn = of_find_matching_node(from, matches); dn;
	     dn = of_find_matching_node(dn, matches)) {
		struct resource res;
		if (!of_address_to_resource(dn, 0, &res) && res.start == base_address)
			return dn;
	}
	return nullptr;
}

}
