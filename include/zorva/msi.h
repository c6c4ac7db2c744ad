// Message-signalled interrupts: a device writes a data word to an address.
// The MSI descriptors of a device, the generic MSI domain (a hierarchy
// domain below which the controller receiving the writes sits), and the
// allocation of a device's vectors.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/irq.h>
#include <zorva/device.h>

struct cpumask;
struct irq_domain;
struct fwnode_handle;

// One message: address and data.
struct msi_msg {
	u32 address_lo;
	u32 address_hi;
	u32 data;
};

// One MSI or MSI-X vector block of a device.
struct msi_desc {
	struct list_head list;
	unsigned int irq;
	unsigned int vector_count;
	struct device *dev;
	struct msi_msg msg;
	struct cpumask *affinity;
	// The bus-specific part (PCI or platform) follows in the bus's own
	// record; it is not used by the core.
	void *bus_private;
};

// The allocation argument passed down to the parent domain's alloc; its
// contents belong to the bus layer and the parent controller driver.
struct msi_alloc_arg {
	struct msi_desc *desc;
	unsigned long hwirq;
	unsigned long scratchpad[2];
};

struct msi_domain_spec;

struct msi_domain_callbacks {
	unsigned long (*hwirq_of)(struct msi_domain_spec *info, struct msi_alloc_arg *arg);
	int (*vector_init)(struct irq_domain *domain, struct msi_domain_spec *info, unsigned int irq,
	                   unsigned long hwirq, struct msi_alloc_arg *arg);
	void (*vector_free)(struct irq_domain *domain, struct msi_domain_spec *info, unsigned int irq);
	int (*check)(struct irq_domain *domain, struct msi_domain_spec *info, struct device *dev);
	int (*prepare)(struct irq_domain *domain, struct device *dev, int nvec, struct msi_alloc_arg *arg);
	void (*finish)(struct msi_alloc_arg *arg, int retval);
	void (*attach_desc)(struct msi_alloc_arg *arg, struct msi_desc *desc);
	int (*on_error)(struct irq_domain *domain, struct msi_desc *desc, int error);
};

// Supplied by the bus layer when it creates an MSI domain.
struct msi_domain_spec {
	u32 flags;
	struct msi_domain_callbacks *ops;
	struct irq_chip *chip;
	void *chip_data;
	irq_flow_handler_t handler;
	void *handler_data;
	const char *handler_name;
	void *data;
};

// `msi_domain_spec.flags`.
#define MSI_DEFAULT_CALLBACKS 0x1U
#define MSI_DEFAULT_CHIP_OPS 0x2U
#define MSI_MULTI_PCI_MSI 0x4U
#define MSI_PCI_MSIX 0x8U
#define MSI_ACTIVATE_EARLY 0x10U

// A device's MSI descriptors, in list order.
static inline struct list_head *dev_to_msi_list(struct device *dev)
{
	if (!dev->msi_list.next)
		INIT_LIST_HEAD(&dev->msi_list);
	return &dev->msi_list;
}
#define for_each_msi_entry(desc, dev) list_for_each_entry((desc), dev_to_msi_list(dev), list)

__BEGIN_C
struct irq_domain *msi_domain_create(struct fwnode_handle *fwnode, struct msi_domain_spec *info,
                                     struct irq_domain *parent);
struct msi_domain_spec *msi_domain_info_get(struct irq_domain *domain);
int msi_domain_prepare(struct irq_domain *domain, struct device *dev, int nvec, struct msi_alloc_arg *arg);
int msi_domain_alloc_irqs(struct irq_domain *domain, struct device *dev, int nvec);
void msi_domain_release_device_irqs(struct irq_domain *domain, struct device *dev);
int msi_domain_populate(struct irq_domain *domain, struct device *dev, int virq, int nvec,
                        struct msi_alloc_arg *arg);
struct msi_desc *msi_entry_alloc(struct device *dev, int nvec, const struct cpumask *affinity);
void msi_entry_free(struct msi_desc *entry);
void get_cached_msi_msg(unsigned int irq, struct msi_msg *msg);
__END_C

static inline struct msi_desc *irq_data_get_msi_desc(struct irq_data *d) { return d->common->msi_desc; }
