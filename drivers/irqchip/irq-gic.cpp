// The GICv2 interrupt controller (GIC-400 and compatible): memory-mapped
// distributor and CPU interface, up to eight CPU interfaces, SGIs sent
// through the distributor, SPIs routed by 8-bit CPU target masks. One
// primary instance owns the root handler and the IPI sender; cascaded
// instances hang below another interrupt. The split EOI mode is used when
// the kernel owns EL2. Each CPU's private state, and the distributor's for
// a cluster, is saved and restored around power-down.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/taint.h>
#include <zorva/spinlock.h>
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/chained_irq.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/of_irq.h>
#include <zorva/percpu.h>
#include <zorva/slab.h>
#include <zorva/sprintf.h>
#include <zorva/device.h>
#include <zorva/topology.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpu_pm.h>
#include <zorva/notifier.h>
#include <zorva/arm_gic.h>
#include <asm/io.h>
#include <asm/irq.h>
#include <asm/smp.h>
#include <asm/setup.h>
#include <asm/cpufeature.h>
#include "irq-gic-common.h"
#include "irq-gic.h"

struct gicv2_instance gicv2_data[GICV2_MAX_PRIMARY];
struct static_key gicv2_split_eoi = STATIC_KEY_INIT_TRUE;
u8 gicv2_cpu_map[GICV2_MAX_CPUS];

namespace {

struct gic_virt_info gicv2_virt_info;
unsigned int gic_cnt;

void *reg(void *base, unsigned long offset) { return (char *)base + offset; }

struct gicv2_instance *gic_of(struct irq_data *d) { return (struct gicv2_instance *)d->chip_data; }
bool is_primary(const struct gicv2_instance *gic) { return gic == &gicv2_data[0]; }
bool split_eoi(void) { return static_key_enabled(&gicv2_split_eoi); }

// The distributor's 32-bit target words are shared by four interrupts,
// each under its own descriptor lock: their read-modify-write is
// serialised here.
DEFINE_RAW_SPINLOCK(target_lock);

void gic_poke_irq(struct irq_data *d, u32 offset)
{
	writel_relaxed(1U << (d->hwirq % 32), reg(gic_of(d)->dist_base, offset + (d->hwirq / 32) * 4));
}

bool gic_peek_irq(struct irq_data *d, u32 offset)
{
	return readl_relaxed(reg(gic_of(d)->dist_base, offset + (d->hwirq / 32) * 4)) & (1U << (d->hwirq % 32));
}

bool irq_forwarded(struct irq_data *d) { return irqd_test(d, IRQ_STATE_FORWARDED); }

// --- Chip operations ----------------------------------------------------------

void gic_mask_irq(struct irq_data *d) { gic_poke_irq(d, GIC_DIST_ENABLE_CLEAR); }

void gic_eoimode1_mask_irq(struct irq_data *d)
{
	gic_mask_irq(d);
	if (irq_forwarded(d))
		gic_poke_irq(d, GIC_DIST_ACTIVE_CLEAR);
}

void gic_unmask_irq(struct irq_data *d) { gic_poke_irq(d, GIC_DIST_ENABLE_SET); }

void gic_eoi_irq(struct irq_data *d) { writel_relaxed((u32)d->hwirq, reg(gic_of(d)->cpu_base, GIC_CPU_EOI)); }

void gic_eoimode1_eoi_irq(struct irq_data *d)
{
	if (irq_forwarded(d))
		return;
	writel_relaxed((u32)d->hwirq, reg(gic_of(d)->cpu_base, GIC_CPU_DEACTIVATE));
}

int gic_set_type(struct irq_data *d, unsigned int type)
{
	unsigned long irq = d->hwirq;
	if (irq < 16)
		return -EINVAL;
	if (irq >= 32 && type != IRQ_TYPE_LEVEL_HIGH && type != IRQ_TYPE_EDGE_RISING)
		return -EINVAL;
	return gic_configure_trigger((unsigned int)irq, type, gic_of(d)->dist_base, nullptr);
}

int gic_set_affinity(struct irq_data *d, const struct cpumask *mask_val, bool force)
{
	unsigned int cpu = force ? cpumask_first(mask_val) : cpumask_next_and(-1, mask_val, cpu_online_mask);
	if (cpu >= GICV2_MAX_CPUS || cpu >= nr_cpu_ids)
		return -EINVAL;

	void *word = reg(gic_of(d)->dist_base, GIC_DIST_TARGET + (d->hwirq & ~3UL));
	unsigned int shift = (d->hwirq % 4) * 8;
	unsigned long flags;
	raw_spin_lock_irqsave(&target_lock, flags);
	u32 val = readl_relaxed(word) & ~(0xffU << shift);
	writel_relaxed(val | (u32)gicv2_cpu_map[cpu] << shift, word);
	raw_spin_unlock_irqrestore(&target_lock, flags);
	cpumask_copy(irq_data_get_effective_affinity_mask(d), cpumask_of(cpu));
	return IRQ_SET_MASK_OK_DONE;
}

int gic_irq_get_irqchip_state(struct irq_data *d, enum irqchip_irq_state which, bool *val)
{
	switch (which) {
	case IRQCHIP_STATE_PENDING:
		*val = gic_peek_irq(d, GIC_DIST_PENDING_SET);
		return 0;
	case IRQCHIP_STATE_ACTIVE:
		*val = gic_peek_irq(d, GIC_DIST_ACTIVE_SET);
		return 0;
	case IRQCHIP_STATE_MASKED:
		*val = !gic_peek_irq(d, GIC_DIST_ENABLE_SET);
		return 0;
	default:
		return -EINVAL;
	}
}

int gic_irq_set_irqchip_state(struct irq_data *d, enum irqchip_irq_state which, bool val)
{
	u32 reg_off;
	switch (which) {
	case IRQCHIP_STATE_PENDING:
		reg_off = val ? GIC_DIST_PENDING_SET : GIC_DIST_PENDING_CLEAR;
		break;
	case IRQCHIP_STATE_ACTIVE:
		reg_off = val ? GIC_DIST_ACTIVE_SET : GIC_DIST_ACTIVE_CLEAR;
		break;
	case IRQCHIP_STATE_MASKED:
		reg_off = val ? GIC_DIST_ENABLE_CLEAR : GIC_DIST_ENABLE_SET;
		break;
	default:
		return -EINVAL;
	}
	gic_poke_irq(d, reg_off);
	return 0;
}

int gic_irq_set_vcpu_affinity(struct irq_data *d, void *vcpu)
{
	// A cascade input carries its child instance as handler data and
	// cannot be given to a guest.
	if (d->common->handler_data)
		return -EINVAL;
	if (vcpu)
		irqd_set(d, IRQ_STATE_FORWARDED);
	else
		irqd_clear(d, IRQ_STATE_FORWARDED);
	return 0;
}

constinit const struct irq_chip gic_chip_template = [] {
	struct irq_chip c = {};
	c.mask = gic_mask_irq;
	c.unmask = gic_unmask_irq;
	c.eoi = gic_eoi_irq;
	c.set_type = gic_set_type;
	c.get_irqchip_state = gic_irq_get_irqchip_state;
	c.set_irqchip_state = gic_irq_set_irqchip_state;
	c.flags = CHIP_SET_TYPE_MASKED | CHIP_MASK_ON_SUSPEND | CHIP_SKIP_SET_WAKE;
	return c;
}();

// The instance's chip: the split-EOI one for the primary instance in split
// mode, set_affinity only on the primary.
void gic_init_chip(struct gicv2_instance *gic, struct device *dev, const char *name, bool use_eoimode1)
{
	gic->chip = gic_chip_template;
	gic->chip.name = name;
	gic->chip.parent_device = dev;
	if (use_eoimode1) {
		gic->chip.mask = gic_eoimode1_mask_irq;
		gic->chip.eoi = gic_eoimode1_eoi_irq;
		gic->chip.set_vcpu_affinity = gic_irq_set_vcpu_affinity;
	}
	if (is_primary(gic))
		gic->chip.set_affinity = gic_set_affinity;
}

// --- The domain ---------------------------------------------------------------------

int gic_irq_domain_map(struct irq_domain *d, unsigned int irq, unsigned long hw)
{
	struct gicv2_instance *gic = (struct gicv2_instance *)d->host_data;
	if (hw < 32) {
		irq_mark_percpu_devid(irq);
		irq_domain_set_info(d, irq, hw, &gic->chip, gic, handle_cpu_local_devid_irq, nullptr, nullptr);
		irq_set_status_flags(irq, IRQ_NOAUTOEN);
	} else {
		irq_domain_set_info(d, irq, hw, &gic->chip, gic, handle_fasteoi_irq, nullptr, nullptr);
		irq_clear_status_flags(irq, IRQ_NOPROBE);
		irqd_set(irq_get_irq_data(irq), IRQ_STATE_SINGLE_TARGET);
	}
	return 0;
}

void gic_irq_domain_unmap(struct irq_domain *d, unsigned int irq) {}

int gic_irq_domain_translate(struct irq_domain *d, struct fw_interrupt_spec *fwspec, unsigned long *hwirq,
                             unsigned int *type)
{
	if (is_of_node(fwspec->fwnode)) {
		if (fwspec->param_count < 3)
			return -EINVAL;
		// PPIs are numbered from 16, SPIs from 32.
		*hwirq = fwspec->param[1] + 16UL;
		if (!fwspec->param[0])
			*hwirq += 16;
		*type = fwspec->param[2] & IRQ_TYPE_SENSE_MASK;
		return 0;
	}
	if (is_irq_chip_fwnode(fwspec->fwnode)) {
		if (fwspec->param_count != 2)
			return -EINVAL;
		*hwirq = fwspec->param[0];
		*type = fwspec->param[1];
		return 0;
	}
	return -EINVAL;
}

int gic_irq_domain_alloc(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs, void *arg)
{
	unsigned long hwirq;
	unsigned int type;
	int ret = gic_irq_domain_translate(domain, (struct fw_interrupt_spec *)arg, &hwirq, &type);
	if (ret)
		return ret;
	for (unsigned int i = 0; i < nr_irqs; i++)
		gic_irq_domain_map(domain, virq + i, hwirq + i);
	return 0;
}

constinit const struct irq_domain_operations gic_irq_domain_hierarchy_ops = [] {
	struct irq_domain_operations o = {};
	o.translate = gic_irq_domain_translate;
	o.alloc = gic_irq_domain_alloc;
	o.free = irq_domain_free_top_levels;
	return o;
}();

constinit const struct irq_domain_operations gic_irq_domain_ops = [] {
	struct irq_domain_operations o = {};
	o.map = gic_irq_domain_map;
	o.unmap = gic_irq_domain_unmap;
	return o;
}();

// --- Distributor and CPU interface ----------------------------------------------------

// The CPU-interface bit of the running CPU, as the distributor reports it
// in the banked target words of the private interrupts.
u8 gic_get_cpumask(struct gicv2_instance *gic)
{
	u32 mask = 0;
	for (unsigned int i = 0; i < 32; i += 4) {
		mask = readl_relaxed(reg(gic->dist_base, GIC_DIST_TARGET + i));
		mask |= mask >> 16;
		mask |= mask >> 8;
		if (mask)
			break;
	}
	if (!mask && num_possible_cpus() > 1)
		pr_crit("GIC CPU mask not found - kernel will fail to boot.\n");
	return (u8)mask;
}

void gic_cpu_if_up(struct gicv2_instance *gic)
{
	void *ctrl = reg(gic->cpu_base, GIC_CPU_CTRL);
	u32 val = GICC_ENABLE | GICC_FIQ_BYP_DIS_GRP1;
	if (is_primary(gic) && split_eoi())
		val |= GICC_EOIMODE_NS;
	writel_relaxed((readl_relaxed(ctrl) & GICC_DIS_BYPASS_MASK) | val, ctrl);
}

void gic_dist_init(struct gicv2_instance *gic)
{
	void *base = gic->dist_base;
	writel_relaxed(0, reg(base, GIC_DIST_CTRL));

	// Every SPI to this CPU until someone asks otherwise.
	u32 cpumask = gic_get_cpumask(gic);
	cpumask |= cpumask << 8;
	cpumask |= cpumask << 16;
	for (unsigned int i = 32; i < gic->gic_irqs; i += 4)
		writel_relaxed(cpumask, reg(base, GIC_DIST_TARGET + i));
	gic_dist_defaults(base, gic->gic_irqs, nullptr);
	writel_relaxed(GICD_ENABLE, reg(base, GIC_DIST_CTRL));
}

int gic_cpu_init(struct gicv2_instance *gic)
{
	if (is_primary(gic)) {
		unsigned int cpu = smp_processor_id();
		if (WARN_ON(cpu >= GICV2_MAX_CPUS))
			return -EINVAL;
		if (arm64_this_cpu_has_capability(ARM64_HAS_GIC_SYSREG_IF)) {
			static bool warned;
			if (!warned) {
				warned = true;
				WARN(true, "GICv3 system registers enabled, broken firmware!\n");
				add_taint(TAINT_CPU_OUT_OF_SPEC, LOCKDEP_STILL_OK);
			}
		}
		// This CPU answers to its own bit only.
		u8 cpu_mask = gic_get_cpumask(gic);
		gicv2_cpu_map[cpu] = cpu_mask;
		for (unsigned int i = 0; i < GICV2_MAX_CPUS; i++)
			if (i != cpu)
				gicv2_cpu_map[i] &= ~cpu_mask;
	}
	gic_cpu_defaults(gic->dist_base, nullptr);
	writel_relaxed(GICC_INT_PRI_THRESHOLD, reg(gic->cpu_base, GIC_CPU_PRIMASK));
	gic_cpu_if_up(gic);
	return 0;
}

int gic_starting_cpu(unsigned int cpu)
{
	gic_cpu_init(&gicv2_data[0]);
	return 0;
}

// --- Power-down ----------------------------------------------------------------------

void gic_cpu_save(struct gicv2_instance *gic)
{
	unsigned int cpu = smp_processor_id();
	void *dist = gic->dist_base;
	*per_cpu_ptr(gic->saved_ppi_enable, cpu) = readl_relaxed(reg(dist, GIC_DIST_ENABLE_SET));
	*per_cpu_ptr(gic->saved_ppi_active, cpu) = readl_relaxed(reg(dist, GIC_DIST_ACTIVE_SET));
	u32 *conf = per_cpu_ptr(gic->saved_ppi_conf, cpu);
	for (unsigned int i = 0; i < 2; i++)
		conf[i] = readl_relaxed(reg(dist, GIC_DIST_CONFIG + i * 4));
}

void gic_cpu_restore(struct gicv2_instance *gic)
{
	unsigned int cpu = smp_processor_id();
	void *dist = gic->dist_base;
	writel_relaxed(~0U, reg(dist, GIC_DIST_ENABLE_CLEAR));
	writel_relaxed(*per_cpu_ptr(gic->saved_ppi_enable, cpu), reg(dist, GIC_DIST_ENABLE_SET));
	writel_relaxed(~0U, reg(dist, GIC_DIST_ACTIVE_CLEAR));
	writel_relaxed(*per_cpu_ptr(gic->saved_ppi_active, cpu), reg(dist, GIC_DIST_ACTIVE_SET));
	u32 *conf = per_cpu_ptr(gic->saved_ppi_conf, cpu);
	for (unsigned int i = 0; i < 2; i++)
		writel_relaxed(conf[i], reg(dist, GIC_DIST_CONFIG + i * 4));
	for (unsigned int i = 0; i < 32; i += 4)
		writel_relaxed(GICD_INT_DEF_PRI_X4, reg(dist, GIC_DIST_PRI + i));
	writel_relaxed(GICC_INT_PRI_THRESHOLD, reg(gic->cpu_base, GIC_CPU_PRIMASK));
	gic_cpu_if_up(gic);
}

void gic_dist_save(struct gicv2_instance *gic)
{
	void *dist = gic->dist_base;
	unsigned int n = gic->gic_irqs;
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 16); i++)
		gic->saved_spi_conf[i] = readl_relaxed(reg(dist, GIC_DIST_CONFIG + i * 4));
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 4); i++)
		gic->saved_spi_target[i] = readl_relaxed(reg(dist, GIC_DIST_TARGET + i * 4));
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 32); i++)
		gic->saved_spi_enable[i] = readl_relaxed(reg(dist, GIC_DIST_ENABLE_SET + i * 4));
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 32); i++)
		gic->saved_spi_active[i] = readl_relaxed(reg(dist, GIC_DIST_ACTIVE_SET + i * 4));
}

void gic_dist_restore(struct gicv2_instance *gic)
{
	void *dist = gic->dist_base;
	unsigned int n = gic->gic_irqs;
	writel_relaxed(0, reg(dist, GIC_DIST_CTRL));
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 16); i++)
		writel_relaxed(gic->saved_spi_conf[i], reg(dist, GIC_DIST_CONFIG + i * 4));
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 4); i++)
		writel_relaxed(GICD_INT_DEF_PRI_X4, reg(dist, GIC_DIST_PRI + i * 4));
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 4); i++)
		writel_relaxed(gic->saved_spi_target[i], reg(dist, GIC_DIST_TARGET + i * 4));
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 32); i++) {
		writel_relaxed(~0U, reg(dist, GIC_DIST_ENABLE_CLEAR + i * 4));
		writel_relaxed(gic->saved_spi_enable[i], reg(dist, GIC_DIST_ENABLE_SET + i * 4));
	}
	for (unsigned int i = 0; i < DIV_ROUND_UP(n, 32); i++) {
		writel_relaxed(~0U, reg(dist, GIC_DIST_ACTIVE_CLEAR + i * 4));
		writel_relaxed(gic->saved_spi_active[i], reg(dist, GIC_DIST_ACTIVE_SET + i * 4));
	}
	writel_relaxed(GICD_ENABLE, reg(dist, GIC_DIST_CTRL));
}

struct notifier_entry gic_notifier_block = {gicv2_cpu_pm_notify, nullptr, 0};

int gic_pm_init(struct gicv2_instance *gic)
{
	gic->saved_ppi_enable = (u32 *)__alloc_percpu(sizeof(u32), sizeof(u32));
	gic->saved_ppi_active = (u32 *)__alloc_percpu(sizeof(u32), sizeof(u32));
	gic->saved_ppi_conf = (u32 *)__alloc_percpu(2 * sizeof(u32), sizeof(u32));
	if (WARN_ON(!gic->saved_ppi_enable || !gic->saved_ppi_active || !gic->saved_ppi_conf)) {
		free_percpu(gic->saved_ppi_enable);
		free_percpu(gic->saved_ppi_active);
		free_percpu(gic->saved_ppi_conf);
		gic->saved_ppi_enable = gic->saved_ppi_active = gic->saved_ppi_conf = nullptr;
		return -ENOMEM;
	}
	if (is_primary(gic))
		cpu_pm_register_notifier(&gic_notifier_block);
	return 0;
}

// --- Cascades --------------------------------------------------------------------------

void gic_handle_cascade_irq(struct irq_desc *desc)
{
	struct gicv2_instance *gic = (struct gicv2_instance *)irq_desc_get_handler_data(desc);
	struct irq_chip *chip = irq_desc_get_chip(desc);

	chained_irq_enter(chip, desc);
	u32 gic_irq = readl_relaxed(reg(gic->cpu_base, GIC_CPU_INTACK)) & GICC_IAR_INT_ID_MASK;
	if (gic_irq != 1023) {
		if (gic_irq < 32 || gic_irq > 1020) {
			handle_bad_irq(desc);
		} else {
			isb();
			generic_handle_irq(irq_find_mapping(gic->domain, gic_irq));
		}
	}
	chained_irq_exit(chip, desc);
}

// --- Firmware -------------------------------------------------------------------------------

void gic_teardown(struct gicv2_instance *gic)
{
	if (gic->raw_dist_base)
		__iounmap(gic->raw_dist_base);
	if (gic->raw_cpu_base)
		__iounmap(gic->raw_cpu_base);
	gic->raw_dist_base = gic->raw_cpu_base = nullptr;
}

int gic_of_setup(struct gicv2_instance *gic, struct dt_node *node)
{
	gic->raw_dist_base = of_iomap(node, 0);
	if (WARN(!gic->raw_dist_base, "unable to map gic dist registers\n"))
		goto error;
	gic->raw_cpu_base = of_iomap(node, 1);
	if (WARN(!gic->raw_cpu_base, "unable to map gic cpu registers\n"))
		goto error;
	if (of_property_read_u32(node, "cpu-offset", &gic->percpu_offset))
		gic->percpu_offset = 0;
	return 0;
error:
	gic_teardown(gic);
	return -ENOMEM;
}

// Split EOI needs EL2 and the second 4 KiB page of the CPU interface (the
// deactivation register). A 128 KiB window of a GIC-400 that repeats each
// 4 KiB page 16 times holds the interface's last alias at +60 KiB, where
// both pages lie together.
bool gic_check_eoimode(struct dt_node *node, void **base)
{
	struct resource cpuif_res;
	if (of_address_to_resource(node, 1, &cpuif_res))
		return false;
	if (!arm64_all_cpus_entered_at_el2())
		return false;
	if (resource_size(&cpuif_res) < SZ_8K)
		return false;
	if (resource_size(&cpuif_res) == 2 * SZ_64K) {
		u32 val_low = readl_relaxed(reg(*base, GIC_CPU_IDENT));
		u32 val_high = readl_relaxed(reg(*base, GIC_CPU_IDENT + 0xf000));
		if ((val_low & 0xffff0fff) != 0x0202043b || val_low != val_high)
			return false;
		*base = reg(*base, 0xf000);
		cpuif_res.start += 0xf000;
		pr_warn("GIC: Adjusting CPU interface base to %pa\n", &cpuif_res.start);
	}
	return true;
}

void gic_of_setup_virt_info(struct dt_node *node)
{
	unsigned int irq = irq_of_parse_and_map(node, 0);
	if (!irq)
		return;
	gicv2_virt_info.type = GIC_V2;
	gicv2_virt_info.maint_irq = (int)irq;
	if (of_address_to_resource(node, 2, &gicv2_virt_info.vctrl))
		return;
	if (of_address_to_resource(node, 3, &gicv2_virt_info.vcpu))
		return;
	if (split_eoi())
		gic_virt_info_set(&gicv2_virt_info);
}

} // namespace

extern "C" {

void gicv2_sgi_send(const struct cpumask *mask, unsigned int sgi)
{
	void *sgir = reg(gicv2_data[0].dist_base, GIC_DIST_SOFTINT);
	if (num_possible_cpus() == 1) {
		writel_relaxed(sgi | GICD_SGIR_TARGET_SELF, sgir);
		return;
	}
	u32 map = 0;
	unsigned int cpu;
	for_each_cpu(cpu, mask)
		if (cpu < GICV2_MAX_CPUS)
			map |= gicv2_cpu_map[cpu];
	// Normal-memory stores are visible before the interrupt.
	dmb(ishst);
	writel_relaxed(map << 16 | sgi, sgir);
}

int gicv2_cpu_pm_notify(struct notifier_entry *self, unsigned long cmd, void *v)
{
	struct gicv2_instance *gic = &gicv2_data[0];
	switch (cmd) {
	case CPU_PM_ENTER:
		gic_cpu_save(gic);
		break;
	case CPU_PM_ENTER_FAILED:
	case CPU_PM_EXIT:
		gic_cpu_restore(gic);
		break;
	case CPU_CLUSTER_PM_ENTER:
		gic_dist_save(gic);
		break;
	case CPU_CLUSTER_PM_ENTER_FAILED:
	case CPU_CLUSTER_PM_EXIT:
		gic_dist_restore(gic);
		break;
	}
	return NOTIFY_OK;
}

int gicv2_init_bases(struct gicv2_instance *gic, int irq_start, struct fwnode_handle *handle)
{
	if (WARN_ON(!gic || gic->domain))
		return -EINVAL;

	bool primary = is_primary(gic);
	if (primary) {
		for (unsigned int i = 0; i < GICV2_MAX_CPUS; i++)
			gicv2_cpu_map[i] = 0xff;
		arm64_set_ipi_sender(gicv2_sgi_send);
		__cpuhp_setup_state(CPUHP_AP_IRQ_GIC_STARTING, "irqchip/arm/gic:starting", false, gic_starting_cpu,
		                    nullptr, false);
		arm64_set_root_irq_handler(gicv2_root_handler);
		if (split_eoi())
			pr_info("GIC: Using split EOI/Deactivate mode\n");
	}

	// A child instance comes with its chip named after its node.
	char *name = nullptr;
	if (!gic->chip.name) {
		if (primary && split_eoi()) {
			gic_init_chip(gic, nullptr, "GICv2", true);
		} else {
			name = kasprintf(GFP_KERNEL, "GIC-%d", (int)(gic - gicv2_data));
			if (!name)
				return -ENOMEM;
			gic_init_chip(gic, nullptr, name, false);
		}
	}

	if (gic->percpu_offset)
		pr_warn("GIC_NON_BANKED not enabled, ignoring %08x offset!", gic->percpu_offset);
	gic->dist_base = gic->raw_dist_base;
	gic->cpu_base = gic->raw_cpu_base;
	gic->gic_irqs = GICD_TYPER_IRQS_V2(readl_relaxed(reg(gic->dist_base, GIC_DIST_CTR)));

	int ret;
	if (handle) {
		gic->domain = irq_domain_create_linear(handle, gic->gic_irqs, &gic_irq_domain_hierarchy_ops, gic);
	} else {
		// Legacy: a fixed range of interrupt numbers, without SGIs (and
		// without PPIs unless the range starts off a multiple of 32).
		unsigned int hwirq_base;
		if (primary && (irq_start & 31) > 0) {
			hwirq_base = 16;
			if (irq_start != -1)
				irq_start = (irq_start & ~31) + 16;
		} else {
			hwirq_base = 32;
		}
		unsigned int count = gic->gic_irqs - hwirq_base;
		int irq_base = irq_alloc_descs(irq_start, 16, count, numa_node_id());
		if (irq_base < 0) {
			WARN(1, "Cannot allocate irq_descs @ IRQ%d, assuming pre-allocated\n", irq_start);
			irq_base = irq_start;
		}
		gic->domain = irq_domain_add_legacy(nullptr, count, irq_base, hwirq_base, &gic_irq_domain_ops, gic);
	}
	if (WARN_ON(!gic->domain)) {
		ret = -ENODEV;
		goto error;
	}

	gic_dist_init(gic);
	ret = gic_cpu_init(gic);
	if (ret)
		goto error;
	ret = gic_pm_init(gic);
	if (ret)
		goto error;
	return 0;

error:
	// Nothing may find a domain whose registers go away with the caller.
	if (gic->domain) {
		irq_domain_remove(gic->domain);
		gic->domain = nullptr;
	}
	if (name) {
		kfree(name);
		gic->chip.name = nullptr;
	}
	return ret;
}

int gicv2_of_probe(struct dt_node *node, struct dt_node *parent)
{
	if (WARN_ON(!node))
		return -ENODEV;
	if (WARN_ON(gic_cnt >= GICV2_MAX_PRIMARY))
		return -EINVAL;

	struct gicv2_instance *gic = &gicv2_data[gic_cnt];
	int ret = gic_of_setup(gic, node);
	if (ret)
		return ret;

	if (gic_cnt == 0 && !gic_check_eoimode(node, &gic->raw_cpu_base))
		static_key_slow_dec(&gicv2_split_eoi);

	ret = gicv2_init_bases(gic, -1, of_fwnode_handle(node));
	if (ret) {
		gic_teardown(gic);
		return ret;
	}

	if (!gic_cnt)
		gic_of_setup_virt_info(node);
	if (parent)
		gicv2_cascade_setup(gic_cnt, irq_of_parse_and_map(node, 0));
	gicv2m_setup(of_fwnode_handle(node), gic->domain);
	gic_cnt++;
	return 0;
}

void gicv2_legacy_init(unsigned int gic_nr, int irq_start, void *dist_base, void *cpu_base)
{
	if (WARN_ON(gic_nr != 0))
		return;
	// Platform code says nothing of the second CPU-interface page.
	static_key_slow_dec(&gicv2_split_eoi);
	gicv2_data[0].raw_dist_base = dist_base;
	gicv2_data[0].raw_cpu_base = cpu_base;
	gicv2_init_bases(&gicv2_data[0], irq_start, nullptr);
}

int gicv2_of_init_child(struct device *dev, struct gicv2_instance **gic, int irq)
{
	if (!dev || !dev->of_node || !gic || !irq)
		return -EINVAL;
	*gic = (struct gicv2_instance *)devm_kzalloc(dev, sizeof(**gic), GFP_KERNEL);
	if (!*gic)
		return -ENOMEM;
	gic_init_chip(*gic, dev, dev->of_node->name, false);

	int ret = gic_of_setup(*gic, dev->of_node);
	if (ret)
		return ret;
	ret = gicv2_init_bases(*gic, -1, of_fwnode_handle(dev->of_node));
	if (ret) {
		gic_teardown(*gic);
		return ret;
	}
	irq_set_chained_handler_and_data((unsigned int)irq, gic_handle_cascade_irq, *gic);
	return 0;
}

void gicv2_cascade_setup(unsigned int gic_nr, unsigned int irq)
{
	BUG_ON(gic_nr >= GICV2_MAX_PRIMARY);
	irq_set_chained_handler_and_data(irq, gic_handle_cascade_irq, &gicv2_data[gic_nr]);
}

int gicv2_cpu_if_down(unsigned int gic_nr)
{
	if (gic_nr >= GICV2_MAX_PRIMARY)
		return -EINVAL;
	void *ctrl = reg(gicv2_data[gic_nr].cpu_base, GIC_CPU_CTRL);
	writel_relaxed(readl_relaxed(ctrl) & ~GICC_ENABLE, ctrl);
	return 0;
}

}
