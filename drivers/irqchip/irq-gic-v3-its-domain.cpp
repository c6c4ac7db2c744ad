// The ITS interrupt domain: its hardware IDs are LPIs, its parent is the
// GICv3 root domain, and MSI domains sit above it. A device gets one record
// per DeviceID with an interrupt translation table (ITT) and a block of
// LPIs; each vector is an event whose message writes the event number to
// the ITS's translation register. The hardware mapping follows the record:
// MAPD when it is made, MAPTI when an event is activated, DISCARD when it
// is deactivated, MAPD invalid when the last event goes.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/bitmap.h>
#include <zorva/bitops.h>
#include <zorva/log2.h>
#include <zorva/slab.h>
#include <zorva/mutex.h>
#include <zorva/topology.h>
#include <zorva/of.h>
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/msi.h>
#include <zorva/dma-iommu.h>
#include <asm/cacheflush.h>
#include "irq-gic-v3.h"
#include "irq-gic-v3-its.h"

// The LPI kind of a device-tree specifier of the GICv3 root domain.
#define GIC_IRQ_TYPE_LPI 0xa110c8edU

namespace {

// One record per DeviceID: the lookup and the creation of a record happen
// under this mutex, so two vectors of one DeviceID prepared at once share
// one record.
DEFINE_MUTEX(its_device_create_lock);

struct its_msi_device *its_dev_of(struct irq_data *d)
{
	return (struct its_msi_device *)irq_data_get_irq_chip_data(d);
}

bool irq_forwarded(struct irq_data *d) { return irqd_test(d, IRQ_STATE_FORWARDED); }

struct its_msi_device *its_find_device(struct its_unit *its, u32 dev_id)
{
	struct its_msi_device *dev, *found = nullptr;
	unsigned long flags;
	raw_spin_lock_irqsave(&its->lock, flags);
	list_for_each_entry(dev, &its->its_device_list, entry) {
		if (dev->device_id == dev_id) {
			found = dev;
			break;
		}
	}
	raw_spin_unlock_irqrestore(&its->lock, flags);
	return found;
}

// The ITT: max(2, vectors) entries, at least 256 bytes, with room to round
// its address up to 256 bytes.
size_t itt_bytes(struct its_unit *its, u32 nr_ites)
{
	return max((size_t)nr_ites * its->ite_size, (size_t)256) + 255;
}

void its_free_device(struct its_msi_device *dev)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&dev->its->lock, flags);
	list_del(&dev->entry);
	raw_spin_unlock_irqrestore(&dev->its->lock, flags);
	kfree(dev->itt);
	kfree(dev);
}

// --- The ITS chip ----------------------------------------------------------------------

void its_mask_irq(struct irq_data *d)
{
	if (irq_forwarded(d))
		its_vlpi_set_doorbell(d, false);
	lpi_config_update(d, LPI_PROP_ENABLED, 0);
}

void its_unmask_irq(struct irq_data *d)
{
	if (irq_forwarded(d))
		its_vlpi_set_doorbell(d, true);
	lpi_config_update(d, 0, LPI_PROP_ENABLED);
}

int its_set_affinity(struct irq_data *d, const struct cpumask *mask_val, bool force)
{
	struct its_msi_device *dev = its_dev_of(d);
	struct its_unit *its = dev->its;
	if (irq_forwarded(d))
		return -EINVAL;

	const struct cpumask *candidates = cpu_online_mask;
	if ((its->flags & ITS_FLAGS_WORKAROUND_CAVIUM_23144) && its->numa_node >= 0) {
		candidates = cpumask_of_node(its->numa_node);
		if (!cpumask_intersects(mask_val, candidates))
			return -EINVAL;
	}
	unsigned int cpu = cpumask_next_and(-1, mask_val, candidates);
	if (cpu >= nr_cpu_ids)
		return -EINVAL;

	u32 event = its_event_of(d);
	if (cpu != dev->event_map.col_map[event]) {
		its_send_movi(dev, &its->collections[cpu], event);
		dev->event_map.col_map[event] = (u16)cpu;
		cpumask_copy(irq_data_get_effective_affinity_mask(d), cpumask_of(cpu));
	}
	return IRQ_SET_MASK_OK_DONE;
}

void its_irq_compose_msi_msg(struct irq_data *d, struct msi_msg *msg)
{
	struct its_msi_device *dev = its_dev_of(d);
	u64 addr = dev->its->phys_base + GITS_TRANSLATER;
	msg->address_lo = (u32)addr;
	msg->address_hi = (u32)(addr >> 32);
	msg->data = its_event_of(d);
	iommu_dma_msi_msg_remap(d->irq, msg);
}

int its_irq_set_irqchip_state(struct irq_data *d, enum irqchip_irq_state which, bool state)
{
	if (which != IRQCHIP_STATE_PENDING)
		return -EINVAL;
	if (state)
		its_send_int(its_dev_of(d), its_event_of(d));
	else
		its_send_clear(its_dev_of(d), its_event_of(d));
	return 0;
}

constinit struct irq_chip its_irq_chip = [] {
	struct irq_chip c = {};
	c.name = "ITS";
	c.mask = its_mask_irq;
	c.unmask = its_unmask_irq;
	c.eoi = irq_chip_eoi_parent;
	c.set_affinity = its_set_affinity;
	c.compose_msi_msg = its_irq_compose_msi_msg;
	c.set_irqchip_state = its_irq_set_irqchip_state;
	c.set_vcpu_affinity = its_vlpi_set_vcpu_affinity;
	return c;
}();

// --- The domain -----------------------------------------------------------------------------

int its_irq_gic_domain_alloc(struct irq_domain *domain, unsigned int virq, unsigned long hwirq)
{
	struct fw_interrupt_spec fwspec = {};
	fwspec.fwnode = domain->parent->fwnode;
	if (is_of_node(fwspec.fwnode)) {
		fwspec.param_count = 3;
		fwspec.param[0] = GIC_IRQ_TYPE_LPI;
		fwspec.param[1] = (u32)hwirq;
		fwspec.param[2] = IRQ_TYPE_EDGE_RISING;
	} else if (is_irq_chip_fwnode(fwspec.fwnode)) {
		fwspec.param_count = 2;
		fwspec.param[0] = (u32)hwirq;
		fwspec.param[1] = IRQ_TYPE_EDGE_RISING;
	} else {
		return -EINVAL;
	}
	return irq_domain_alloc_irqs_parent(domain, virq, 1, &fwspec);
}

// Gives back the events of vectors [virq, virq + nr) whose levels were
// set up, and their parent interrupts.
void its_release_events(struct irq_domain *domain, unsigned int virq, unsigned int nr)
{
	for (unsigned int i = 0; i < nr; i++) {
		struct irq_data *d = irq_domain_get_irq_data(domain, virq + i);
		clear_bit(its_event_of(d), its_dev_of(d)->event_map.lpi_map);
		irq_domain_reset_irq_data(d);
	}
	if (nr)
		irq_domain_free_irqs_parent(domain, virq, nr);
}

int its_irq_domain_alloc(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs, void *args)
{
	struct msi_alloc_arg *info = (struct msi_alloc_arg *)args;
	struct its_msi_device *dev = (struct its_msi_device *)info->scratchpad[0];
	struct its_event_map *map = &dev->event_map;

	for (unsigned int i = 0; i < nr_irqs; i++) {
		unsigned long idx = find_next_zero_bit(map->lpi_map, map->nr_lpis, 0);
		if (idx >= (unsigned long)map->nr_lpis) {
			its_release_events(domain, virq, i);
			return -ENOSPC;
		}
		unsigned long hwirq = map->lpi_base + idx;
		set_bit(idx, map->lpi_map);

		int err = its_irq_gic_domain_alloc(domain, virq + i, hwirq);
		if (err) {
			clear_bit(idx, map->lpi_map);
			its_release_events(domain, virq, i);
			return err;
		}
		irq_domain_set_hwirq_and_chip(domain, virq + i, hwirq, &its_irq_chip, dev);
		irqd_set(irq_get_irq_data(virq + i), IRQ_STATE_SINGLE_TARGET | IRQ_STATE_RESEND_IN_PROGRESS);
		pr_debug("ID:%d pID:%d vID:%d\n", (int)idx, (int)hwirq, (int)(virq + i));
	}
	return 0;
}

void its_irq_domain_free(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	struct irq_data *first = irq_domain_get_irq_data(domain, virq);
	struct its_msi_device *dev = its_dev_of(first);
	struct its_event_map *map = &dev->event_map;

	for (unsigned int i = 0; i < nr_irqs; i++) {
		struct irq_data *d = irq_domain_get_irq_data(domain, virq + i);
		clear_bit(its_event_of(d), map->lpi_map);
		irq_domain_reset_irq_data(d);
	}

	// The last event takes the device's hardware mapping and record along.
	if (bitmap_empty(map->lpi_map, map->nr_lpis)) {
		its_lpi_block_free(map->lpi_map, (u32)map->lpi_base, (u32)map->nr_lpis);
		kfree(map->col_map);
		its_send_mapd(dev, false);
		its_free_device(dev);
	}
	irq_domain_free_irqs_parent(domain, virq, nr_irqs);
}

int its_irq_domain_activate(struct irq_domain *domain, struct irq_data *d, bool early)
{
	struct its_msi_device *dev = its_dev_of(d);
	struct its_unit *its = dev->its;
	u32 event = its_event_of(d);

	const struct cpumask *candidates = cpu_online_mask;
	if (its->numa_node >= 0)
		candidates = cpumask_of_node(its->numa_node);
	unsigned int cpu = cpumask_next_and(-1, candidates, cpu_online_mask);
	if (cpu >= nr_cpu_ids) {
		if (its->flags & ITS_FLAGS_WORKAROUND_CAVIUM_23144)
			return -EINVAL;
		cpu = cpumask_first(cpu_online_mask);
	}
	dev->event_map.col_map[event] = (u16)cpu;
	cpumask_copy(irq_data_get_effective_affinity_mask(d), cpumask_of(cpu));
	its_send_mapti(dev, (u32)d->hwirq, event);
	return 0;
}

void its_irq_domain_deactivate(struct irq_domain *domain, struct irq_data *d)
{
	its_send_discard(its_dev_of(d), its_event_of(d));
}

} // namespace

constinit const struct irq_domain_operations its_domain_ops = [] {
	struct irq_domain_operations o = {};
	o.alloc = its_irq_domain_alloc;
	o.free = its_irq_domain_free;
	o.activate = its_irq_domain_activate;
	o.deactivate = its_irq_domain_deactivate;
	return o;
}();

constinit struct msi_domain_callbacks its_msi_domain_ops = [] {
	struct msi_domain_callbacks o = {};
	o.prepare = its_msi_prepare;
	return o;
}();

extern "C" {

u32 its_event_of(struct irq_data *d)
{
	return (u32)(d->hwirq - its_dev_of(d)->event_map.lpi_base);
}

struct its_msi_device *its_create_msi_device(struct its_unit *its, u32 dev_id, int nvecs, bool alloc_lpis)
{
	struct its_table_desc *baser = its_find_baser(its, GITS_BASER_TYPE_DEVICE);
	if (baser) {
		if (!its_table_entry_ensure(baser, dev_id))
			return nullptr;
	} else if (dev_id && (u32)ilog2(dev_id) >= its->device_ids) {
		// Without a device table the ITS takes DeviceIDs of its width only.
		return nullptr;
	}

	if (WARN_ON(!is_power_of_2((unsigned long)nvecs)))
		nvecs = nvecs > 0 ? (int)roundup_pow_of_two((unsigned long)nvecs) : 1;

	u32 nr_ites = max(2, nvecs);
	size_t sz = itt_bytes(its, nr_ites);
	struct its_msi_device *dev = (struct its_msi_device *)kzalloc(sizeof(*dev), GFP_KERNEL);
	void *itt = kzalloc(sz, GFP_KERNEL);
	unsigned long *lpi_map = nullptr;
	u16 *col_map = nullptr;
	u32 lpi_base = 0;
	int nr_lpis = 0;
	if (alloc_lpis) {
		lpi_map = its_lpi_block_alloc(nvecs, &lpi_base, &nr_lpis);
		if (lpi_map)
			col_map = (u16 *)kzalloc(sizeof(*col_map) * nr_lpis, GFP_KERNEL);
	} else {
		col_map = (u16 *)kzalloc(sizeof(*col_map) * nr_ites, GFP_KERNEL);
	}

	if (!dev || !itt || !col_map || (alloc_lpis && !lpi_map)) {
		kfree(dev);
		kfree(itt);
		kfree(col_map);
		if (lpi_map)
			its_lpi_block_free(lpi_map, lpi_base, nr_lpis);
		return nullptr;
	}

	arm64_dcache_clean_poc(itt, sz);
	dev->its = its;
	dev->itt = itt;
	dev->nr_ites = nr_ites;
	dev->event_map.lpi_map = lpi_map;
	dev->event_map.col_map = col_map;
	dev->event_map.lpi_base = lpi_base;
	dev->event_map.nr_lpis = nr_lpis;
	mutex_init(&dev->event_map.vlpi_lock);
	dev->device_id = dev_id;

	unsigned long flags;
	raw_spin_lock_irqsave(&its->lock, flags);
	list_add(&dev->entry, &its->its_device_list);
	raw_spin_unlock_irqrestore(&its->lock, flags);

	its_send_mapd(dev, true);
	return dev;
}

int its_msi_prepare(struct irq_domain *domain, struct device *device, int nvec, struct msi_alloc_arg *info)
{
	struct its_unit *its = (struct its_unit *)msi_domain_info_get(domain)->data;
	u32 dev_id = (u32)info->scratchpad[0];

	// Without direct LPI injection the doorbell proxy owns its DeviceID.
	if (!its_rdists->has_direct_lpi && its_vpe_proxy_owns(its, dev_id)) {
		WARN_ONCE(true, "DevId %x clashes with GICv4 VPE proxy device\n", dev_id);
		return -EINVAL;
	}

	mutex_lock(&its_device_create_lock);
	struct its_msi_device *dev = its_find_device(its, dev_id);
	if (dev) {
		// Devices that share a DeviceID (PCI aliases) share one record.
		pr_debug("Reusing ITT for devID %x\n", dev_id);
	} else {
		dev = its_create_msi_device(its, dev_id, nvec, true);
		if (!dev) {
			mutex_unlock(&its_device_create_lock);
			return -ENOMEM;
		}
		pr_debug("ITT %d entries, %d bits\n", nvec, ilog2((unsigned long)nvec));
	}
	mutex_unlock(&its_device_create_lock);
	info->scratchpad[0] = (unsigned long)dev;
	return 0;
}

}
