// Routines both GIC generations share: the trigger bit of one interrupt,
// the default state of the distributor's SPIs and of one CPU's SGIs and
// PPIs (the register layout of these is the same on GICv2 and GICv3), the
// erratum tables, and the virtualization information kept for the
// hypervisor.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/spinlock.h>
#include <zorva/arm_gic.h>
#include <asm/io.h>
#include "irq-gic-common.h"
#include "irq-gic-v3-regs.h"

namespace {

// Trigger-type bits of an interrupt type: either level bit, either edge bit.
constexpr unsigned int kTypeLevelMask = 0xc;
constexpr unsigned int kTypeEdgeMask = 0x3;

const struct gic_virt_info *virt_info;

// A configuration word holds the triggers of sixteen interrupts, each set
// under its own descriptor lock: the read-modify-write is serialised here
// so that two CPUs configuring neighbours do not undo each other.
DEFINE_RAW_SPINLOCK(config_lock);

void *reg(void *base, unsigned long offset) { return (char *)base + offset; }

} // namespace

extern "C" {

int gic_configure_trigger(unsigned int irq, unsigned int type, void *base, void (*sync_access)(void))
{
	u32 confmask = 0x2U << ((irq % 16) * 2);
	void *word = reg(base, GICD_ICFGR + (irq / 16) * 4);
	if (!(type & (kTypeLevelMask | kTypeEdgeMask)))
		return 0;

	unsigned long flags;
	raw_spin_lock_irqsave(&config_lock, flags);
	u32 oldval = readl_relaxed(word), val = oldval;
	if (type & kTypeLevelMask)
		val &= ~confmask;
	else
		val |= confmask;
	if (val == oldval) {
		raw_spin_unlock_irqrestore(&config_lock, flags);
		return 0;
	}
	writel_relaxed(val, word);
	bool stuck = readl_relaxed(word) == val;
	raw_spin_unlock_irqrestore(&config_lock, flags);

	int ret = 0;
	if (!stuck) {
		if (irq >= 32) {
			pr_warn("GIC: failed to set the trigger of SPI%u\n", irq - 32);
			ret = -EINVAL;
		} else {
			pr_warn("GIC: PPI%d is secure or misconfigured\n", irq - 16);
		}
	}
	if (sync_access)
		sync_access();
	return ret;
}

void gic_dist_defaults(void *base, unsigned int gic_irqs, void (*sync_access)(void))
{
	unsigned int i;
	for (i = 32; i < gic_irqs; i += 16)
		writel_relaxed(0, reg(base, GICD_ICFGR + i / 4));
	for (i = 32; i < gic_irqs; i += 4)
		writel_relaxed(GICD_INT_DEF_PRI_X4, reg(base, GICD_IPRIORITYR + i));
	for (i = 32; i < gic_irqs; i += 32) {
		writel_relaxed(~0U, reg(base, GICD_ICACTIVER + i / 8));
		writel_relaxed(~0U, reg(base, GICD_ICENABLER + i / 8));
	}
	if (sync_access)
		sync_access();
}

void gic_cpu_defaults(void *base, void (*sync_access)(void))
{
	writel_relaxed(~0U, reg(base, GICD_ICACTIVER));
	writel_relaxed(0xffff0000U, reg(base, GICD_ICENABLER));
	writel_relaxed(0x0000ffffU, reg(base, GICD_ISENABLER));
	for (unsigned int i = 0; i < 32; i += 4)
		writel_relaxed(GICD_INT_DEF_PRI_X4, reg(base, GICD_IPRIORITYR + i));
	if (sync_access)
		sync_access();
}

void gic_apply_errata(u32 iidr, const struct gic_erratum_entry *quirks, void *data)
{
	for (; quirks->desc; quirks++) {
		if ((iidr & quirks->mask) != quirks->iidr)
			continue;
		if (quirks->init(data))
			pr_info("GIC: enabling workaround for %s\n", quirks->desc);
	}
}

void gic_virt_info_set(const struct gic_virt_info *info)
{
	// Stored once at boot, by the one driver that probed.
	if (WARN_ON(virt_info))
		return;
	virt_info = info;
}

const struct gic_virt_info *gic_virt_info_get(void)
{
	return virt_info;
}

}
