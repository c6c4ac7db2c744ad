// Interrupt domains: creation and removal, the reverse maps (a linear
// array for small hardware numbers, a radix tree for the rest), simple
// one-by-one mappings, the translation of firmware interrupt specifiers,
// and hierarchies in which every level of an interrupt has its own
// irq_data, with their activation when the interrupt starts.
#include <zorva/irqdomain.h>
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/of.h>
#include <zorva/of_numa.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/mutex.h>
#include <zorva/atomic.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include "internals.h"

extern "C" {
struct irq_domain *default_irq_domain;
// The table only marks a handle as an interrupt-chip handle.
const struct fwnode_ops irq_chip_fwnode_ops = {};
}

namespace {

LIST_HEAD(irq_domain_list);
DEFINE_MUTEX(irq_domain_mutex);
DEFINE_MUTEX(revmap_trees_mutex);
atomic_t unknown_domains;

struct mutex_guard {
	explicit mutex_guard(struct mutex *m) : m_(m) { mutex_lock(m_); }
	~mutex_guard() { mutex_unlock(m_); }
	mutex_guard(const mutex_guard &) = delete;
	mutex_guard &operator=(const mutex_guard &) = delete;
	struct mutex *m_;
};

struct dt_node *domain_of_node(struct irq_domain *d) { return to_of_node(d->fwnode); }

const char *node_name(struct dt_node *node) { return node ? node->full_name : "<no-node>"; }

int node_nid(struct dt_node *node) { return node ? of_node_to_nid(node) : NUMA_NO_NODE; }

void set_mapping(struct irq_domain *domain, unsigned long hwirq, struct irq_data *data)
{
	if (hwirq < domain->revmap_size) {
		domain->linear_revmap[hwirq] = data->irq;
	} else {
		mutex_guard guard(&revmap_trees_mutex);
		radix_tree_insert(&domain->revmap_tree, hwirq, data);
	}
}

void clear_mapping(struct irq_domain *domain, unsigned long hwirq)
{
	if (hwirq < domain->revmap_size) {
		domain->linear_revmap[hwirq] = 0;
	} else {
		mutex_guard guard(&revmap_trees_mutex);
		radix_tree_delete(&domain->revmap_tree, hwirq);
	}
}

// A tree entry follows its level when the level moves (push and pop).
void fix_revmap(struct irq_data *d)
{
	if (d->hwirq < d->domain->revmap_size)
		return;
	mutex_guard guard(&revmap_trees_mutex);
	void **slot = radix_tree_lookup_slot(&d->domain->revmap_tree, d->hwirq);
	if (slot)
		radix_tree_replace_slot(&d->domain->revmap_tree, slot, d);
}

// Interrupt numbers near a hardware number (a fixed one exactly).
int alloc_descs_near(int virq, unsigned int cnt, unsigned long hwirq, int node, const struct cpumask *affinity)
{
	if (virq >= 0)
		return __irq_alloc_descs(virq, (unsigned int)virq, cnt, node, THIS_MODULE, affinity);
	unsigned int hint = (unsigned int)(hwirq % nr_irqs);
	if (hint == 0)
		hint = 1;
	int ret = __irq_alloc_descs(-1, hint, cnt, node, THIS_MODULE, affinity);
	if (ret <= 0 && hint > 1)
		ret = __irq_alloc_descs(-1, 1, cnt, node, THIS_MODULE, affinity);
	return ret;
}

int translate(struct irq_domain *d, struct fw_interrupt_spec *fwspec, unsigned long *hwirq, unsigned int *type)
{
	if (d->ops->translate)
		return d->ops->translate(d, fwspec, hwirq, type);
	if (d->ops->xlate)
		return d->ops->xlate(d, to_of_node(fwspec->fwnode), fwspec->param, (unsigned int)fwspec->param_count,
		                     hwirq, type);
	*hwirq = fwspec->param[0];
	*type = IRQ_TYPE_NONE;
	return 0;
}

struct irq_data *insert_level(struct irq_domain *domain, struct irq_data *child)
{
	int node = (int)child->common->node;
	auto *data = (struct irq_data *)kzalloc_node(sizeof(struct irq_data), GFP_KERNEL, node);

	if (data) {
		child->parent = data;
		data->irq = child->irq;
		data->common = child->common;
		data->domain = domain;
		data->chip = &no_irq_chip;
	}
	return data;
}

int alloc_levels(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	for (unsigned int i = 0; i < nr_irqs; i++) {
		struct irq_data *data = irq_get_irq_data(virq + i);
		data->domain = domain;
		for (struct irq_domain *parent = domain->parent; parent; parent = parent->parent) {
			data = insert_level(parent, data);
			if (!data) {
				irq_domain_free_levels(virq, i + 1);
				return -ENOMEM;
			}
		}
	}
	return 0;
}

// Makes a freshly allocated interrupt visible in the reverse maps of all
// its levels.
void publish_levels(unsigned int virq)
{
	for (struct irq_data *data = irq_get_irq_data(virq); data; data = data->parent) {
		struct irq_domain *domain = data->domain;
		domain->mapcount++;
		set_mapping(domain, data->hwirq, data);
		if (!domain->name && data->chip)
			domain->name = data->chip->name;
	}
	irq_clear_status_flags(virq, IRQ_NOREQUEST);
}

void unpublish_levels(unsigned int virq)
{
	irq_set_status_flags(virq, IRQ_NOREQUEST);
	irq_set_chip_and_handler(virq, nullptr, nullptr);
	synchronize_irq(virq);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	for (struct irq_data *data = irq_get_irq_data(virq); data; data = data->parent) {
		struct irq_domain *domain = data->domain;
		domain->mapcount--;
		clear_mapping(domain, data->hwirq);
	}
}

int activate_level(struct irq_data *d, bool early)
{
	int ret = 0;

	if (d && d->domain) {
		struct irq_domain *domain = d->domain;
		if (d->parent)
			ret = activate_level(d->parent, early);
		if (!ret && domain->ops->activate) {
			ret = domain->ops->activate(domain, d, early);
			// Undo what the levels toward the root did.
			if (ret && d->parent) {
				for (struct irq_data *p = d->parent; p; p = p->parent)
					if (p->domain && p->domain->ops->deactivate)
						p->domain->ops->deactivate(p->domain, p);
			}
		}
	}
	return ret;
}

} // namespace

extern "C" {

struct fwnode_handle *__irq_domain_alloc_fwnode(unsigned int type, int id, const char *name, void *data)
{
	auto *fwid = (struct irq_chip_fw_handle *)kzalloc(sizeof(struct irq_chip_fw_handle), GFP_KERNEL);
	char *n;

	switch (type) {
	case IRQCHIP_FWNODE_NAMED:
		n = kstrdup(name, GFP_KERNEL);
		break;
	case IRQCHIP_FWNODE_NAMED_ID:
		n = kasprintf(GFP_KERNEL, "%s-%d", name, id);
		break;
	default:
		n = kasprintf(GFP_KERNEL, "irqchip@%p", data);
		break;
	}
	if (!fwid || !n) {
		kfree(n);
		kfree(fwid);
		return nullptr;
	}
	fwid->type = (int)type;
	fwid->name = n;
	fwid->data = data;
	fwid->fwnode.ops = &irq_chip_fwnode_ops;
	return &fwid->fwnode;
}

bool is_irq_chip_fwnode(const struct fwnode_handle *fwnode)
{
	return fwnode && fwnode->ops == &irq_chip_fwnode_ops;
}

void irq_domain_free_fwnode(struct fwnode_handle *fwnode)
{
	if (WARN_ON(!is_irq_chip_fwnode(fwnode)))
		return;
	auto *fwid = container_of(fwnode, struct irq_chip_fw_handle, fwnode);
	kfree(fwid->name);
	kfree(fwid);
}

struct irq_domain *__irq_domain_add(struct fwnode_handle *fwnode, int size, unsigned long hwirq_max,
                                    int direct_max, const struct irq_domain_operations *ops, void *host_data)
{
	struct dt_node *of_node = to_of_node(fwnode);
	auto *domain = (struct irq_domain *)kzalloc_node(sizeof(struct irq_domain) + sizeof(u32) * (size_t)size, GFP_KERNEL,
	                                                 node_nid(of_node));
	if (WARN_ON(!domain))
		return nullptr;

	if (is_irq_chip_fwnode(fwnode)) {
		auto *fwid = container_of(fwnode, struct irq_chip_fw_handle, fwnode);
		if (fwid->type == IRQCHIP_FWNODE_NAMED || fwid->type == IRQCHIP_FWNODE_NAMED_ID) {
			domain->name = kstrdup(fwid->name, GFP_KERNEL);
			if (!domain->name) {
				kfree(domain);
				return nullptr;
			}
			domain->flags |= IRQ_DOMAIN_NAME_ALLOCATED;
		} else {
			domain->fwnode = fwnode;
			domain->name = fwid->name;
		}
	} else if (of_node) {
		// A device-tree path makes a name without directory separators.
		char *name = kstrdup(of_node->full_name, GFP_KERNEL);
		if (!name) {
			kfree(domain);
			return nullptr;
		}
		for (char *p = name; *p; p++)
			if (*p == '/')
				*p = ':';
		domain->name = name;
		domain->fwnode = fwnode;
		domain->flags |= IRQ_DOMAIN_NAME_ALLOCATED;
	}
	if (!domain->name) {
		if (fwnode)
			printk(KERN_ERR "irq: Invalid fwnode type for irqdomain\n");
		domain->name = kasprintf(GFP_KERNEL, "unknown-%d", atomic_add_return(1, &unknown_domains));
		if (!domain->name) {
			kfree(domain);
			return nullptr;
		}
		domain->flags |= IRQ_DOMAIN_NAME_ALLOCATED;
	}

	of_node_get(of_node);
	INIT_RADIX_TREE(&domain->revmap_tree, GFP_KERNEL);
	domain->ops = ops;
	domain->host_data = host_data;
	domain->hwirq_max = hwirq_max;
	domain->revmap_size = (u32)size;
	domain->revmap_direct_max_irq = (u32)direct_max;
	if (ops->alloc)
		domain->flags |= IRQ_DOMAIN_HIERARCHY;

	{
		mutex_guard guard(&irq_domain_mutex);
		list_add(&domain->link, &irq_domain_list);
	}
	printk(KERN_DEBUG "irq: Added domain %s\n", domain->name);
	return domain;
}

struct irq_domain *irq_domain_create_hierarchy(struct irq_domain *parent, unsigned int flags, unsigned int size,
                                               struct fwnode_handle *fwnode,
                                               const struct irq_domain_operations *ops, void *host_data)
{
	struct irq_domain *domain = size ? irq_domain_create_linear(fwnode, size, ops, host_data)
	                                 : irq_domain_create_tree(fwnode, ops, host_data);
	if (domain) {
		domain->parent = parent;
		domain->flags |= flags;
	}
	return domain;
}

struct irq_domain *irq_domain_add_simple(struct dt_node *of_node, unsigned int size, unsigned int first_irq,
                                         const struct irq_domain_operations *ops, void *host_data)
{
	struct irq_domain *domain = __irq_domain_add(of_fwnode_handle(of_node), (int)size, size, 0, ops, host_data);

	if (!domain)
		return nullptr;
	if (first_irq > 0) {
		int ret = __irq_alloc_descs((int)first_irq, first_irq, size, node_nid(of_node), THIS_MODULE, nullptr);
		if (ret < 0)
			printk(KERN_INFO "irq: Cannot allocate irq_descs @ IRQ%d, assuming pre-allocated\n",
			       (int)first_irq);
		irq_domain_associate_many(domain, first_irq, 0, (int)size);
	}
	return domain;
}

struct irq_domain *irq_domain_add_legacy(struct dt_node *of_node, unsigned int size, unsigned int first_irq,
                                         unsigned long first_hwirq, const struct irq_domain_operations *ops,
                                         void *host_data)
{
	struct irq_domain *domain = __irq_domain_add(of_fwnode_handle(of_node), (int)(first_hwirq + size),
	                                             first_hwirq + size, 0, ops, host_data);
	if (domain)
		irq_domain_associate_many(domain, first_irq, first_hwirq, (int)size);
	return domain;
}

void irq_domain_remove(struct irq_domain *domain)
{
	{
		mutex_guard guard(&irq_domain_mutex);
		WARN_ON(!radix_tree_empty(&domain->revmap_tree));
		list_del(&domain->link);
		if (unlikely(default_irq_domain == domain))
			irq_set_default_host(nullptr);
	}
	printk(KERN_DEBUG "irq: Removed domain %s\n", domain->name);
	irq_domain_release_generic_chips(domain);
	of_node_put(domain_of_node(domain));
	if (domain->flags & IRQ_DOMAIN_NAME_ALLOCATED)
		kfree(domain->name);
	kfree(domain);
}

void irq_set_default_host(struct irq_domain *domain)
{
	printk(KERN_DEBUG "irq: Default domain set to @0x%p\n", domain);
	default_irq_domain = domain;
}

void irq_domain_rename_for_bus(struct irq_domain *domain, enum irq_domain_bus_token bus_token)
{
	if (domain->bus_token == bus_token)
		return;
	mutex_guard guard(&irq_domain_mutex);
	domain->bus_token = bus_token;
	char *name = kasprintf(GFP_KERNEL, "%s-%d", domain->name, (int)bus_token);
	if (!name)
		return;
	if (domain->flags & IRQ_DOMAIN_NAME_ALLOCATED)
		kfree(domain->name);
	else
		domain->flags |= IRQ_DOMAIN_NAME_ALLOCATED;
	domain->name = name;
}

struct irq_domain *irq_find_matching_fwspec(struct fw_interrupt_spec *fwspec, enum irq_domain_bus_token bus_token)
{
	struct fwnode_handle *fwnode = fwspec->fwnode;
	struct irq_domain *h;

	mutex_guard guard(&irq_domain_mutex);
	list_for_each_entry(h, &irq_domain_list, link) {
		int rc;
		if (h->ops->select && fwspec->param_count)
			rc = h->ops->select(h, fwspec, bus_token);
		else if (h->ops->match)
			rc = h->ops->match(h, to_of_node(fwnode), bus_token);
		else
			rc = fwnode && h->fwnode == fwnode &&
			     (bus_token == DOMAIN_BUS_ANY || h->bus_token == bus_token);
		if (rc)
			return h;
	}
	return nullptr;
}

unsigned int irq_find_mapping(struct irq_domain *domain, unsigned long hwirq)
{
	struct irq_data *data;

	if (!domain)
		domain = default_irq_domain;
	if (!domain)
		return 0;
	if (hwirq < domain->revmap_direct_max_irq) {
		data = irq_domain_get_irq_data(domain, (unsigned int)hwirq);
		if (data && data->hwirq == hwirq)
			return (unsigned int)hwirq;
	}
	if (hwirq < domain->revmap_size)
		return domain->linear_revmap[hwirq];
	rcu_read_lock();
	data = (struct irq_data *)radix_tree_lookup(&domain->revmap_tree, hwirq);
	rcu_read_unlock();
	return data ? data->irq : 0;
}

struct irq_data *irq_domain_get_irq_data(struct irq_domain *domain, unsigned int virq)
{
	for (struct irq_data *data = irq_get_irq_data(virq); data; data = data->parent)
		if (data->domain == domain)
			return data;
	return nullptr;
}

bool irq_domain_remaps_msi(struct irq_domain *domain)
{
	for (; domain; domain = domain->parent)
		if (domain->flags & IRQ_DOMAIN_MSI_REMAP)
			return true;
	return false;
}

bool irq_domain_check_msi_remap(void)
{
	struct irq_domain *h;

	mutex_guard guard(&irq_domain_mutex);
	list_for_each_entry(h, &irq_domain_list, link)
		if (irq_domain_is_msi(h) && !irq_domain_remaps_msi(h))
			return false;
	return true;
}

int irq_domain_associate(struct irq_domain *domain, unsigned int virq, unsigned long hwirq)
{
	struct irq_data *data = irq_get_irq_data(virq);

	if (WARN(hwirq >= domain->hwirq_max, "error: hwirq 0x%x is too large for %s\n", (int)hwirq, domain->name))
		return -EINVAL;
	if (WARN(!data, "error: virq%i is not allocated", (int)virq))
		return -EINVAL;
	if (WARN(data->domain, "error: virq%i is already associated", (int)virq))
		return -EINVAL;

	{
		mutex_guard guard(&irq_domain_mutex);
		data->hwirq = hwirq;
		data->domain = domain;
		if (domain->ops->map) {
			int ret = domain->ops->map(domain, virq, hwirq);
			if (ret) {
				// -EPERM is a silent refusal.
				if (ret != -EPERM)
					printk(KERN_INFO "irq: %s didn't like hwirq-0x%lx to VIRQ%i mapping (rc=%d)\n",
					       domain->name, hwirq, (int)virq, ret);
				data->domain = nullptr;
				data->hwirq = 0;
				return ret;
			}
			if (!domain->name && data->chip)
				domain->name = data->chip->name;
		}
		domain->mapcount++;
		set_mapping(domain, hwirq, data);
	}
	irq_clear_status_flags(virq, IRQ_NOREQUEST);
	return 0;
}

void irq_domain_associate_many(struct irq_domain *domain, unsigned int irq_base, unsigned long hwirq_base,
                               int count)
{
	printk(KERN_DEBUG "irq: %s(%s, irqbase=%i, hwbase=%i, count=%i)\n", __func__,
	       node_name(domain_of_node(domain)), (int)irq_base, (int)hwirq_base, count);
	for (int i = 0; i < count; i++)
		irq_domain_associate(domain, irq_base + (unsigned int)i, hwirq_base + (unsigned long)i);
}

void irq_domain_unassociate(struct irq_domain *domain, unsigned int irq)
{
	struct irq_data *data = irq_get_irq_data(irq);

	if (WARN(!data || data->domain != domain, "virq%i doesn't exist; cannot disassociate\n", (int)irq))
		return;
	unsigned long hwirq = data->hwirq;

	irq_set_status_flags(irq, IRQ_NOREQUEST);
	irq_set_chip_and_handler(irq, nullptr, nullptr);
	// No CPU may still be in the old handler when the mapping goes.
	synchronize_irq(irq);
	if (domain->ops->unmap)
		domain->ops->unmap(domain, irq);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	data->domain = nullptr;
	data->hwirq = 0;
	domain->mapcount--;
	clear_mapping(domain, hwirq);
}

unsigned int irq_create_mapping(struct irq_domain *domain, unsigned long hwirq)
{
	printk(KERN_DEBUG "irq: irq_create_mapping(0x%p, 0x%lx)\n", domain, hwirq);
	if (!domain)
		domain = default_irq_domain;
	if (!domain) {
		WARN(1, "%s(, %lx) called with NULL domain\n", __func__, hwirq);
		return 0;
	}
	printk(KERN_DEBUG "irq: -> using domain @%p\n", domain);

	struct dt_node *of_node = domain_of_node(domain);
	unsigned int virq = irq_find_mapping(domain, hwirq);
	if (virq) {
		printk(KERN_DEBUG "irq: -> existing mapping on virq %d\n", (int)virq);
		return virq;
	}
	int ret = alloc_descs_near(-1, 1, hwirq, node_nid(of_node), nullptr);
	if (ret <= 0) {
		printk(KERN_DEBUG "irq: -> virq allocation failed\n");
		return 0;
	}
	virq = (unsigned int)ret;
	if (irq_domain_associate(domain, virq, hwirq)) {
		irq_free_desc(virq);
		return 0;
	}
	printk(KERN_DEBUG "irq: irq %lu on domain %s mapped to virtual irq %u\n", hwirq, node_name(of_node), virq);
	return virq;
}

int irq_create_strict_mappings(struct irq_domain *domain, unsigned int irq_base, unsigned long hwirq_base,
                               int count)
{
	int ret = __irq_alloc_descs((int)irq_base, irq_base, (unsigned int)count, node_nid(domain_of_node(domain)),
	                            THIS_MODULE, nullptr);
	if (ret < 0)
		return ret;
	irq_domain_associate_many(domain, irq_base, hwirq_base, count);
	return 0;
}

unsigned int irq_create_direct_mapping(struct irq_domain *domain)
{
	if (!domain)
		domain = default_irq_domain;
	if (!domain)
		return 0;
	int ret = __irq_alloc_descs(-1, 1, 1, node_nid(domain_of_node(domain)), THIS_MODULE, nullptr);
	if (ret <= 0) {
		printk(KERN_DEBUG "irq: create_direct virq allocation failed\n");
		return 0;
	}
	unsigned int virq = (unsigned int)ret;
	if (virq >= domain->revmap_direct_max_irq) {
		printk(KERN_ERR "irq: ERROR: no free irqs available below %i maximum\n",
		       (int)domain->revmap_direct_max_irq);
		irq_free_desc(virq);
		return 0;
	}
	printk(KERN_DEBUG "irq: create_direct obtained virq %d\n", (int)virq);
	if (irq_domain_associate(domain, virq, virq)) {
		irq_free_desc(virq);
		return 0;
	}
	return virq;
}

void irq_dispose_mapping(unsigned int virq)
{
	struct irq_data *data = irq_get_irq_data(virq);

	if (!virq || !data)
		return;
	struct irq_domain *domain = data->domain;
	if (WARN_ON(!domain))
		return;
	if (irq_domain_is_hierarchy(domain)) {
		irq_domain_release_range(virq, 1);
	} else {
		irq_domain_unassociate(domain, virq);
		irq_free_desc(virq);
	}
}

int irq_domain_xlate_onecell(struct irq_domain *, struct dt_node *, const u32 *intspec, unsigned int intsize,
                             unsigned long *out_hwirq, unsigned int *out_type)
{
	if (WARN_ON(intsize < 1))
		return -EINVAL;
	*out_hwirq = intspec[0];
	*out_type = IRQ_TYPE_NONE;
	return 0;
}

int irq_domain_xlate_twocell(struct irq_domain *, struct dt_node *, const u32 *intspec, unsigned int intsize,
                             unsigned long *out_hwirq, unsigned int *out_type)
{
	if (WARN_ON(intsize < 2))
		return -EINVAL;
	*out_hwirq = intspec[0];
	*out_type = intspec[1] & IRQ_TYPE_SENSE_MASK;
	return 0;
}

int irq_domain_xlate_onetwocell(struct irq_domain *, struct dt_node *, const u32 *intspec, unsigned int intsize,
                                unsigned long *out_hwirq, unsigned int *out_type)
{
	if (WARN_ON(intsize < 1))
		return -EINVAL;
	*out_hwirq = intspec[0];
	*out_type = intsize > 1 ? intspec[1] & IRQ_TYPE_SENSE_MASK : IRQ_TYPE_NONE;
	return 0;
}

unsigned int irq_create_fwspec_mapping(struct fw_interrupt_spec *fwspec)
{
	struct irq_domain *domain;
	unsigned long hwirq;
	unsigned int type = IRQ_TYPE_NONE;
	unsigned int virq;

	if (fwspec->fwnode) {
		domain = irq_find_matching_fwspec(fwspec, DOMAIN_BUS_WIRED);
		if (!domain)
			domain = irq_find_matching_fwspec(fwspec, DOMAIN_BUS_ANY);
	} else {
		domain = default_irq_domain;
	}
	if (!domain) {
		printk(KERN_WARNING "irq: no irq domain found for %s !\n", node_name(to_of_node(fwspec->fwnode)));
		return 0;
	}
	if (translate(domain, fwspec, &hwirq, &type))
		return 0;
	if (WARN_ON(type & ~IRQ_TYPE_SENSE_MASK))
		type &= IRQ_TYPE_SENSE_MASK;

	virq = irq_find_mapping(domain, hwirq);
	if (virq) {
		struct irq_data *data = irq_get_irq_data(virq);
		if (!data)
			return 0;
		u32 current_type = irqd_get_trigger_type(data);
		if (type == IRQ_TYPE_NONE || type == current_type)
			return virq;
		if (current_type == IRQ_TYPE_NONE) {
			irqd_set_trigger_type(data, type);
			return virq;
		}
		printk(KERN_WARNING "irq: type mismatch, failed to map hwirq-%lu for %s!\n", hwirq,
		       node_name(to_of_node(fwspec->fwnode)));
		return 0;
	}

	bool hierarchy = irq_domain_is_hierarchy(domain);
	if (hierarchy) {
		int ret = irq_domain_alloc_irqs(domain, 1, NUMA_NO_NODE, fwspec);
		if (ret <= 0)
			return 0;
		virq = (unsigned int)ret;
	} else {
		virq = irq_create_mapping(domain, hwirq);
		if (!virq)
			return 0;
	}
	struct irq_data *data = irq_get_irq_data(virq);
	if (!data) {
		if (hierarchy)
			irq_domain_release_range(virq, 1);
		else
			irq_dispose_mapping(virq);
		return 0;
	}
	irqd_set_trigger_type(data, type);
	return virq;
}

unsigned int irq_create_of_mapping(struct dt_node *node, const u32 *args, int args_count)
{
	struct fw_interrupt_spec fwspec = {};

	if (args_count < 0 || args_count > IRQ_DOMAIN_IRQ_SPEC_PARAMS)
		return 0;
	fwspec.fwnode = of_fwnode_handle(node);
	fwspec.param_count = args_count;
	for (int i = 0; i < args_count; i++)
		fwspec.param[i] = args[i];
	return irq_create_fwspec_mapping(&fwspec);
}

// ---------------------------------------------------------------------------
// Hierarchies.

void irq_domain_free_levels(unsigned int virq, unsigned int nr_irqs)
{
	for (unsigned int i = 0; i < nr_irqs; i++) {
		struct irq_data *data = irq_get_irq_data(virq + i);
		struct irq_data *tmp = data->parent;
		data->parent = nullptr;
		data->domain = nullptr;
		while (tmp) {
			data = tmp;
			tmp = tmp->parent;
			kfree(data);
		}
	}
}

int __irq_domain_alloc_irqs(struct irq_domain *domain, int irq_base, unsigned int nr_irqs, int node, void *arg,
                            bool realloc, const struct cpumask *affinity)
{
	int virq, ret;
	bool own_descs = !(realloc && irq_base >= 0);

	if (!domain) {
		domain = default_irq_domain;
		if (WARN(!domain, "domain is NULL; cannot allocate IRQ\n"))
			return -EINVAL;
	}
	if (!domain->ops->alloc) {
		printk(KERN_DEBUG "irq: domain->ops->alloc() is NULL\n");
		return -ENOSYS;
	}

	if (!own_descs) {
		virq = irq_base;
	} else {
		virq = alloc_descs_near(irq_base, nr_irqs, 0, node, affinity);
		if (virq < 0) {
			printk(KERN_DEBUG "irq: cannot allocate IRQ(base %d, count %d)\n", irq_base, (int)nr_irqs);
			return virq;
		}
	}

	if (alloc_levels(domain, (unsigned int)virq, nr_irqs)) {
		printk(KERN_DEBUG "irq: cannot allocate memory for IRQ%d\n", virq);
		ret = -ENOMEM;
		goto out_free_desc;
	}

	{
		mutex_guard guard(&irq_domain_mutex);
		ret = domain->ops->alloc(domain, (unsigned int)virq, nr_irqs, arg);
		if (ret >= 0)
			for (unsigned int i = 0; i < nr_irqs; i++)
				publish_levels((unsigned int)virq + i);
	}
	if (ret < 0)
		goto out_free_levels;
	return virq;

out_free_levels:
	irq_domain_free_levels((unsigned int)virq, nr_irqs);
out_free_desc:
	// Numbers the caller brought along stay the caller's.
	if (own_descs)
		irq_free_descs((unsigned int)virq, nr_irqs);
	return ret;
}

void irq_domain_release_range(unsigned int virq, unsigned int nr_irqs)
{
	struct irq_data *data = irq_get_irq_data(virq);

	if (WARN(!data || !data->domain || !data->domain->ops->free, "NULL pointer, cannot free irq\n"))
		return;
	{
		mutex_guard guard(&irq_domain_mutex);
		for (unsigned int i = 0; i < nr_irqs; i++)
			unpublish_levels(virq + i);
		data->domain->ops->free(data->domain, virq, nr_irqs);
	}
	irq_domain_free_levels(virq, nr_irqs);
	irq_free_descs(virq, nr_irqs);
}

int irq_domain_alloc_irqs_parent(struct irq_domain *domain, unsigned int irq_base, unsigned int nr_irqs,
                                 void *arg)
{
	if (!domain->parent || !domain->parent->ops->alloc)
		return -ENOSYS;
	return domain->parent->ops->alloc(domain->parent, irq_base, nr_irqs, arg);
}

void irq_domain_free_irqs_parent(struct irq_domain *domain, unsigned int irq_base, unsigned int nr_irqs)
{
	if (domain->parent && domain->parent->ops->free)
		domain->parent->ops->free(domain->parent, irq_base, nr_irqs);
}

int irq_domain_set_hwirq_and_chip(struct irq_domain *domain, unsigned int virq, unsigned long hwirq,
                                  struct irq_chip *chip, void *chip_data)
{
	struct irq_data *data = irq_domain_get_irq_data(domain, virq);

	if (!data)
		return -ENOENT;
	data->hwirq = hwirq;
	data->chip = chip ? chip : &no_irq_chip;
	data->chip_data = chip_data;
	return 0;
}

void irq_domain_set_info(struct irq_domain *domain, unsigned int virq, unsigned long hwirq, struct irq_chip *chip,
                         void *chip_data, irq_flow_handler_t handler, void *handler_data,
                         const char *handler_name)
{
	irq_domain_set_hwirq_and_chip(domain, virq, hwirq, chip, chip_data);
	__irq_set_handler(virq, handler, 0, handler_name);
	irq_set_handler_data(virq, handler_data);
}

void irq_domain_reset_irq_data(struct irq_data *irq_data)
{
	irq_data->hwirq = 0;
	irq_data->chip = &no_irq_chip;
	irq_data->chip_data = nullptr;
}

void irq_domain_free_irqs_common(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	for (unsigned int i = 0; i < nr_irqs; i++) {
		struct irq_data *data = irq_domain_get_irq_data(domain, virq + i);
		if (data)
			irq_domain_reset_irq_data(data);
	}
	irq_domain_free_irqs_parent(domain, virq, nr_irqs);
}

void irq_domain_free_top_levels(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	for (unsigned int i = 0; i < nr_irqs; i++) {
		irq_set_handler_data(virq + i, nullptr);
		irq_set_handler(virq + i, nullptr);
	}
	irq_domain_free_irqs_common(domain, virq, nr_irqs);
}

int irq_domain_activate_levels(struct irq_data *irq_data, bool early)
{
	int ret = 0;

	if (!irqd_test(irq_data, IRQ_STATE_ACTIVATED)) {
		ret = activate_level(irq_data, early);
		if (!ret)
			irqd_set(irq_data, IRQ_STATE_ACTIVATED);
	}
	return ret;
}

void irq_domain_deactivate_levels(struct irq_data *irq_data)
{
	if (!irqd_test(irq_data, IRQ_STATE_ACTIVATED))
		return;
	for (struct irq_data *d = irq_data; d && d->domain; d = d->parent)
		if (d->domain->ops->deactivate)
			d->domain->ops->deactivate(d->domain, d);
	irqd_clear(irq_data, IRQ_STATE_ACTIVATED);
}

int irq_domain_push_irq(struct irq_domain *domain, int virq, void *arg)
{
	struct irq_desc *desc = irq_to_desc((unsigned int)virq);
	struct irq_data *data, *parent_data;
	int ret;

	if (!desc || !domain)
		return -EINVAL;
	if (WARN_ON(!irq_domain_is_hierarchy(domain)))
		return -EINVAL;
	data = irq_get_irq_data((unsigned int)virq);
	if (!data || domain->parent != data->domain)
		return -EINVAL;
	if (WARN_ON(desc->action))
		return -EBUSY;

	parent_data = (struct irq_data *)kzalloc_node(sizeof(*parent_data), GFP_KERNEL, (int)data->common->node);
	if (!parent_data)
		return -ENOMEM;

	mutex_guard guard(&irq_domain_mutex);
	*parent_data = *data;
	data->parent = parent_data;
	data->domain = domain;
	data->mask = 0;
	data->hwirq = 0;
	data->chip = &no_irq_chip;
	data->chip_data = nullptr;

	ret = domain->ops->alloc(domain, (unsigned int)virq, 1, arg);
	if (ret) {
		*data = *parent_data;
		kfree(parent_data);
		return ret;
	}
	fix_revmap(parent_data);
	set_mapping(domain, data->hwirq, data);
	return 0;
}

int irq_domain_pop_irq(struct irq_domain *domain, int virq)
{
	struct irq_desc *desc = irq_to_desc((unsigned int)virq);
	struct irq_data *data, *parent_data;

	if (!desc || !domain)
		return -EINVAL;
	data = irq_get_irq_data((unsigned int)virq);
	if (WARN_ON(!data || irq_domain_get_irq_data(domain, (unsigned int)virq) != data))
		return -EINVAL;
	if (WARN_ON(desc->action))
		return -EBUSY;
	parent_data = data->parent;
	if (WARN_ON(!parent_data))
		return -EINVAL;

	{
		mutex_guard guard(&irq_domain_mutex);
		data->parent = nullptr;
		clear_mapping(domain, data->hwirq);
		if (domain->ops->free)
			domain->ops->free(domain, (unsigned int)virq, 1);
		*data = *parent_data;
		fix_revmap(data);
	}
	kfree(parent_data);
	return 0;
}

}
