// Device-tree interrupts. A node's "interrupts" (relative to its interrupt
// parent) or "interrupts-extended" (phandle and specifier per entry) is
// walked up the interrupt tree: through "interrupt-parent" links and tree
// parents, and through the "interrupt-map" translations of nexus nodes
// (a PCI host bridge, say), until a node marked "interrupt-controller" is
// reached. The interrupt core then maps the controller's specifier to an
// interrupt number in the controller's domain. At boot, every interrupt
// controller of the tree is set up, each after its parent.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/list.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/ioport.h>
#include <zorva/of.h>
#include <zorva/of_irq.h>
#include <zorva/irq.h>
#include <zorva/irqdomain.h>

namespace {

u32 be32_to_host(__be32 v) { return __builtin_bswap32((u32)v); }
__be32 host_to_be32(u32 v) { return (__be32)__builtin_bswap32(v); }

// An interrupt-parent chain that loops without reaching a node with
// "#interrupt-cells" is broken firmware; the walk gives up after this many
// steps instead of spinning.
constexpr int kMaxParentSteps = 1024;

int read_u32(const struct dt_node *np, const char *name, u32 *out)
{
	return of_property_read_u32(np, name, out);
}

// The walk of of_irq_parse_raw; `addr_cells` is the length of the unit
// address at `addr` (cells beyond it count as 0).
int parse_raw(const __be32 *addr, int addr_cells, struct dt_phandle_args *out_irq)
{
	static const __be32 all_ones[DT_MAX_PHANDLE_ARGS + 1] = {
		(__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U,
		(__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U,
		(__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U, (__be32)~0U,
	};
	struct dt_node *ipar = of_node_get(out_irq->node), *newpar = nullptr;
	__be32 initial_match_array[DT_MAX_PHANDLE_ARGS];
	const __be32 *match_array = initial_match_array;
	u32 intsize = 1, addrsize, newintsize = 0, newaddrsize = 0;
	int rc = -EINVAL;

	// The specifier's size: the first "#interrupt-cells" up the parents.
	while (ipar && read_u32(ipar, "#interrupt-cells", &intsize)) {
		struct dt_node *tnode = ipar;
		ipar = of_irq_find_parent(ipar);
		of_node_put(tnode);
	}
	if (!ipar) {
		pr_debug("OF:  -> no parent found !\n");
		goto fail;
	}
	pr_debug("OF: of_irq_parse_raw: ipar=%pOF, size=%d\n", ipar, intsize);
	if ((u32)out_irq->args_count != intsize)
		goto fail;

	{
		// The unit-address size: the first "#address-cells" from the parent
		// up to the root, 2 when none has one.
		const void *tmp = nullptr;
		struct dt_node *old = of_node_get(ipar);
		while (old) {
			tmp = of_get_property(old, "#address-cells", nullptr);
			if (tmp)
				break;
			struct dt_node *up = of_get_parent(old);
			of_node_put(old);
			old = up;
		}
		of_node_put(old);
		addrsize = tmp ? be32_to_host(*(const __be32 *)tmp) : 2;
	}
	pr_debug("OF:  -> addrsize=%d\n", addrsize);

	if (WARN_ON(addrsize + intsize > DT_MAX_PHANDLE_ARGS)) {
		rc = -EFAULT;
		goto fail;
	}
	for (u32 i = 0; i < addrsize; i++)
		initial_match_array[i] = addr && (int)i < addr_cells ? addr[i] : 0;
	for (u32 i = 0; i < intsize; i++)
		initial_match_array[addrsize + i] = host_to_be32(out_irq->args[i]);

	while (ipar) {
		if (of_find_property(ipar, "interrupt-controller", nullptr)) {
			pr_debug("OF:  -> got it !\n");
			return 0;
		}
		if (addrsize && !addr) {
			pr_debug("OF:  -> no reg passed in when needed !\n");
			goto fail;
		}

		int imaplen;
		const __be32 *imap = (const __be32 *)of_get_property(ipar, "interrupt-map", &imaplen);
		if (!imap) {
			pr_debug("OF:  -> no map, getting parent\n");
			newpar = of_irq_find_parent(ipar);
			goto skiplevel;
		}
		imaplen /= sizeof(u32);

		{
			int masklen = 0;
			const __be32 *imask = (const __be32 *)of_get_property(ipar, "interrupt-map-mask", &masklen);
			masklen /= sizeof(u32);
			if (!imask) {
				imask = all_ones;
				masklen = DT_MAX_PHANDLE_ARGS + 1;
			}

			bool match = false;
			while (imaplen > (int)(addrsize + intsize + 1) && !match) {
				// Only the parent of the entry that matches is kept.
				of_node_put(newpar);
				newpar = nullptr;

				match = true;
				for (u32 i = 0; i < addrsize + intsize; i++, imaplen--) {
					// Cells the mask does not have are compared whole.
					__be32 mask = (int)i < masklen ? imask[i] : (__be32)~0U;
					if ((match_array[i] ^ *imap++) & mask)
						match = false;
				}
				pr_debug("OF:  -> match=%d (imaplen=%d)\n", match, imaplen);

				newpar = of_find_node_by_phandle(be32_to_host(*imap));
				imap++;
				imaplen--;
				if (!newpar) {
					pr_debug("OF:  -> imap parent not found !\n");
					goto fail;
				}
				if (!of_device_is_available(newpar))
					match = false;
				if (read_u32(newpar, "#interrupt-cells", &newintsize)) {
					pr_debug("OF:  -> parent lacks #interrupt-cells!\n");
					goto fail;
				}
				if (read_u32(newpar, "#address-cells", &newaddrsize))
					newaddrsize = 0;
				pr_debug("OF:  -> newintsize=%d, newaddrsize=%d\n", newintsize, newaddrsize);

				if (WARN_ON(newaddrsize + newintsize > DT_MAX_PHANDLE_ARGS) ||
				    imaplen < (int)(newaddrsize + newintsize)) {
					rc = -EFAULT;
					goto fail;
				}
				imap += newaddrsize + newintsize;
				imaplen -= (int)(newaddrsize + newintsize);
				pr_debug("OF:  -> imaplen=%d\n", imaplen);
			}
			if (!match)
				goto fail;
		}

		// The matched entry's parent unit address and specifier are the
		// next level's key.
		match_array = imap - newaddrsize - newintsize;
		for (u32 i = 0; i < newintsize; i++)
			out_irq->args[i] = be32_to_host(*(imap - newintsize + i));
		out_irq->args_count = (int)(intsize = newintsize);
		addrsize = newaddrsize;

	skiplevel:
		out_irq->node = newpar;
		pr_debug("OF:  -> new parent: %pOF\n", newpar);
		of_node_put(ipar);
		ipar = newpar;
		newpar = nullptr;
	}
	rc = -ENOENT;

fail:
	of_node_put(ipar);
	of_node_put(newpar);
	return rc;
}

// One controller found by of_irq_init, waiting for its parent.
struct of_intc_setup_desc {
	struct list_head list;
	of_intc_setup_fn irq_init_cb;
	struct dt_node *dev;
	struct dt_node *interrupt_parent;
};

} // namespace

extern "C" {

struct dt_node *of_irq_find_parent(struct dt_node *child)
{
	struct dt_node *p;
	if (!of_node_get(child))
		return nullptr;
	int steps = 0;
	do {
		u32 parent;
		if (read_u32(child, "interrupt-parent", &parent))
			p = of_get_parent(child);
		else
			p = of_find_node_by_phandle(parent);
		of_node_put(child);
		child = p;
		if (++steps > kMaxParentSteps) {
			of_node_put(p);
			return nullptr;
		}
	} while (p && !of_get_property(p, "#interrupt-cells", nullptr));
	return p;
}

int of_irq_parse_raw(const __be32 *addr, struct dt_phandle_args *out_irq)
{
	return parse_raw(addr, DT_MAX_PHANDLE_ARGS, out_irq);
}

int of_irq_parse_one(struct dt_node *device, int index, struct dt_phandle_args *out_irq)
{
	int addr_len = 0;
	const __be32 *addr = (const __be32 *)of_get_property(device, "reg", &addr_len);
	int addr_cells = addr_len / (int)sizeof(u32);

	if (!of_parse_phandle_with_args(device, "interrupts-extended", "#interrupt-cells", index, out_irq))
		return parse_raw(addr, addr_cells, out_irq);

	struct dt_node *p = of_irq_find_parent(device);
	if (!p)
		return -EINVAL;

	int res;
	u32 intsize;
	if (read_u32(p, "#interrupt-cells", &intsize) || intsize > DT_MAX_PHANDLE_ARGS) {
		res = -EINVAL;
		goto out;
	}
	out_irq->node = p;
	out_irq->args_count = (int)intsize;
	for (u32 i = 0; i < intsize; i++) {
		res = of_property_read_u32_index(device, "interrupts", (u32)index * intsize + i, &out_irq->args[i]);
		if (res)
			goto out;
	}
	res = parse_raw(addr, addr_cells, out_irq);
out:
	of_node_put(p);
	return res;
}

unsigned int irq_of_parse_and_map(struct dt_node *dev, int index)
{
	struct dt_phandle_args oirq;
	if (of_irq_parse_one(dev, index, &oirq))
		return 0;
	unsigned int irq = irq_create_of_mapping(oirq.node, oirq.args, oirq.args_count);
	of_node_put(oirq.node);
	return irq;
}

int of_irq_get(struct dt_node *dev, int index)
{
	struct dt_phandle_args oirq;
	int rc = of_irq_parse_one(dev, index, &oirq);
	if (rc)
		return rc;

	struct fw_interrupt_spec fwspec = {};
	fwspec.fwnode = of_fwnode_handle(oirq.node);
	fwspec.param_count = oirq.args_count;
	for (int i = 0; i < oirq.args_count; i++)
		fwspec.param[i] = oirq.args[i];
	// A controller not set up yet: the caller is to try again later.
	if (!irq_find_matching_fwspec(&fwspec, DOMAIN_BUS_ANY))
		rc = -EPROBE_DEFER;
	else
		rc = (int)irq_create_of_mapping(oirq.node, oirq.args, oirq.args_count);
	of_node_put(oirq.node);
	return rc;
}

int of_irq_get_byname(struct dt_node *dev, const char *name)
{
	if (!name)
		return -EINVAL;
	int index = of_property_match_string(dev, "interrupt-names", name);
	if (index < 0)
		return index;
	return of_irq_get(dev, index);
}

int of_irq_to_resource(struct dt_node *dev, int index, struct resource *r)
{
	int irq = of_irq_get(dev, index);
	if (irq <= 0 || !r)
		return irq;

	const char *name = nullptr;
	memset(r, 0, sizeof(*r));
	if (of_property_read_string_helper(dev, "interrupt-names", &name, 1, index) != 1)
		name = dev ? dev->full_name : "<no-node>";
	r->start = r->end = (resource_size_t)irq;
	r->flags = IORESOURCE_IRQ | irqd_get_trigger_type(irq_get_irq_data((unsigned int)irq));
	r->name = name;
	return irq;
}

int of_irq_to_resource_table(struct dt_node *dev, struct resource *res, int nr_irqs)
{
	int i;
	for (i = 0; i < nr_irqs; i++, res++)
		if (of_irq_to_resource(dev, i, res) <= 0)
			break;
	return i;
}

int of_irq_entry_count(struct dt_node *dev)
{
	struct dt_phandle_args irq;
	int nr = 0;
	while (!of_irq_parse_one(dev, nr, &irq)) {
		of_node_put(irq.node);
		nr++;
	}
	return nr;
}

void of_irq_init(const struct dt_match_entry *matches)
{
	LIST_HEAD(intc_desc_list);
	LIST_HEAD(intc_parent_list);
	struct of_intc_setup_desc *desc, *temp_desc;
	const struct dt_match_entry *match;
	struct dt_node *np, *parent = nullptr;

	for (np = of_find_matching_node_and_match(nullptr, matches, &match); np;
	     np = of_find_matching_node_and_match(np, matches, &match)) {
		if (!of_find_property(np, "interrupt-controller", nullptr) || !of_device_is_available(np))
			continue;
		if (WARN(!match->data, "of_irq_init: no init function for %s\n", match->compatible))
			continue;
		desc = (struct of_intc_setup_desc *)kzalloc(sizeof(*desc), GFP_KERNEL);
		if (WARN_ON(!desc)) {
			of_node_put(np);
			goto err;
		}
		desc->irq_init_cb = (of_intc_setup_fn)match->data;
		desc->dev = of_node_get(np);
		desc->interrupt_parent = of_irq_find_parent(np);
		// A root controller is its own interrupt parent.
		if (desc->interrupt_parent == np) {
			of_node_put(desc->interrupt_parent);
			desc->interrupt_parent = nullptr;
		}
		list_add_tail(&desc->list, &intc_desc_list);
	}

	// Parents first: the controllers whose parent was set up, breadth first,
	// starting from the root controllers.
	while (!list_empty(&intc_desc_list)) {
		list_for_each_entry_safe(desc, temp_desc, &intc_desc_list, list) {
			if (desc->interrupt_parent != parent)
				continue;
			list_del(&desc->list);
			of_node_set_flag(desc->dev, DT_FLAG_POPULATED);
			pr_debug("OF: of_irq_init: init %pOF (%p), parent %p\n", desc->dev, desc->dev,
			         desc->interrupt_parent);
			if (desc->irq_init_cb(desc->dev, desc->interrupt_parent)) {
				of_node_clear_flag(desc->dev, DT_FLAG_POPULATED);
				of_node_put(desc->dev);
				of_node_put(desc->interrupt_parent);
				kfree(desc);
				continue;
			}
			list_add_tail(&desc->list, &intc_parent_list);
		}

		desc = list_empty(&intc_parent_list) ? nullptr
		                                     : list_first_entry(&intc_parent_list, struct of_intc_setup_desc, list);
		if (!desc) {
			pr_err("OF: of_irq_init: children remain, but no parents\n");
			break;
		}
		list_del(&desc->list);
		of_node_put(parent);
		parent = desc->dev;
		of_node_put(desc->interrupt_parent);
		kfree(desc);
	}
	of_node_put(parent);

	list_for_each_entry_safe(desc, temp_desc, &intc_parent_list, list) {
		list_del(&desc->list);
		of_node_put(desc->interrupt_parent);
		kfree(desc);
	}
err:
	list_for_each_entry_safe(desc, temp_desc, &intc_desc_list, list) {
		list_del(&desc->list);
		of_node_put(desc->dev);
		of_node_put(desc->interrupt_parent);
		kfree(desc);
	}
}

}
