// The bracket of a chained flow handler (a demultiplexer running on its
// parent interrupt): on entry the parent is masked and acknowledged, unless
// its chip ends interrupts with an EOI; on exit it gets that EOI, or is
// unmasked.
#pragma once

#include <zorva/irq.h>
#include <zorva/irqdesc.h>

static inline void chained_irq_enter(struct irq_chip *chip, struct irq_desc *desc)
{
	if (chip->eoi)
		return;
	if (chip->mask_ack) {
		chip->mask_ack(&desc->irq_data);
	} else {
		chip->mask(&desc->irq_data);
		if (chip->ack)
			chip->ack(&desc->irq_data);
	}
}

static inline void chained_irq_exit(struct irq_chip *chip, struct irq_desc *desc)
{
	if (chip->eoi)
		chip->eoi(&desc->irq_data);
	else
		chip->unmask(&desc->irq_data);
}
