// Interrupts of the architecture: the root handler the exception entry calls
// for every IRQ, installed once by the interrupt-controller driver.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <asm/irq.h>

extern "C" {

void (*arch_irq_handler)(struct pt_regs *regs);

void arm64_set_root_irq_handler(void (*handler)(struct pt_regs *regs))
{
	// The first controller to probe owns the root.
	if (arch_irq_handler)
		return;
	arch_irq_handler = handler;
}

void arm64_irq_setup(void)
{
	TALVEK_PENDING();
}

}
