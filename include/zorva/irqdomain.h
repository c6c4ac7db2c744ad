// Interrupt domains: the translation of one controller's hardware interrupt
// numbers into kernel interrupt numbers, simple (one mapping at a time
// through `map`) or hierarchical (each level allocates its own irq_data for
// the same number), with the firmware handles of domains that have no
// firmware node.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/radix-tree.h>
#include <zorva/fwnode.h>
#include <zorva/of.h>
#include <zorva/irq.h>

struct irq_domain;
struct cpumask;

#define IRQ_DOMAIN_IRQ_SPEC_PARAMS 16

// A firmware interrupt specifier.
struct fw_interrupt_spec {
	struct fwnode_handle *fwnode;
	int param_count;
	u32 param[IRQ_DOMAIN_IRQ_SPEC_PARAMS];
};

// Bus tokens of a domain: any, wired, and the MSI buses.
enum irq_domain_bus_token {
	DOMAIN_BUS_ANY = 0,
	DOMAIN_BUS_WIRED,
	DOMAIN_BUS_PCI_MSI,
	DOMAIN_BUS_PLATFORM_MSI,
	DOMAIN_BUS_NEXUS,
	DOMAIN_BUS_IPI,
	DOMAIN_BUS_FSL_MC_MSI,
};

struct irq_domain_operations {
	int (*match)(struct irq_domain *d, struct dt_node *node, enum irq_domain_bus_token bus_token);
	int (*select)(struct irq_domain *d, struct fw_interrupt_spec *fwspec,
	              enum irq_domain_bus_token bus_token);
	int (*map)(struct irq_domain *d, unsigned int irq, unsigned long hwirq);
	void (*unmap)(struct irq_domain *d, unsigned int irq);
	int (*xlate)(struct irq_domain *d, struct dt_node *node, const u32 *intspec, unsigned int intsize,
	             unsigned long *out_hwirq, unsigned int *out_type);
	int (*alloc)(struct irq_domain *d, unsigned int irq, unsigned int nr_irqs, void *arg);
	void (*free)(struct irq_domain *d, unsigned int irq, unsigned int nr_irqs);
	int (*activate)(struct irq_domain *d, struct irq_data *irq_data, bool early);
	void (*deactivate)(struct irq_domain *d, struct irq_data *irq_data);
	int (*translate)(struct irq_domain *d, struct fw_interrupt_spec *fwspec, unsigned long *out_hwirq,
	                 unsigned int *out_type);
};

// Domain flags.
#define IRQ_DOMAIN_HIERARCHY (1U << 0)
#define IRQ_DOMAIN_IPI_PER_CPU (1U << 2)
#define IRQ_DOMAIN_IPI_SINGLE (1U << 3)
#define IRQ_DOMAIN_MSI (1U << 4)
#define IRQ_DOMAIN_MSI_REMAP (1U << 5)
#define IRQ_DOMAIN_NAME_ALLOCATED (1U << 6)
#define IRQ_DOMAIN_NONCORE (1U << 16)

struct irq_domain {
	struct list_head link;
	const char *name;
	const struct irq_domain_operations *ops;
	void *host_data;
	u32 flags;
	u32 mapcount;
	struct fwnode_handle *fwnode;
	enum irq_domain_bus_token bus_token;
	struct irq_domain_generic_chips *gc;
	struct irq_domain *parent;
	unsigned long hwirq_max;
	u32 revmap_direct_max_irq;
	u32 revmap_size;
	struct radix_tree_root revmap_tree;
	u32 linear_revmap[];
};

// Firmware handle of a domain without firmware node.
#define IRQCHIP_FWNODE_REAL 0
#define IRQCHIP_FWNODE_NAMED 1
#define IRQCHIP_FWNODE_NAMED_ID 2

struct irq_chip_fw_handle {
	struct fwnode_handle fwnode;
	int type;
	char *name;
	void *data;
};

__BEGIN_C
extern const struct fwnode_ops irq_chip_fwnode_ops;
extern struct irq_domain *default_irq_domain;

struct irq_domain *__irq_domain_add(struct fwnode_handle *fwnode, int size, unsigned long hwirq_max,
                                    int direct_max, const struct irq_domain_operations *ops,
                                    void *host_data);
struct irq_domain *irq_domain_create_hierarchy(struct irq_domain *parent, unsigned int flags,
                                               unsigned int size, struct fwnode_handle *fwnode,
                                               const struct irq_domain_operations *ops, void *host_data);
struct irq_domain *irq_domain_add_simple(struct dt_node *of_node, unsigned int size, unsigned int first_irq,
                                         const struct irq_domain_operations *ops, void *host_data);
struct irq_domain *irq_domain_add_legacy(struct dt_node *of_node, unsigned int size, unsigned int first_irq,
                                         unsigned long first_hwirq, const struct irq_domain_operations *ops,
                                         void *host_data);
void irq_domain_remove(struct irq_domain *domain);
void irq_set_default_host(struct irq_domain *domain);
void irq_domain_rename_for_bus(struct irq_domain *domain, enum irq_domain_bus_token bus_token);
struct fwnode_handle *__irq_domain_alloc_fwnode(unsigned int type, int id, const char *name, void *data);
void irq_domain_free_fwnode(struct fwnode_handle *fwnode);
bool is_irq_chip_fwnode(const struct fwnode_handle *fwnode);

struct irq_domain *irq_find_matching_fwspec(struct fw_interrupt_spec *fwspec,
                                            enum irq_domain_bus_token bus_token);
unsigned int irq_find_mapping(struct irq_domain *domain, unsigned long hwirq);
struct irq_data *irq_domain_get_irq_data(struct irq_domain *domain, unsigned int irq);
bool irq_domain_check_msi_remap(void);
bool irq_domain_remaps_msi(struct irq_domain *domain);

int irq_domain_associate(struct irq_domain *domain, unsigned int irq, unsigned long hwirq);
void irq_domain_associate_many(struct irq_domain *domain, unsigned int irq_base, unsigned long hwirq_base,
                               int count);
void irq_domain_unassociate(struct irq_domain *domain, unsigned int irq);
unsigned int irq_create_mapping(struct irq_domain *domain, unsigned long hwirq);
int irq_create_strict_mappings(struct irq_domain *domain, unsigned int irq_base, unsigned long hwirq_base,
                               int count);
unsigned int irq_create_direct_mapping(struct irq_domain *domain);
void irq_dispose_mapping(unsigned int irq);
unsigned int irq_create_fwspec_mapping(struct fw_interrupt_spec *fwspec);
unsigned int irq_create_of_mapping(struct dt_node *node, const u32 *args, int args_count);

int irq_domain_xlate_onecell(struct irq_domain *d, struct dt_node *ctrlr, const u32 *intspec,
                             unsigned int intsize, unsigned long *out_hwirq, unsigned int *out_type);
int irq_domain_xlate_twocell(struct irq_domain *d, struct dt_node *ctrlr, const u32 *intspec,
                             unsigned int intsize, unsigned long *out_hwirq, unsigned int *out_type);
int irq_domain_xlate_onetwocell(struct irq_domain *d, struct dt_node *ctrlr, const u32 *intspec,
                                unsigned int intsize, unsigned long *out_hwirq, unsigned int *out_type);

// Hierarchies.
int __irq_domain_alloc_irqs(struct irq_domain *domain, int irq_base, unsigned int nr_irqs, int node,
                            void *arg, bool realloc, const struct cpumask *affinity);
void irq_domain_release_range(unsigned int virq, unsigned int nr_irqs);
int irq_domain_alloc_irqs_parent(struct irq_domain *domain, unsigned int irq_base, unsigned int nr_irqs,
                                 void *arg);
void irq_domain_free_irqs_parent(struct irq_domain *domain, unsigned int irq_base, unsigned int nr_irqs);
int irq_domain_set_hwirq_and_chip(struct irq_domain *domain, unsigned int virq, unsigned long hwirq,
                                  struct irq_chip *chip, void *chip_data);
void irq_domain_set_info(struct irq_domain *domain, unsigned int virq, unsigned long hwirq,
                         struct irq_chip *chip, void *chip_data, irq_flow_handler_t handler,
                         void *handler_data, const char *handler_name);
void irq_domain_reset_irq_data(struct irq_data *irq_data);
void irq_domain_free_irqs_common(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs);
void irq_domain_free_top_levels(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs);
int irq_domain_activate_levels(struct irq_data *irq_data, bool early);
void irq_domain_deactivate_levels(struct irq_data *irq_data);
int irq_domain_push_irq(struct irq_domain *domain, int virq, void *arg);
int irq_domain_pop_irq(struct irq_domain *domain, int virq);
__END_C

static inline struct irq_domain *irq_domain_add_linear(struct dt_node *of_node, unsigned int size,
                                                       const struct irq_domain_operations *ops,
                                                       void *host_data)
{
	return __irq_domain_add(of_fwnode_handle(of_node), (int)size, size, 0, ops, host_data);
}
static inline struct irq_domain *irq_domain_add_tree(struct dt_node *of_node,
                                                     const struct irq_domain_operations *ops,
                                                     void *host_data)
{
	return __irq_domain_add(of_fwnode_handle(of_node), 0, ~0UL, 0, ops, host_data);
}
static inline struct irq_domain *irq_domain_create_linear(struct fwnode_handle *fwnode, unsigned int size,
                                                          const struct irq_domain_operations *ops,
                                                          void *host_data)
{
	return __irq_domain_add(fwnode, (int)size, size, 0, ops, host_data);
}
static inline struct irq_domain *irq_domain_create_tree(struct fwnode_handle *fwnode,
                                                        const struct irq_domain_operations *ops,
                                                        void *host_data)
{
	return __irq_domain_add(fwnode, 0, ~0UL, 0, ops, host_data);
}
static inline struct fwnode_handle *irq_domain_alloc_named_fwnode(const char *name)
{
	return __irq_domain_alloc_fwnode(IRQCHIP_FWNODE_NAMED, 0, name, nullptr);
}
static inline struct fwnode_handle *irq_domain_alloc_named_id_fwnode(const char *name, int id)
{
	return __irq_domain_alloc_fwnode(IRQCHIP_FWNODE_NAMED_ID, id, name, nullptr);
}
static inline struct fwnode_handle *irq_domain_alloc_fwnode(void *data)
{
	return __irq_domain_alloc_fwnode(IRQCHIP_FWNODE_REAL, 0, nullptr, data);
}
static inline int irq_domain_alloc_irqs(struct irq_domain *domain, unsigned int nr_irqs, int node, void *arg)
{
	return __irq_domain_alloc_irqs(domain, -1, nr_irqs, node, arg, false, nullptr);
}
static inline bool irq_domain_is_hierarchy(const struct irq_domain *domain)
{
	return domain->flags & IRQ_DOMAIN_HIERARCHY;
}
static inline bool irq_domain_is_msi(const struct irq_domain *domain) { return domain->flags & IRQ_DOMAIN_MSI; }
