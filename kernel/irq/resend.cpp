// The resend check: an edge interrupt that was marked pending while it
// could not be handled is replayed, through the chip's retrigger when the
// hardware can re-raise it, else by running its flow handler from a
// tasklet. Level interrupts need nothing: the hardware keeps them asserted.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/bitops.h>
#include <zorva/find_bit.h>
#include <asm/irqflags.h>
#include "internals.h"

namespace {

unsigned long irqs_resend[BITS_TO_LONGS(IRQ_BITMAP_BITS)];

void resend_irqs(unsigned long)
{
	for (;;) {
		unsigned int irq = (unsigned int)find_next_bit(irqs_resend, nr_irqs, 0);
		if (irq >= nr_irqs)
			break;
		clear_bit(irq, irqs_resend);
		struct irq_desc *desc = irq_to_desc(irq);
		if (!desc)
			continue;
		unsigned long flags = arch_local_irq_save();
		desc->handle_irq(desc);
		arch_local_irq_restore(flags);
	}
}

DECLARE_TASKLET(resend_tasklet, resend_irqs, 0);

} // namespace

extern "C" void irq_check_resend(struct irq_desc *desc)
{
	if (irq_settings_test(desc, IRQ_LEVEL)) {
		desc->istate &= ~IRQS_PENDING;
		return;
	}
	// One replay is outstanding at a time; the next flow-handler run
	// clears the mark.
	if (desc->istate & IRQS_REPLAY)
		return;
	if (!(desc->istate & IRQS_PENDING))
		return;

	desc->istate &= ~IRQS_PENDING;
	desc->istate |= IRQS_REPLAY;
	struct irq_chip *chip = desc->irq_data.chip;
	if (chip->retrigger && chip->retrigger(&desc->irq_data))
		return;

	unsigned int irq = desc->irq_data.irq;
	if (irq_settings_test(desc, IRQ_NESTED)) {
		if (!desc->parent_irq)
			return;
		irq = (unsigned int)desc->parent_irq;
	}
	set_bit(irq, irqs_resend);
	tasklet_schedule(&resend_tasklet);
}
