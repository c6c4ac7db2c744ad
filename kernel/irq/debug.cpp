// The report of an interrupt that reached an unconfigured line, and the
// flow handler of such lines.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/printk.h>
#include <asm/irq.h>
#include "internals.h"

namespace {

struct flag_name {
	bool istate;
	u32 bit;
	const char *name;
};

constexpr flag_name kReportedFlags[] = {
	{false, IRQ_LEVEL, "IRQ_LEVEL"},
	{false, IRQ_PER_CPU, "IRQ_PER_CPU"},
	{false, IRQ_NOPROBE, "IRQ_NOPROBE"},
	{false, IRQ_NOREQUEST, "IRQ_NOREQUEST"},
	{false, IRQ_NOTHREAD, "IRQ_NOTHREAD"},
	{false, IRQ_NOAUTOEN, "IRQ_NOAUTOEN"},
	{true, IRQS_AUTODETECT, "IRQS_AUTODETECT"},
	{true, IRQS_REPLAY, "IRQS_REPLAY"},
	{true, IRQS_WAITING, "IRQS_WAITING"},
	{true, IRQS_PENDING, "IRQS_PENDING"},
};

} // namespace

extern "C" {

void irq_print_desc(unsigned int irq, struct irq_desc *desc)
{
	printk("irq %d, desc: %p, depth: %d, count: %d, unhandled: %d\n", (int)irq, desc, (int)desc->depth,
	       (int)desc->irq_count, (int)desc->irqs_unhandled);
	printk("->handle_irq():  %p, %pS\n", (void *)desc->handle_irq, (void *)desc->handle_irq);
	printk("->irq_data.chip(): %p, %pS\n", desc->irq_data.chip, desc->irq_data.chip);
	printk("->action(): %p\n", desc->action);
	if (desc->action)
		printk("->action->handler(): %p, %pS\n", (void *)desc->action->handler,
		       (void *)desc->action->handler);
	for (const flag_name &f : kReportedFlags)
		if ((f.istate ? desc->istate : desc->status) & f.bit)
			printk("%14s set\n", f.name);
}

void handle_bad_irq(struct irq_desc *desc)
{
	irq_print_desc(irq_desc_get_irq(desc), desc);
	irq_count_desc_this_cpu(desc);
	bad_irq_count++;
}

}
