// GICv2m MSI frames. On GICv2 machines a device's message-signalled
// interrupt is a write of an SPI number to a frame's doorbell; the frame
// raises that SPI at the distributor. The frames below a GICv2 are found in
// the device tree, their SPIs handed out one per MSI, and an inner domain
// over the first frame sits under the GICv2 domain, with a PCI MSI domain
// and a platform MSI domain on top.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/bitmap.h>
#include <zorva/bitops.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/irq.h>
#include <zorva/irqdomain.h>
#include <zorva/msi.h>
#include <zorva/pci.h>
#include <zorva/platform_msi.h>
#include <zorva/dma-iommu.h>
#include <asm/io.h>
#include <asm/pgtable.h>
#include "irq-gic.h"
#include "irq-gic-v2m.h"

namespace {

// Frame registers.
constexpr unsigned long V2M_MSI_TYPER = 0x008;
constexpr unsigned long V2M_MSI_SETSPI_NS = 0x040;
constexpr unsigned long V2M_MSI_IIDR = 0xfcc;
constexpr u32 V2M_MIN_SPI = 32;
constexpr u32 V2M_MAX_SPI = 1019;

// Frames whose message data is the SPI number minus an offset.
constexpr u32 XGENE_GICV2M_MSI_IIDR = 0x06000170;
constexpr u32 BCM_NS2_GICV2M_MSI_IIDR = 0x0000013f;

LIST_HEAD(v2m_nodes);
// Guards the SPI bitmaps of every frame.
DEFINE_SPINLOCK(v2m_lock);

struct v2m_data *v2m_of(struct irq_data *d) { return (struct v2m_data *)irq_data_get_irq_chip_data(d); }

void gicv2m_compose_msi_msg(struct irq_data *d, struct msi_msg *msg)
{
	struct v2m_data *v2m = v2m_of(d);
	u64 addr = v2m->res.start + V2M_MSI_SETSPI_NS;
	msg->address_hi = (u32)(addr >> 32);
	msg->address_lo = (u32)addr;
	msg->data = (u32)d->hwirq;
	if (v2m->flags & GICV2M_NEEDS_SPI_OFFSET)
		msg->data -= v2m->spi_offset;
	iommu_dma_msi_msg_remap(d->irq, msg);
}

constinit struct irq_chip gicv2m_irq_chip = [] {
	struct irq_chip c = {};
	c.name = "GICv2m";
	c.mask = irq_chip_mask_parent;
	c.unmask = irq_chip_unmask_parent;
	c.eoi = irq_chip_eoi_parent;
	c.set_affinity = irq_chip_set_affinity_parent;
	c.compose_msi_msg = gicv2m_compose_msi_msg;
	return c;
}();

int gicv2m_irq_gic_domain_alloc(struct irq_domain *domain, unsigned int virq, unsigned long hwirq)
{
	struct fw_interrupt_spec fwspec = {};
	fwspec.fwnode = domain->parent->fwnode;
	if (is_of_node(fwspec.fwnode)) {
		fwspec.param_count = 3;
		fwspec.param[0] = 0;
		fwspec.param[1] = (u32)hwirq - 32;
		fwspec.param[2] = IRQ_TYPE_EDGE_RISING;
	} else if (is_irq_chip_fwnode(fwspec.fwnode)) {
		fwspec.param_count = 2;
		fwspec.param[0] = (u32)hwirq;
		fwspec.param[1] = IRQ_TYPE_EDGE_RISING;
	} else {
		return -EINVAL;
	}
	int err = irq_domain_alloc_irqs_parent(domain, virq, 1, &fwspec);
	if (err)
		return err;
	// The frame raises its SPIs as edges.
	struct irq_data *d = irq_domain_get_irq_data(domain->parent, virq);
	d->chip->set_type(d, IRQ_TYPE_EDGE_RISING);
	return 0;
}

void gicv2m_unalloc_msi(struct v2m_data *v2m, unsigned long hwirq, unsigned int nr_irqs)
{
	long pos = (long)hwirq - (long)v2m->spi_start;
	if (pos < 0 || pos + (long)nr_irqs > (long)v2m->nr_spis) {
		pr_err("GICv2m: Failed to teardown msi. Invalid hwirq %d\n", (int)hwirq);
		return;
	}
	spin_lock(&v2m_lock);
	bitmap_clear(v2m->bm, (unsigned int)pos, nr_irqs);
	spin_unlock(&v2m_lock);
}

int gicv2m_irq_domain_alloc(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs, void *args)
{
	// One SPI per MSI: the frames take no multi-vector blocks.
	if (WARN_ON(nr_irqs != 1))
		return -EINVAL;

	struct v2m_data *v2m = nullptr, *tmp;
	unsigned long offset = 0;
	spin_lock(&v2m_lock);
	list_for_each_entry(tmp, &v2m_nodes, entry) {
		offset = find_next_zero_bit(tmp->bm, tmp->nr_spis, 0);
		if (offset < tmp->nr_spis) {
			set_bit(offset, tmp->bm);
			v2m = tmp;
			break;
		}
	}
	spin_unlock(&v2m_lock);
	if (!v2m)
		return -ENOSPC;

	unsigned long hwirq = v2m->spi_start + offset;
	int err = gicv2m_irq_gic_domain_alloc(domain, virq, hwirq);
	if (err) {
		gicv2m_unalloc_msi(v2m, hwirq, 1);
		return err;
	}
	irq_domain_set_hwirq_and_chip(domain, virq, hwirq, &gicv2m_irq_chip, v2m);
	return 0;
}

void gicv2m_irq_domain_free(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	BUG_ON(nr_irqs != 1);
	struct irq_data *d = irq_domain_get_irq_data(domain, virq);
	gicv2m_unalloc_msi(v2m_of(d), d->hwirq, nr_irqs);
	irq_domain_free_irqs_parent(domain, virq, nr_irqs);
}

bool is_valid_spi(u32 base, u32 num)
{
	if (base < V2M_MIN_SPI) {
		pr_err("GICv2m: Invalid MSI base SPI (base:%u)\n", base);
		return false;
	}
	if (!num || (u64)base + num - 1 > V2M_MAX_SPI) {
		pr_err("GICv2m: Number of SPIs (%u) exceed maximum (%u)\n", num, V2M_MAX_SPI - V2M_MIN_SPI + 1);
		return false;
	}
	return true;
}

constinit struct irq_chip gicv2m_msi_irq_chip = [] {
	struct irq_chip c = {};
	c.name = "MSI";
	return c;
}();

constinit struct msi_domain_spec gicv2m_msi_domain_info = [] {
	struct msi_domain_spec i = {};
	i.flags = MSI_DEFAULT_CALLBACKS | MSI_DEFAULT_CHIP_OPS | MSI_PCI_MSIX;
	i.chip = &gicv2m_msi_irq_chip;
	return i;
}();

constinit struct irq_chip gicv2m_pmsi_irq_chip = [] {
	struct irq_chip c = {};
	c.name = "pMSI";
	return c;
}();

constinit struct msi_domain_spec gicv2m_pmsi_domain_info = [] {
	struct msi_domain_spec i = {};
	i.flags = MSI_DEFAULT_CALLBACKS | MSI_DEFAULT_CHIP_OPS;
	i.chip = &gicv2m_pmsi_irq_chip;
	return i;
}();

void gicv2m_teardown(void)
{
	struct v2m_data *v2m, *tmp;
	list_for_each_entry_safe(v2m, tmp, &v2m_nodes, entry) {
		list_del(&v2m->entry);
		kfree(v2m->bm);
		__iounmap(v2m->base);
		of_node_put(to_of_node(v2m->fwnode));
		if (is_irq_chip_fwnode(v2m->fwnode))
			irq_domain_free_fwnode(v2m->fwnode);
		kfree(v2m);
	}
}

int gicv2m_allocate_domains(struct irq_domain *parent)
{
	struct v2m_data *v2m = list_first_entry_or_null(&v2m_nodes, struct v2m_data, entry);
	if (!v2m)
		return 0;

	struct irq_domain *inner_domain = irq_domain_create_tree(v2m->fwnode, &gicv2m_domain_ops, v2m);
	if (!inner_domain) {
		pr_err("GICv2m: Failed to create GICv2m domain\n");
		return -ENOMEM;
	}
	irq_domain_rename_for_bus(inner_domain, DOMAIN_BUS_NEXUS);
	inner_domain->parent = parent;

	struct irq_domain *pci_domain = pci_msi_create_irq_domain(v2m->fwnode, &gicv2m_msi_domain_info, inner_domain);
	struct irq_domain *plat_domain =
	    platform_msi_domain_create(v2m->fwnode, &gicv2m_pmsi_domain_info, inner_domain);
	if (!pci_domain || !plat_domain) {
		pr_err("GICv2m: Failed to create MSI domains\n");
		if (plat_domain)
			irq_domain_remove(plat_domain);
		if (pci_domain)
			irq_domain_remove(pci_domain);
		irq_domain_remove(inner_domain);
		return -ENOMEM;
	}
	return 0;
}

} // namespace

constinit const struct irq_domain_operations gicv2m_domain_ops = [] {
	struct irq_domain_operations o = {};
	o.alloc = gicv2m_irq_domain_alloc;
	o.free = gicv2m_irq_domain_free;
	return o;
}();

extern "C" {

int v2m_frame_add(struct fwnode_handle *fwnode, u32 spi_start, u32 nr_spis, struct resource *res)
{
	struct v2m_data *v2m = (struct v2m_data *)kzalloc(sizeof(*v2m), GFP_KERNEL);
	if (!v2m) {
		pr_err("GICv2m: Failed to allocate struct v2m_data.\n");
		return -ENOMEM;
	}
	INIT_LIST_HEAD(&v2m->entry);
	v2m->fwnode = fwnode;
	memcpy(&v2m->res, res, sizeof(struct resource));

	int ret;
	v2m->base = __ioremap(res->start, resource_size(res), PROT_DEVICE_nGnRE);
	if (!v2m->base) {
		pr_err("GICv2m: Failed to map GICv2m resource\n");
		kfree(v2m);
		return -ENOMEM;
	}

	if (spi_start && nr_spis) {
		v2m->spi_start = spi_start;
		v2m->nr_spis = nr_spis;
	} else {
		u32 typer = readl_relaxed((char *)v2m->base + V2M_MSI_TYPER);
		v2m->spi_start = (typer >> 16) & 0x3ff;
		v2m->nr_spis = typer & 0x3ff;
	}
	if (!is_valid_spi(v2m->spi_start, v2m->nr_spis)) {
		ret = -EINVAL;
		goto err_iounmap;
	}

	// Some frames take the SPI's offset from a base as message data.
	switch (readl_relaxed((char *)v2m->base + V2M_MSI_IIDR)) {
	case XGENE_GICV2M_MSI_IIDR:
		v2m->flags |= GICV2M_NEEDS_SPI_OFFSET;
		v2m->spi_offset = v2m->spi_start;
		break;
	case BCM_NS2_GICV2M_MSI_IIDR:
		v2m->flags |= GICV2M_NEEDS_SPI_OFFSET;
		v2m->spi_offset = 32;
		break;
	}

	v2m->bm = (unsigned long *)kzalloc(sizeof(long) * BITS_TO_LONGS(v2m->nr_spis), GFP_KERNEL);
	if (!v2m->bm) {
		ret = -ENOMEM;
		goto err_iounmap;
	}

	list_add_tail(&v2m->entry, &v2m_nodes);
	pr_info("GICv2m: range%pR, SPI[%d:%d]\n", res, (int)v2m->spi_start,
	        (int)(v2m->spi_start + v2m->nr_spis - 1));
	return 0;

err_iounmap:
	__iounmap(v2m->base);
	kfree(v2m);
	return ret;
}

int gicv2m_setup(struct fwnode_handle *parent_handle, struct irq_domain *parent)
{
	struct dt_node *node = to_of_node(parent_handle);
	// The frames of ACPI machines come with the ACPI tables.
	if (!node)
		return -EINVAL;

	int ret = 0;
	struct dt_node *child = of_node_get(node);
	while ((child = of_find_compatible_node(child, nullptr, "arm,gic-v2m-frame"))) {
		if (!of_find_property(child, "msi-controller", nullptr))
			continue;

		struct resource res;
		ret = of_address_to_resource(child, 0, &res);
		if (ret) {
			pr_err("GICv2m: Failed to allocate v2m resource.\n");
			of_node_put(child);
			break;
		}

		u32 spi_start = 0, nr_spis = 0;
		if (!of_property_read_u32(child, "arm,msi-base-spi", &spi_start) &&
		    !of_property_read_u32(child, "arm,msi-num-spis", &nr_spis))
			pr_info("GICv2m: DT overriding V2M MSI_TYPER (base:%u, num:%u)\n", spi_start, nr_spis);

		// The frame keeps the node's reference while it lives.
		ret = v2m_frame_add(of_fwnode_handle(of_node_get(child)), spi_start, nr_spis, &res);
		if (ret) {
			of_node_put(child);
			of_node_put(child);
			break;
		}
	}

	if (!ret)
		ret = gicv2m_allocate_domains(parent);
	if (ret)
		gicv2m_teardown();
	return ret;
}

struct v2m_data *gicv2m_first_frame(void)
{
	return list_first_entry_or_null(&v2m_nodes, struct v2m_data, entry);
}

}
