// Device-tree interrupts: a node's "interrupts" or "interrupts-extended"
// resolved through its interrupt parents and "interrupt-map" nexus nodes
// to an interrupt controller, and mapped to interrupt numbers; and the
// boot-time set-up of every interrupt controller of the tree, parents
// first.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/of.h>

struct resource;

// The set-up of an interrupt controller found by of_irq_init: the match
// entry's data.
typedef int (*of_intc_setup_fn)(struct dt_node *node, struct dt_node *parent);

__BEGIN_C
// The node's interrupt parent (the first node with "#interrupt-cells" along
// "interrupt-parent" links and tree parents), with a reference; none.
struct dt_node *of_irq_find_parent(struct dt_node *child);
// Resolves out_irq (a specifier relative to out_irq->node) to a
// specifier of an interrupt controller: 0, -EINVAL, -EFAULT or -ENOENT.
int of_irq_parse_raw(const __be32 *addr, struct dt_phandle_args *out_irq);
// The index-th interrupt of a node, relative to its controller.
int of_irq_parse_one(struct dt_node *device, int index, struct dt_phandle_args *out_irq);
// The interrupt number of the index-th interrupt; 0 on any failure.
unsigned int irq_of_parse_and_map(struct dt_node *dev, int index);
// The same, but -EPROBE_DEFER while the controller has no domain, and the
// parse error itself.
int of_irq_get(struct dt_node *dev, int index);
int of_irq_get_byname(struct dt_node *dev, const char *name);
int of_irq_to_resource(struct dt_node *dev, int index, struct resource *r);
int of_irq_to_resource_table(struct dt_node *dev, struct resource *res, int nr_irqs);
int of_irq_entry_count(struct dt_node *dev);
// Sets up every available interrupt controller the table matches, each
// after its parent.
void of_irq_init(const struct dt_match_entry *matches);
__END_C
