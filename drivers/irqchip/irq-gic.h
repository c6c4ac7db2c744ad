// The GICv2 driver's state and register layout, shared by its files (the
// driver, the root handler, the GICv2m frames).
#pragma once

#include <zorva/types.h>
#include <zorva/kernel.h>
#include <zorva/compiler.h>
#include <zorva/jump_label.h>
#include <zorva/irq.h>

struct irq_domain;
struct fwnode_handle;
struct dt_node;
struct device;
struct pt_regs;
struct cpumask;
struct notifier_entry;

// Distributor.
#define GIC_DIST_CTRL 0x000
#define GIC_DIST_CTR 0x004
#define GIC_DIST_ENABLE_SET 0x100
#define GIC_DIST_ENABLE_CLEAR 0x180
#define GIC_DIST_PENDING_SET 0x200
#define GIC_DIST_PENDING_CLEAR 0x280
#define GIC_DIST_ACTIVE_SET 0x300
#define GIC_DIST_ACTIVE_CLEAR 0x380
#define GIC_DIST_PRI 0x400
#define GIC_DIST_TARGET 0x800
#define GIC_DIST_CONFIG 0xc00
#define GIC_DIST_SOFTINT 0xf00

#define GICD_ENABLE 0x1
// Interrupt lines the distributor implements: 32 per ITLinesNumber step, at
// most 1020 (1020-1023 are special).
#define GICD_TYPER_IRQS_V2(t) min_t(u32, (((t) & 0x1f) + 1) * 32, 1020)
// SGIR target-list filter: the requesting CPU only.
#define GICD_SGIR_TARGET_SELF 0x2000000U

// CPU interface.
#define GIC_CPU_CTRL 0x000
#define GIC_CPU_PRIMASK 0x004
#define GIC_CPU_INTACK 0x00c
#define GIC_CPU_EOI 0x010
#define GIC_CPU_IDENT 0x0fc
#define GIC_CPU_DEACTIVATE 0x1000

#define GICC_ENABLE 0x1
#define GICC_DIS_BYPASS_MASK 0x1e0
#define GICC_FIQ_BYP_DIS_GRP1 0x20
#define GICC_EOIMODE_NS 0x200
#define GICC_IAR_INT_ID_MASK 0x3ff
#define GICC_INT_PRI_THRESHOLD 0xf0

#define GICV2_MAX_CPUS 8
#define GICV2_MAX_PRIMARY 1

struct gicv2_instance {
	struct irq_chip chip;
	void *dist_base;               // the addresses used for access
	void *cpu_base;
	void *raw_dist_base;           // as mapped
	void *raw_cpu_base;
	u32 percpu_offset;
	// The distributor across a cluster power-down.
	u32 saved_spi_enable[32];
	u32 saved_spi_active[32];
	u32 saved_spi_conf[64];
	u32 saved_spi_target[255];
	// Per CPU, across a CPU power-down: IDs 0-31.
	u32 *saved_ppi_enable;
	u32 *saved_ppi_active;
	u32 *saved_ppi_conf;           // two words per CPU
	struct irq_domain *domain;
	unsigned int gic_irqs;
};

__BEGIN_C
extern struct gicv2_instance gicv2_data[GICV2_MAX_PRIMARY];
// The split-EOI switch of the GICv2 driver.
extern struct static_key gicv2_split_eoi;
// The CPU-interface bit each CPU number answers to.
extern u8 gicv2_cpu_map[GICV2_MAX_CPUS];

void gicv2_root_handler(struct pt_regs *regs);
int gicv2_init_bases(struct gicv2_instance *gic, int irq_start, struct fwnode_handle *handle);
int gicv2_of_probe(struct dt_node *node, struct dt_node *parent);
void gicv2_legacy_init(unsigned int gic_nr, int irq_start, void *dist_base, void *cpu_base);
int gicv2_of_init_child(struct device *dev, struct gicv2_instance **gic, int irq);
void gicv2_cascade_setup(unsigned int gic_nr, unsigned int irq);
int gicv2_cpu_if_down(unsigned int gic_nr);
// The IPI sender of the primary instance.
void gicv2_sgi_send(const struct cpumask *mask, unsigned int sgi);
// The CPU power-management listener of the primary instance.
int gicv2_cpu_pm_notify(struct notifier_entry *self, unsigned long cmd, void *v);

// The GICv2m MSI frames below a GIC.
int gicv2m_setup(struct fwnode_handle *parent_handle, struct irq_domain *parent);
__END_C
