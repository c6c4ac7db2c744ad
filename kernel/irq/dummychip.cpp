// The two built-in chips: "none", the chip of every new descriptor, whose
// ack reports the interrupt as bad; and "dummy", for demultiplexers that
// need no controller access.
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <asm/irq.h>
#include "internals.h"

namespace {

// An interrupt reached a line nobody configured: report it, count it as
// bad, and do nothing else (the descriptor's own count is not touched).
void ack_bad(struct irq_data *data)
{
	struct irq_desc *desc = irq_data_to_desc(data);

	irq_print_desc(data->irq, desc);
	bad_irq_count++;
}

void noop(struct irq_data *) {}
unsigned int noop_ret(struct irq_data *) { return 0; }

} // namespace

extern "C" {

struct irq_chip no_irq_chip = {
	.name = "none",
	.startup = noop_ret,
	.shutdown = noop,
	.enable = noop,
	.disable = noop,
	.ack = ack_bad,
	.flags = CHIP_SKIP_SET_WAKE,
};

struct irq_chip dummy_irq_chip = {
	.name = "dummy",
	.startup = noop_ret,
	.shutdown = noop,
	.enable = noop,
	.disable = noop,
	.ack = noop,
	.mask = noop,
	.unmask = noop,
	.flags = CHIP_SKIP_SET_WAKE,
};

}
