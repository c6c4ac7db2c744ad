// The root interrupt handlers: the exception vector calls one of them, the
// one of the GIC driver that probed, for every IRQ. Each acknowledges
// interrupts from the running CPU's interface until nothing is pending,
// sends SGIs to the architecture's inter-processor message dispatcher and
// every other valid ID to the interrupt core through the driver's domain.
// No lock and no allocation: each CPU talks only to its own interface, and
// the driver state read here is written once before the handler is
// installed.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/irqdesc.h>
#include <asm/io.h>
#include <asm/smp.h>
#include "irq-gic-v3.h"
#include "irq-gic-v3-icc.h"
#include "irq-gic.h"

extern "C" {

void __irq_entry gicv3_root_handler(struct pt_regs *regs)
{
	bool split = static_key_enabled(&gicv3_split_eoi);
	bool padded = READ_ONCE(gicv3_iar_padded);
	for (;;) {
		u32 irqnr = gic_read_iar(padded);

		if ((irqnr > 15 && irqnr < 1020) || irqnr >= GIC_LPI_BASE) {
			// In split mode the priority drops now; the flow handler's eoi
			// deactivates.
			if (split)
				gic_write_eoir(irqnr);
			isb();
			if (irq_domain_handle_hwirq(gicv3_data.domain, irqnr, true, regs)) {
				WARN_ONCE(true, "Unexpected interrupt received!\n");
				if (split) {
					if (irqnr < GIC_LPI_BASE) {
						gic_write_dir(irqnr);
						isb();
					}
				} else {
					gic_write_eoir(irqnr);
					isb();
				}
			}
			continue;
		}
		if (irqnr < 16) {
			gic_write_eoir(irqnr);
			isb();
			if (split) {
				gic_write_dir(irqnr);
				isb();
			}
			arm64_handle_ipi(irqnr, regs);
			continue;
		}
		// 1020-1022 and the reserved IDs below the LPIs are neither handled
		// nor completed.
		if (irqnr == GIC_ID_SPURIOUS)
			break;
	}
}

void __irq_entry gicv2_root_handler(struct pt_regs *regs)
{
	struct gicv2_instance *gic = &gicv2_data[0];
	bool split = static_key_enabled(&gicv2_split_eoi);
	void *cpu_base = gic->cpu_base;

	for (;;) {
		u32 irqstat = readl_relaxed((char *)cpu_base + GIC_CPU_INTACK);
		u32 irqnr = irqstat & GICC_IAR_INT_ID_MASK;

		if (irqnr > 15 && irqnr < 1020) {
			if (split)
				writel_relaxed(irqstat, (char *)cpu_base + GIC_CPU_EOI);
			isb();
			// An ID nobody maps is still completed: left alone it would keep
			// the interface's running priority (or the ID) blocked.
			if (irq_domain_handle_hwirq(gic->domain, irqnr, true, regs))
				writel_relaxed(irqstat, (char *)cpu_base + (split ? GIC_CPU_DEACTIVATE : GIC_CPU_EOI));
			continue;
		}
		if (irqnr < 16) {
			// The whole value: the source-CPU bits name the SGI to complete.
			writel_relaxed(irqstat, (char *)cpu_base + GIC_CPU_EOI);
			if (split)
				writel_relaxed(irqstat, (char *)cpu_base + GIC_CPU_DEACTIVATE);
			// Reads of what the sender stored happen after the acknowledge.
			dmb(ishld);
			arm64_handle_ipi(irqnr, regs);
			continue;
		}
		break;
	}
}

}
