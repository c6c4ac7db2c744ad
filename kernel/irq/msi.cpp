// MSI domains: a hierarchy domain whose parent is the controller receiving
// the message writes. The generic operations allocate and free vectors,
// compose and write each vector's message when it is activated (and again
// when its affinity moves it), and allocate or release all vectors of a
// device's MSI descriptors.
#include <zorva/msi.h>
#include <zorva/irqdomain.h>
#include <zorva/irqdesc.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include "internals.h"

namespace {

unsigned long default_hwirq_of(struct msi_domain_spec *, struct msi_alloc_arg *arg) { return arg->hwirq; }

int default_vector_init(struct irq_domain *domain, struct msi_domain_spec *info, unsigned int virq,
                        unsigned long hwirq, struct msi_alloc_arg *)
{
	irq_domain_set_hwirq_and_chip(domain, virq, hwirq, info->chip, info->chip_data);
	if (info->handler && info->handler_name) {
		__irq_set_handler(virq, info->handler, 0, info->handler_name);
		if (info->handler_data)
			irq_set_handler_data(virq, info->handler_data);
	}
	return 0;
}

int default_check(struct irq_domain *, struct msi_domain_spec *, struct device *) { return 0; }

int default_prepare(struct irq_domain *, struct device *, int, struct msi_alloc_arg *arg)
{
	memset(arg, 0, sizeof(*arg));
	return 0;
}

void default_attach_desc(struct msi_alloc_arg *arg, struct msi_desc *desc) { arg->desc = desc; }

struct msi_domain_callbacks default_callbacks = {
	.hwirq_of = default_hwirq_of,
	.vector_init = default_vector_init,
	.check = default_check,
	.prepare = default_prepare,
	.attach_desc = default_attach_desc,
};

void write_message(struct irq_data *data, struct msi_msg *msg)
{
	data->chip->write_msi_msg(data, msg);
	// The descriptor keeps the last message written.
	if (data->common->msi_desc)
		data->common->msi_desc->msg = *msg;
}

int msi_set_affinity(struct irq_data *data, const struct cpumask *mask, bool force)
{
	struct irq_data *parent = data->parent;

	if (!parent || !parent->chip->set_affinity)
		return -EINVAL;
	int ret = parent->chip->set_affinity(parent, mask, force);
	if (ret >= 0 && ret != IRQ_SET_MASK_OK_DONE) {
		struct msi_msg msg = {};
		if (!irq_chip_msi_compose(data, &msg))
			write_message(data, &msg);
	}
	return ret;
}

int msi_alloc(struct irq_domain *domain, unsigned int virq, unsigned int nr, void *argp)
{
	auto *info = (struct msi_domain_spec *)domain->host_data;
	struct msi_domain_callbacks *ops = info->ops;
	auto *arg = (struct msi_alloc_arg *)argp;
	unsigned long hwirq = ops->hwirq_of(info, arg);
	int ret;

	if (irq_find_mapping(domain, hwirq) > 0)
		return -EEXIST;
	if (domain->parent) {
		ret = irq_domain_alloc_irqs_parent(domain, virq, nr, arg);
		if (ret < 0)
			return ret;
	}
	for (unsigned int i = 0; i < nr; i++) {
		ret = ops->vector_init(domain, info, virq + i, hwirq + i, arg);
		if (ret < 0) {
			if (ops->vector_free)
				while (i-- > 0)
					ops->vector_free(domain, info, virq + i);
			irq_domain_free_top_levels(domain, virq, nr);
			return ret;
		}
	}
	return 0;
}

void msi_free(struct irq_domain *domain, unsigned int virq, unsigned int nr)
{
	auto *info = (struct msi_domain_spec *)domain->host_data;

	if (info->ops->vector_free)
		for (unsigned int i = 0; i < nr; i++)
			info->ops->vector_free(domain, info, virq + i);
	irq_domain_free_top_levels(domain, virq, nr);
}

int msi_activate(struct irq_domain *, struct irq_data *data, bool)
{
	struct msi_msg msg = {};

	// Every MSI hierarchy has a level that composes messages.
	int ret = irq_chip_msi_compose(data, &msg);
	if (WARN_ON(ret))
		return ret;
	write_message(data, &msg);
	return 0;
}

void msi_deactivate(struct irq_domain *, struct irq_data *data)
{
	struct msi_msg msg = {};
	write_message(data, &msg);
}

const struct irq_domain_operations msi_domain_ops = {
	.alloc = msi_alloc,
	.free = msi_free,
	.activate = msi_activate,
	.deactivate = msi_deactivate,
};

void fill_default_callbacks(struct msi_domain_spec *info)
{
	struct msi_domain_callbacks *ops = info->ops;

	if (!ops) {
		info->ops = &default_callbacks;
		return;
	}
	if (!ops->hwirq_of)
		ops->hwirq_of = default_hwirq_of;
	if (!ops->vector_init)
		ops->vector_init = default_vector_init;
	if (!ops->check)
		ops->check = default_check;
	if (!ops->prepare)
		ops->prepare = default_prepare;
	if (!ops->attach_desc)
		ops->attach_desc = default_attach_desc;
}

} // namespace

extern "C" {

struct irq_domain *msi_domain_create(struct fwnode_handle *fwnode, struct msi_domain_spec *info,
                                     struct irq_domain *parent)
{
	if (info->flags & MSI_DEFAULT_CALLBACKS)
		fill_default_callbacks(info);
	if (info->flags & MSI_DEFAULT_CHIP_OPS) {
		struct irq_chip *chip = info->chip;
		BUG_ON(!chip || !chip->mask || !chip->unmask);
		if (!chip->set_affinity)
			chip->set_affinity = msi_set_affinity;
	}

	struct irq_domain *domain =
		irq_domain_create_hierarchy(parent, IRQ_DOMAIN_MSI, 0, fwnode, &msi_domain_ops, info);
	if (domain && !domain->name && info->chip)
		domain->name = info->chip->name;
	return domain;
}

struct msi_domain_spec *msi_domain_info_get(struct irq_domain *domain)
{
	return (struct msi_domain_spec *)domain->host_data;
}

int msi_domain_prepare(struct irq_domain *domain, struct device *dev, int nvec, struct msi_alloc_arg *arg)
{
	struct msi_domain_spec *info = msi_domain_info_get(domain);
	int ret = info->ops->check(domain, info, dev);

	if (!ret)
		ret = info->ops->prepare(domain, dev, nvec, arg);
	return ret;
}

void msi_domain_release_device_irqs(struct irq_domain *domain, struct device *dev)
{
	struct msi_desc *desc;

	for_each_msi_entry(desc, dev) {
		if (desc->irq) {
			irq_domain_release_range(desc->irq, desc->vector_count);
			desc->irq = 0;
		}
	}
}

int msi_domain_alloc_irqs(struct irq_domain *domain, struct device *dev, int nvec)
{
	struct msi_domain_spec *info = msi_domain_info_get(domain);
	struct msi_domain_callbacks *ops = info->ops;
	struct msi_alloc_arg arg;
	struct msi_desc *desc;
	int ret = msi_domain_prepare(domain, dev, nvec, &arg);

	if (ret)
		return ret;

	for_each_msi_entry(desc, dev) {
		ops->attach_desc(&arg, desc);
		int virq = __irq_domain_alloc_irqs(domain, -1, desc->vector_count, dev_to_node(dev), &arg, false,
		                                   desc->affinity);
		if (virq < 0) {
			ret = -ENOSPC;
			if (ops->on_error)
				ret = ops->on_error(domain, desc, ret);
			if (ops->finish)
				ops->finish(&arg, ret);
			return ret;
		}
		for (unsigned int i = 0; i < desc->vector_count; i++)
			irq_attach_msi_desc_at((unsigned int)virq, i, desc);
	}
	if (ops->finish)
		ops->finish(&arg, 0);

	for_each_msi_entry(desc, dev) {
		if (desc->vector_count == 1)
			printk(KERN_DEBUG "irq %d for MSI\n", (int)desc->irq);
		else
			printk(KERN_DEBUG "irq [%d-%d] for MSI\n", (int)desc->irq,
			       (int)(desc->irq + desc->vector_count - 1));
		if (info->flags & MSI_ACTIVATE_EARLY) {
			// A vector that cannot be programmed must not be reported as
			// allocated.
			ret = irq_domain_activate_levels(irq_domain_get_irq_data(domain, desc->irq), true);
			if (ret) {
				msi_domain_release_device_irqs(domain, dev);
				return ret;
			}
		}
	}
	return 0;
}

int msi_domain_populate(struct irq_domain *domain, struct device *dev, int virq, int nvec,
                        struct msi_alloc_arg *arg)
{
	struct msi_domain_spec *info = msi_domain_info_get(domain);
	struct msi_desc *desc;
	int ret = 0;

	auto in_range = [&](const struct msi_desc *d) {
		return d->irq >= (unsigned int)virq && d->irq < (unsigned int)(virq + nvec);
	};

	for_each_msi_entry(desc, dev) {
		if (!in_range(desc))
			continue;
		if (WARN_ON(!desc->irq || desc->vector_count != 1)) {
			ret = -EINVAL;
			break;
		}
		info->ops->attach_desc(arg, desc);
		ret = domain->ops->alloc(domain, desc->irq, 1, arg);
		if (ret)
			break;
		irq_attach_msi_desc_at(desc->irq, 0, desc);
	}
	if (ret)
		for_each_msi_entry(desc, dev)
			if (in_range(desc))
				irq_domain_free_irqs_common(domain, desc->irq, 1);
	return ret;
}

struct msi_desc *msi_entry_alloc(struct device *dev, int nvec, const struct cpumask *affinity)
{
	auto *desc = (struct msi_desc *)kzalloc(sizeof(struct msi_desc), GFP_KERNEL);

	if (!desc)
		return nullptr;
	INIT_LIST_HEAD(&desc->list);
	desc->dev = dev;
	desc->vector_count = (unsigned int)nvec;
	if (affinity) {
		desc->affinity = (struct cpumask *)kmemdup(affinity, (size_t)nvec * sizeof(struct cpumask), GFP_KERNEL);
		if (!desc->affinity) {
			kfree(desc);
			return nullptr;
		}
	}
	return desc;
}

void msi_entry_free(struct msi_desc *entry)
{
	kfree(entry->affinity);
	kfree(entry);
}

void get_cached_msi_msg(unsigned int irq, struct msi_msg *msg)
{
	struct irq_data *data = irq_get_irq_data(irq);

	*msg = data->common->msi_desc->msg;
}

}
