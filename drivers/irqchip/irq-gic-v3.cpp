// The GICv3 (and GICv4) interrupt controller: its system-register CPU
// interface, the distributor that holds the shared peripheral interrupts
// (SPIs) and the per-CPU redistributors that hold each CPU's SGIs and PPIs.
// It creates the root interrupt domain in which every PPI, SPI and LPI gets
// its interrupt number, the two chips (plain, and split EOI/deactivate when
// the kernel owns EL2), the inter-processor interrupt sender, the bring-up
// each CPU runs when it starts, and the CPU power-management hook; the ITS
// layer is started from here when the distributor supports LPIs.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/of.h>
#include <zorva/percpu.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpu_pm.h>
#include <zorva/notifier.h>
#include <asm/io.h>
#include <asm/irq.h>
#include <asm/smp.h>
#include <asm/setup.h>
#include <asm/sysreg.h>
#include <asm/cpufeature.h>
#include "irq-gic-common.h"
#include "irq-gic-v3.h"
#include "irq-gic-v3-icc.h"
#include "irq-partition-percpu.h"

// The LPI kind of a device-tree specifier, used by the ITS layer.
#define GIC_IRQ_TYPE_LPI 0xa110c8edU

struct gicv3_state gicv3_data;
bool gicv3_iar_padded;
struct static_key gicv3_split_eoi = STATIC_KEY_INIT_TRUE;

namespace {

// CPUs whose CPU interface implements the SGI range selector.
struct cpumask cpus_with_rss;

void *reg(void *base, unsigned long offset) { return (char *)base + offset; }

bool split_eoi(void) { return static_key_enabled(&gicv3_split_eoi); }

void *gic_rd_base(void) { return gicv3_rdist_of(smp_processor_id())->rd_base; }
void *gic_sgi_base(void) { return reg(gic_rd_base(), GICR_SGI_OFFSET); }

void gic_dist_wait_for_rwp(void) { gic_do_wait_for_rwp(gicv3_data.dist_base); }
void gic_redist_wait_for_rwp(void) { gic_do_wait_for_rwp(gic_rd_base()); }

// The registers of an interrupt: the running CPU's SGI frame for its SGIs
// and PPIs, the distributor for SPIs; each with its own write-pending wait.
struct irq_regs {
	void *base;
	void (*sync)(void);
};

irq_regs gic_regs_of(unsigned long hwirq)
{
	if (hwirq < 32)
		return {gic_sgi_base(), gic_redist_wait_for_rwp};
	return {gicv3_data.dist_base, gic_dist_wait_for_rwp};
}

void gic_poke_irq(struct irq_data *d, u32 offset)
{
	irq_regs r = gic_regs_of(d->hwirq);
	writel_relaxed(1U << (d->hwirq % 32), reg(r.base, offset + (d->hwirq / 32) * 4));
	r.sync();
}

bool gic_peek_irq(struct irq_data *d, u32 offset)
{
	irq_regs r = gic_regs_of(d->hwirq);
	return readl_relaxed(reg(r.base, offset + (d->hwirq / 32) * 4)) & (1U << (d->hwirq % 32));
}

bool irq_forwarded(struct irq_data *d) { return irqd_test(d, IRQ_STATE_FORWARDED); }

// --- Chip operations ----------------------------------------------------------

void gic_mask_irq(struct irq_data *d) { gic_poke_irq(d, GICD_ICENABLER); }

void gic_eoimode1_mask_irq(struct irq_data *d)
{
	gic_mask_irq(d);
	// A forwarded interrupt is left active by the guest: clear that too, so
	// that it is not stuck when the guest gives it back.
	if (irq_forwarded(d))
		gic_poke_irq(d, GICD_ICACTIVER);
}

void gic_unmask_irq(struct irq_data *d) { gic_poke_irq(d, GICD_ISENABLER); }

void gic_eoi_irq(struct irq_data *d)
{
	gic_write_eoir((u32)d->hwirq);
	isb();
}

void gic_eoimode1_eoi_irq(struct irq_data *d)
{
	// LPIs have no active state; a forwarded interrupt is deactivated by
	// the guest.
	if (d->hwirq >= GIC_LPI_BASE || irq_forwarded(d))
		return;
	gic_write_dir((u32)d->hwirq);
	isb();
}

int gic_set_type(struct irq_data *d, unsigned int type)
{
	unsigned long irq = d->hwirq;
	if (irq < 16)
		return -EINVAL;
	if (irq >= 32 && type != IRQ_TYPE_LEVEL_HIGH && type != IRQ_TYPE_EDGE_RISING)
		return -EINVAL;
	// LPIs are edge-triggered by nature and have no configuration register.
	if (irq >= GIC_LPI_BASE)
		return type == IRQ_TYPE_EDGE_RISING ? 0 : -EINVAL;
	irq_regs r = gic_regs_of(irq);
	return gic_configure_trigger((unsigned int)irq, type, r.base, r.sync);
}

int gic_set_affinity(struct irq_data *d, const struct cpumask *mask_val, bool force)
{
	unsigned int cpu = force ? cpumask_first(mask_val) : cpumask_next_and(-1, mask_val, cpu_online_mask);
	if (cpu >= nr_cpu_ids)
		return -EINVAL;
	if (d->hwirq < 32 || d->hwirq >= gicv3_data.irq_nr)
		return -EINVAL;

	// Routed while masked, so that it never fires on a half-written route.
	bool enabled = gic_peek_irq(d, GICD_ISENABLER);
	if (enabled)
		gic_mask_irq(d);
	writeq_relaxed(cpu_hwid_map[cpu] & MPIDR_HWID_MASK,
	               reg(gicv3_data.dist_base, GICD_IROUTER + d->hwirq * 8));
	if (enabled)
		gic_unmask_irq(d);
	else
		gic_dist_wait_for_rwp();
	cpumask_copy(irq_data_get_effective_affinity_mask(d), cpumask_of(cpu));
	return IRQ_SET_MASK_OK_DONE;
}

int gic_irq_get_irqchip_state(struct irq_data *d, enum irqchip_irq_state which, bool *val)
{
	if (d->hwirq >= gicv3_data.irq_nr)
		return -EINVAL;
	switch (which) {
	case IRQCHIP_STATE_PENDING:
		*val = gic_peek_irq(d, GICD_ISPENDR);
		return 0;
	case IRQCHIP_STATE_ACTIVE:
		*val = gic_peek_irq(d, GICD_ISACTIVER);
		return 0;
	case IRQCHIP_STATE_MASKED:
		*val = !gic_peek_irq(d, GICD_ISENABLER);
		return 0;
	default:
		return -EINVAL;
	}
}

int gic_irq_set_irqchip_state(struct irq_data *d, enum irqchip_irq_state which, bool val)
{
	if (d->hwirq >= gicv3_data.irq_nr)
		return -EINVAL;
	u32 reg_off;
	switch (which) {
	case IRQCHIP_STATE_PENDING:
		reg_off = val ? GICD_ISPENDR : GICD_ICPENDR;
		break;
	case IRQCHIP_STATE_ACTIVE:
		reg_off = val ? GICD_ISACTIVER : GICD_ICACTIVER;
		break;
	case IRQCHIP_STATE_MASKED:
		reg_off = val ? GICD_ICENABLER : GICD_ISENABLER;
		break;
	default:
		return -EINVAL;
	}
	gic_poke_irq(d, reg_off);
	return 0;
}

int gic_irq_set_vcpu_affinity(struct irq_data *d, void *vcpu)
{
	if (vcpu)
		irqd_set(d, IRQ_STATE_FORWARDED);
	else
		irqd_clear(d, IRQ_STATE_FORWARDED);
	return 0;
}

// The plain chip, or the split-EOI one: its own mask and eoi, and
// forwarding to vCPUs.
constexpr struct irq_chip make_gic_chip(bool eoimode1)
{
	struct irq_chip c = {};
	c.name = "GICv3";
	c.mask = eoimode1 ? gic_eoimode1_mask_irq : gic_mask_irq;
	c.unmask = gic_unmask_irq;
	c.eoi = eoimode1 ? gic_eoimode1_eoi_irq : gic_eoi_irq;
	c.set_affinity = gic_set_affinity;
	c.set_type = gic_set_type;
	c.get_irqchip_state = gic_irq_get_irqchip_state;
	c.set_irqchip_state = gic_irq_set_irqchip_state;
	if (eoimode1)
		c.set_vcpu_affinity = gic_irq_set_vcpu_affinity;
	c.flags = CHIP_SET_TYPE_MASKED;
	return c;
}

constinit struct irq_chip gic_chip = make_gic_chip(false);
constinit struct irq_chip gic_eoimode1_chip = make_gic_chip(true);

// --- The root domain --------------------------------------------------------------

unsigned long gic_id_limit(void) { return 1UL << GICD_TYPER_ID_BITS(gicv3_data.rdists.gicd_typer); }

int gic_irq_domain_map(struct irq_domain *d, unsigned int irq, unsigned long hw)
{
	if (hw < 16)
		return -EPERM;
	if (hw >= gicv3_data.irq_nr && hw < GIC_LPI_BASE)
		return -EPERM;
	if (hw >= gic_id_limit())
		return -EPERM;

	struct irq_chip *chip = split_eoi() ? &gic_eoimode1_chip : &gic_chip;
	if (hw < 32) {
		irq_mark_percpu_devid(irq);
		irq_domain_set_info(d, irq, hw, chip, d->host_data, handle_cpu_local_devid_irq, nullptr, nullptr);
		irq_set_status_flags(irq, IRQ_NOAUTOEN);
	} else if (hw < gicv3_data.irq_nr) {
		irq_domain_set_info(d, irq, hw, chip, d->host_data, handle_fasteoi_irq, nullptr, nullptr);
		irq_clear_status_flags(irq, IRQ_NOPROBE);
		irqd_set(irq_get_irq_data(irq), IRQ_STATE_SINGLE_TARGET);
	} else {
		if (!(gicv3_data.rdists.gicd_typer & GICD_TYPER_LPIS))
			return -EPERM;
		irq_domain_set_info(d, irq, hw, chip, d->host_data, handle_fasteoi_irq, nullptr, nullptr);
	}
	return 0;
}

int gic_irq_domain_translate(struct irq_domain *d, struct fw_interrupt_spec *fwspec, unsigned long *hwirq,
                             unsigned int *type)
{
	if (is_of_node(fwspec->fwnode)) {
		if (fwspec->param_count < 3)
			return -EINVAL;
		switch (fwspec->param[0]) {
		case 0:
			*hwirq = fwspec->param[1] + 32UL;
			break;
		case 1:
			*hwirq = fwspec->param[1] + 16UL;
			break;
		case GIC_IRQ_TYPE_LPI:
			*hwirq = fwspec->param[1];
			break;
		default:
			return -EINVAL;
		}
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
	for (unsigned int i = 0; i < nr_irqs; i++) {
		ret = gic_irq_domain_map(domain, virq + i, hwirq + i);
		if (ret)
			return ret;
	}
	return 0;
}

void gic_irq_domain_free(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	for (unsigned int i = 0; i < nr_irqs; i++) {
		irq_set_handler(virq + i, nullptr);
		irq_domain_reset_irq_data(irq_domain_get_irq_data(domain, virq + i));
	}
}

// A device-tree specifier of a partitioned PPI (cell 0 = 1, cell 3 the
// partition's node) names the PPI's partition descriptor; none for a PPI
// number out of range.
struct ppi_partition_desc *gic_partition_of(struct fw_interrupt_spec *fwspec)
{
	if (fwspec->param_count < 4 || fwspec->param[0] != 1 || !fwspec->param[3])
		return nullptr;
	if (fwspec->param[1] >= ARRAY_SIZE(gicv3_data.ppi_descs))
		return nullptr;
	return gicv3_data.ppi_descs[fwspec->param[1]];
}

int gic_irq_domain_select(struct irq_domain *d, struct fw_interrupt_spec *fwspec,
                          enum irq_domain_bus_token bus_token)
{
	if (fwspec->fwnode != d->fwnode)
		return 0;
	if (!is_of_node(fwspec->fwnode))
		return 1;
	if (fwspec->param_count >= 4 && fwspec->param[0] == 1 && fwspec->param[3]) {
		struct ppi_partition_desc *desc = gic_partition_of(fwspec);
		return desc && d == ppi_partition_domain_of(desc);
	}
	return d == gicv3_data.domain;
}

constinit const struct irq_domain_operations gic_irq_domain_ops = [] {
	struct irq_domain_operations o = {};
	o.select = gic_irq_domain_select;
	o.alloc = gic_irq_domain_alloc;
	o.free = gic_irq_domain_free;
	o.translate = gic_irq_domain_translate;
	return o;
}();

int partition_domain_translate(struct irq_domain *d, struct fw_interrupt_spec *fwspec, unsigned long *hwirq,
                               unsigned int *type)
{
	if (fwspec->param_count < 4 || fwspec->param[1] >= ARRAY_SIZE(gicv3_data.ppi_descs) ||
	    !gicv3_data.ppi_descs[fwspec->param[1]])
		return -EINVAL;
	struct dt_node *np = of_find_node_by_phandle(fwspec->param[3]);
	if (WARN_ON(!np))
		return -EINVAL;
	int ret = ppi_partition_index_of(gicv3_data.ppi_descs[fwspec->param[1]], of_fwnode_handle(np));
	of_node_put(np);
	if (ret < 0)
		return ret;
	*hwirq = (unsigned long)ret;
	*type = fwspec->param[2] & IRQ_TYPE_SENSE_MASK;
	return 0;
}

// --- Distributor and CPU interface ----------------------------------------------------

void gic_dist_init(void)
{
	void *base = gicv3_data.dist_base;
	writel_relaxed(0, reg(base, GICD_CTLR));
	gic_dist_wait_for_rwp();

	// Every SPI in non-secure group 1.
	for (unsigned int i = 32; i < gicv3_data.irq_nr; i += 32)
		writel_relaxed(~0U, reg(base, GICD_IGROUPR + i / 8));
	gic_dist_defaults(base, gicv3_data.irq_nr, gic_dist_wait_for_rwp);

	writel_relaxed(GICD_CTLR_ARE_NS | GICD_CTLR_ENABLE_G1A | GICD_CTLR_ENABLE_G1, reg(base, GICD_CTLR));

	// Every SPI to the boot CPU until someone asks otherwise.
	u64 affinity = read_sysreg(mpidr_el1) & MPIDR_HWID_MASK;
	for (unsigned int i = 32; i < gicv3_data.irq_nr; i++)
		writeq_relaxed(affinity, reg(base, GICD_IROUTER + i * 8UL));
}

bool gic_enable_sre(void)
{
	u64 val = gic_read_sre();
	if (val & ICC_SRE_EL1_SRE)
		return true;
	gic_write_sre(val | ICC_SRE_EL1_SRE);
	isb();
	return gic_read_sre() & ICC_SRE_EL1_SRE;
}

// The range-selector field of an MPIDR (Aff0 bits [7:4]).
u64 mpidr_rs(u64 mpidr) { return (mpidr >> 4) & 0xf; }

void gic_cpu_sys_reg_init(void)
{
	if (!gic_enable_sre())
		pr_err("GICv3: GIC: unable to set SRE (disabled at EL2), panic ahead\n");

	// Priorities below 0xf0 (such as the default 0xa0) are signalled.
	gic_write_pmr(0xf0);
	gic_write_bpr1(0);
	gic_write_ctlr(split_eoi() ? ICC_CTLR_EL1_EOIMODE_DROP : 0);
	isb();
	gic_write_grpen1(1);
	isb();

	unsigned int cpu = smp_processor_id();
	if (gic_read_ctlr() & ICC_CTLR_EL1_RSS)
		cpumask_set_cpu(cpu, &cpus_with_rss);
	else
		cpumask_clear_cpu(cpu, &cpus_with_rss);

	// SGIs to CPUs whose Aff0 is 16 or more need the range selector at both
	// ends and in the distributor.
	u64 mpidr = cpu_hwid_map[cpu] & MPIDR_HWID_MASK;
	u64 need_rss = mpidr_rs(mpidr);
	unsigned int other;
	for_each_online_cpu(other) {
		u64 other_mpidr = cpu_hwid_map[other] & MPIDR_HWID_MASK;
		need_rss |= mpidr_rs(other_mpidr);
		if (need_rss && (!cpumask_test_cpu(cpu, &cpus_with_rss) || !cpumask_test_cpu(other, &cpus_with_rss)))
			pr_crit("GICv3: CPU%d (%lx) can't SGI CPU%d (%lx), no RSS\n", cpu, (unsigned long)mpidr,
			        other, (unsigned long)other_mpidr);
	}
	if (need_rss && !gicv3_data.has_rss)
		pr_crit_once("GICv3: RSS is required but GICD doesn't support it\n");
}

} // namespace

int gicv3_cpu_pm_notify(struct notifier_entry *self, unsigned long cmd, void *v)
{
	bool ds = readl_relaxed(reg(gicv3_data.dist_base, GICD_CTLR)) & GICD_CTLR_DS;
	if (cmd == CPU_PM_ENTER) {
		if (ds) {
			gic_write_grpen1(0);
			isb();
			gic_enable_redist(false);
		}
	} else if (cmd == CPU_PM_EXIT) {
		if (ds)
			gic_enable_redist(true);
		gic_cpu_sys_reg_init();
	}
	return NOTIFY_OK;
}

namespace {

struct notifier_entry gic_cpu_pm_notifier_block = {gicv3_cpu_pm_notify, nullptr, 0};

int gic_check_rdist(struct gicv3_rdist_region *region, void *frame, u64 typer, void *data)
{
	gicv3_data.rdists.has_vlpis &= !!(typer & GICR_TYPER_VLPIS);
	gicv3_data.rdists.has_direct_lpi &= !!(typer & GICR_TYPER_DIRECT_LPI);
	return 1;
}

const char *no_if(bool has) { return has ? "" : "no "; }

} // namespace

constinit const struct irq_domain_operations gicv3_partition_domain_ops = [] {
	struct irq_domain_operations o = {};
	o.select = gic_irq_domain_select;
	o.translate = partition_domain_translate;
	return o;
}();

extern "C" {

// Notifies the running CPU's redistributor and CPU interface into service;
// every CPU runs it when it starts, before it enables interrupts.
int gicv3_cpu_bringup(unsigned int cpu)
{
	// The capability is settled for this CPU before it gets here.
	if (cpus_have_cap(ARM64_WORKAROUND_CAVIUM_23154))
		WRITE_ONCE(gicv3_iar_padded, true);
	if (gic_populate_rdist())
		return 0;
	gic_enable_redist(true);

	void *sgi_base = gic_sgi_base();
	writel_relaxed(~0U, reg(sgi_base, GICD_IGROUPR));
	gic_cpu_defaults(sgi_base, gic_redist_wait_for_rwp);

	if (gicv3_data.rdists.gicd_typer & GICD_TYPER_LPIS)
		its_cpu_bringup();
	gic_cpu_sys_reg_init();
	return 0;
}

void gicv3_sgi_send(const struct cpumask *mask, unsigned int sgi)
{
	if (WARN_ON(sgi >= 16))
		return;
	// Normal-memory stores are visible before the interrupt.
	dmb(ishst);
	gic_for_each_sgi1r(mask, sgi, cpu_hwid_map, [](u64 val) { gic_write_sgi1r(val); });
	isb();
}

int gicv3_init_bases(void *dist_base, struct gicv3_rdist_region *rdist_regs, u32 nr_redist_regions,
                     u64 redist_stride, struct fwnode_handle *handle)
{
	if (!arm64_all_cpus_entered_at_el2())
		static_key_slow_dec(&gicv3_split_eoi);
	if (split_eoi())
		pr_info("GICv3: GIC: Using split EOI/Deactivate mode\n");

	u32 typer = readl_relaxed(reg(dist_base, GICD_TYPER));
	gicv3_data.fwnode = handle;
	gicv3_data.dist_base = dist_base;
	gicv3_data.redist_regions = rdist_regs;
	gicv3_data.nr_redist_regions = nr_redist_regions;
	gicv3_data.redist_stride = redist_stride;
	gicv3_data.irq_nr = GICD_TYPER_IRQS(typer);
	gicv3_data.rdists.gicd_typer = typer;

	gicv3_data.domain = irq_domain_create_tree(handle, &gic_irq_domain_ops, &gicv3_data);
	gicv3_data.rdists.rdist = alloc_percpu(struct gicv3_cpu_rdist);
	gicv3_data.rdists.has_vlpis = true;
	gicv3_data.rdists.has_direct_lpi = true;
	if (WARN_ON(!gicv3_data.domain) || WARN_ON(!gicv3_data.rdists.rdist)) {
		if (gicv3_data.domain)
			irq_domain_remove(gicv3_data.domain);
		free_percpu(gicv3_data.rdists.rdist);
		gicv3_data.domain = nullptr;
		gicv3_data.rdists.rdist = nullptr;
		return -ENOMEM;
	}

	gicv3_data.has_rss = typer & GICD_TYPER_RSS;
	pr_info("GICv3: Distributor has %sRange Selector support\n", no_if(gicv3_data.has_rss));

	arm64_set_root_irq_handler(gicv3_root_handler);

	gic_iterate_rdists(gic_check_rdist, nullptr);
	pr_info("GICv3: %sVLPI support, %sdirect LPI support\n", no_if(gicv3_data.rdists.has_vlpis),
	        no_if(gicv3_data.rdists.has_direct_lpi));

	if (typer & GICD_TYPER_LPIS)
		its_subsystem_init(handle, &gicv3_data.rdists, gicv3_data.domain);

	arm64_set_ipi_sender(gicv3_sgi_send);
	__cpuhp_setup_state(CPUHP_AP_IRQ_GIC_STARTING, "irqchip/arm/gicv3:starting", false, gicv3_cpu_bringup,
	                    nullptr, false);

	gic_dist_init();
	gicv3_cpu_bringup(smp_processor_id());
	cpu_pm_register_notifier(&gic_cpu_pm_notifier_block);
	return 0;
}

}
