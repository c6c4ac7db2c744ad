// Per-CPU interrupt partitions. On some systems one PPI number is wired to
// different devices on different groups of CPUs. A partition descriptor
// splits such a per-CPU interrupt: a small domain whose hardware IDs are
// partition indexes, a demultiplexing flow handler chained on the
// underlying interrupt that hands each arrival to the partition of the CPU
// that took it, and a chip that forwards masking, state and type requests
// to the underlying chip only on the CPUs of the partition concerned.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/bitmap.h>
#include <zorva/slab.h>
#include <zorva/seq_file.h>
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/chained_irq.h>
#include "irq-partition-percpu.h"

namespace {

struct ppi_partition_desc *part_of(struct irq_data *d)
{
	return (struct ppi_partition_desc *)irq_data_get_irq_chip_data(d);
}

bool partition_check_cpu(struct ppi_partition_desc *part, unsigned int cpu, unsigned long hwirq)
{
	if (WARN_ON(cpu >= nr_cpu_ids))
		return false;
	return cpumask_test_cpu(cpu, &part->parts[hwirq].mask);
}

// The underlying interrupt's data and chip.
struct irq_data *underlying(struct ppi_partition_desc *part)
{
	return irq_desc_get_irq_data(part->chained_desc);
}

bool member(struct irq_data *d)
{
	return partition_check_cpu(part_of(d), smp_processor_id(), d->hwirq);
}

void partition_irq_mask(struct irq_data *d)
{
	struct irq_data *data = underlying(part_of(d));
	if (member(d) && data->chip->mask)
		data->chip->mask(data);
}

void partition_irq_unmask(struct irq_data *d)
{
	struct irq_data *data = underlying(part_of(d));
	if (member(d) && data->chip->unmask)
		data->chip->unmask(data);
}

int partition_irq_set_irqchip_state(struct irq_data *d, enum irqchip_irq_state which, bool val)
{
	struct irq_data *data = underlying(part_of(d));
	if (member(d) && data->chip->set_irqchip_state)
		return data->chip->set_irqchip_state(data, which, val);
	return -EINVAL;
}

int partition_irq_get_irqchip_state(struct irq_data *d, enum irqchip_irq_state which, bool *val)
{
	struct irq_data *data = underlying(part_of(d));
	if (member(d) && data->chip->get_irqchip_state)
		return data->chip->get_irqchip_state(data, which, val);
	return -EINVAL;
}

int partition_irq_set_type(struct irq_data *d, unsigned int type)
{
	struct irq_data *data = underlying(part_of(d));
	if (data->chip->set_type)
		return data->chip->set_type(data, type);
	return -EINVAL;
}

void partition_irq_print_chip(struct irq_data *d, struct seq_file *p)
{
	struct irq_data *data = underlying(part_of(d));
	seq_printf(p, " %5s-%lu", data->chip->name, data->hwirq);
}

constinit struct irq_chip partition_irq_chip = [] {
	struct irq_chip c = {};
	c.mask = partition_irq_mask;
	c.unmask = partition_irq_unmask;
	c.set_type = partition_irq_set_type;
	c.print_chip = partition_irq_print_chip;
	c.get_irqchip_state = partition_irq_get_irqchip_state;
	c.set_irqchip_state = partition_irq_set_irqchip_state;
	return c;
}();

// Runs on the CPU that took the underlying PPI: the first allocated
// partition holding that CPU gets it.
void partition_handle_irq(struct irq_desc *desc)
{
	struct ppi_partition_desc *part = (struct ppi_partition_desc *)irq_desc_get_handler_data(desc);
	struct irq_chip *chip = irq_desc_get_chip(desc);
	unsigned int cpu = smp_processor_id();

	chained_irq_enter(chip, desc);
	unsigned long hwirq;
	for (hwirq = find_next_bit(part->bitmap, part->nr_parts, 0); hwirq < (unsigned long)part->nr_parts;
	     hwirq = find_next_bit(part->bitmap, part->nr_parts, hwirq + 1))
		if (partition_check_cpu(part, cpu, hwirq))
			break;
	if (hwirq >= (unsigned long)part->nr_parts)
		handle_bad_irq(desc);
	else
		generic_handle_irq(irq_find_mapping(part->domain, hwirq));
	chained_irq_exit(chip, desc);
}

int partition_domain_alloc(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs, void *arg)
{
	BUG_ON(nr_irqs != 1);
	struct fw_interrupt_spec *fwspec = (struct fw_interrupt_spec *)arg;
	unsigned long hwirq;
	unsigned int type;
	int ret = domain->ops->translate(domain, fwspec, &hwirq, &type);
	if (ret)
		return ret;

	struct ppi_partition_desc *part = (struct ppi_partition_desc *)domain->host_data;
	set_bit(hwirq, part->bitmap);
	irq_set_chained_handler_and_data(irq_desc_get_irq(part->chained_desc), partition_handle_irq, part);
	irq_mark_percpu_devid_partitioned(virq, &part->parts[hwirq].mask);
	irq_domain_set_info(domain, virq, hwirq, &partition_irq_chip, part, handle_cpu_local_devid_irq, nullptr,
	                    nullptr);
	irq_set_status_flags(virq, IRQ_NOAUTOEN);
	return 0;
}

void partition_domain_free(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	BUG_ON(nr_irqs != 1);
	struct irq_data *d = irq_domain_get_irq_data(domain, virq);
	irq_set_handler(virq, nullptr);
	irq_domain_reset_irq_data(d);
}

} // namespace

extern "C" {

struct ppi_partition_desc *ppi_partition_desc_create(struct fwnode_handle *fwnode,
                                                     struct ppi_partition_affinity *parts, int nr_parts,
                                                     int chained_irq,
                                                     const struct irq_domain_operations *ops)
{
	BUG_ON(!ops->select || !ops->translate);
	struct ppi_partition_desc *desc = (struct ppi_partition_desc *)kzalloc(sizeof(*desc), GFP_KERNEL);
	if (!desc)
		return nullptr;
	desc->ops = *ops;
	desc->ops.alloc = partition_domain_alloc;
	desc->ops.free = partition_domain_free;

	desc->domain = irq_domain_create_linear(fwnode, (unsigned int)nr_parts, &desc->ops, desc);
	if (!desc->domain)
		goto out;
	desc->bitmap = (unsigned long *)kzalloc(BITS_TO_LONGS(nr_parts) * sizeof(long), GFP_KERNEL);
	if (WARN_ON(!desc->bitmap))
		goto out;
	desc->chained_desc = irq_to_desc((unsigned int)chained_irq);
	desc->nr_parts = nr_parts;
	desc->parts = parts;
	return desc;

out:
	if (desc->domain)
		irq_domain_remove(desc->domain);
	kfree(desc);
	return nullptr;
}

int ppi_partition_index_of(struct ppi_partition_desc *desc, struct fwnode_handle *partition_id)
{
	for (int i = 0; i < desc->nr_parts; i++)
		if (desc->parts[i].partition_id == partition_id)
			return i;
	WARN_ON(1);
	pr_err("Failed to find partition\n");
	return -EINVAL;
}

struct irq_domain *ppi_partition_domain_of(struct ppi_partition_desc *desc)
{
	return desc ? desc->domain : nullptr;
}

}
