// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/of_irq.h>

// Nothing maps device-tree interrupts until the interrupt-controller
// drivers exist: no interrupt number.
extern "C" unsigned int irq_of_parse_and_map(struct dt_node *dev, int index)
{
	TALVEK_PENDING();
	return 0;
}
