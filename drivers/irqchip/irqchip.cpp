// Interrupt-controller probing (placeholder until the controller drivers
// exist). The root handler it installs stands in for the controller's: it
// only reports an interrupt, which nothing can raise while no controller
// is programmed.
#include <zorva/pending.h>
#include <zorva/printk.h>
#include <zorva/irqchip.h>
#include <asm/irq.h>

namespace {
void pending_root_handler(struct pt_regs *regs)
{
	TALVEK_PENDING();
	printk(KERN_ERR "irq: interrupt with no controller driver\n");
}
} // namespace

extern "C" void irqchip_init(void)
{
	TALVEK_PENDING();
	arm64_set_root_irq_handler(pending_root_handler);
}
