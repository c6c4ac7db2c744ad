// Addresses of device-tree nodes: a node's "reg" is in its parent bus's
// address space; these turn it into CPU physical addresses (through each
// bus's "ranges", or "dma-ranges" for DMA), resources and mappings.
#pragma once

#include <zorva/of.h>
#include <zorva/ioport.h>
#include <zorva/of_fdt.h>

// A walk over a PCI host bridge's "ranges".
struct dt_pci_range_parser {
	struct dt_node *node;
	const __be32 *range;  // cursor
	const __be32 *end;
	long np;              // cells per entry: parent address cells + 5
	int pna;              // parent address cells
};

// One range of a PCI host bridge, contiguous entries merged.
struct dt_pci_range {
	u32 pci_space;  // the first cell, host order
	u64 pci_addr;
	u64 cpu_addr;
	u64 size;
	u32 flags;      // resource flags of the first cell
};

__BEGIN_C
const __be32 *of_get_address(struct dt_node *dev, int index, u64 *size, unsigned int *flags);
const __be32 *of_get_pci_address(struct dt_node *dev, int bar_no, u64 *size, unsigned int *flags);
u64 of_translate_address(struct dt_node *dev, const __be32 *in_addr);
u64 of_translate_dma_address(struct dt_node *dev, const __be32 *in_addr);
int of_address_to_resource(struct dt_node *dev, int index, struct resource *r);
int of_pci_address_to_resource(struct dt_node *dev, int bar, struct resource *r);
void *of_iomap(struct dt_node *np, int index);
void *of_io_request_and_map(struct dt_node *np, int index, const char *name);
int of_dma_get_range(struct dt_node *np, u64 *dma_addr, u64 *paddr, u64 *size);
bool of_dma_is_coherent(struct dt_node *np);
int of_pci_range_parser_init(struct dt_pci_range_parser *parser, struct dt_node *node);
struct dt_pci_range *of_pci_range_parser_one(struct dt_pci_range_parser *parser,
                                             struct dt_pci_range *range);
int of_pci_range_to_resource(struct dt_pci_range *range, struct dt_node *np, struct resource *res);
struct dt_node *of_find_matching_node_by_address(struct dt_node *from,
                                                 const struct dt_match_entry *matches,
                                                 u64 base_address);
__END_C
