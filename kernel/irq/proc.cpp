// Placeholders for services this file's owner provides once it is built:
// the /proc/irq directories of interrupts and their handlers, which come
// with the proc file system.
#include <zorva/pending.h>
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include "internals.h"

extern "C" {

void irq_proc_register(unsigned int irq, struct irq_desc *desc)
{
	TALVEK_PENDING();
}

void irq_proc_unregister(unsigned int irq, struct irq_desc *desc)
{
	TALVEK_PENDING();
}

void irq_proc_register_handler(unsigned int irq, struct irq_action *action)
{
	TALVEK_PENDING();
}

void irq_proc_unregister_handler(unsigned int irq, struct irq_action *action)
{
	TALVEK_PENDING();
}

}

#include <zorva/pending.h>

// The interrupt files wait for /proc.
extern "C" void irq_proc_setup(void)
{
	TALVEK_PENDING();
}
