// The interrupt-controller probe: every driver of the root controllers is
// offered to the device tree's interrupt controllers, parents before
// children. The first that succeeds installs the root handler; the
// architecture treats a missing one as fatal.
#include <zorva/of.h>
#include <zorva/of_irq.h>
#include <zorva/irqchip.h>
#include "irq-gic.h"
#include "irq-gic-v3.h"

namespace {

#define GIC_MATCH(compat, probe) {.compatible = compat, .data = (const void *)(of_intc_setup_fn)probe}

const struct dt_match_entry irqchip_of_match_table[] = {
	GIC_MATCH("arm,pl390", gicv2_of_probe),
	GIC_MATCH("qcom,msm-qgic2", gicv2_of_probe),
	GIC_MATCH("qcom,msm-8660-qgic", gicv2_of_probe),
	GIC_MATCH("arm,cortex-a7-gic", gicv2_of_probe),
	GIC_MATCH("arm,cortex-a9-gic", gicv2_of_probe),
	GIC_MATCH("arm,cortex-a15-gic", gicv2_of_probe),
	GIC_MATCH("arm,arm1176jzf-devchip-gic", gicv2_of_probe),
	GIC_MATCH("arm,arm11mp-gic", gicv2_of_probe),
	GIC_MATCH("arm,gic-400", gicv2_of_probe),
	GIC_MATCH("arm,gic-v3", gicv3_of_probe),
	{},
};

} // namespace

extern "C" void irqchip_probe_all(void)
{
	of_irq_init(irqchip_of_match_table);
}
