// Handler invocation: the walk over a line's handler records that every
// flow handler ends in, with the thread wake-ups, the randomness feed and
// the hand-over to the spurious-interrupt detector; and the two stand-in
// handlers (no_action, the chained action).
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/irq_events.h>
#include <zorva/random.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/bitops.h>
#include <asm/irqflags.h>
#include "internals.h"

namespace {

irqreturn_t chained_handler(int irq, void *)
{
	WARN_ONCE(1, "Chained irq %d should not call an action\n", irq);
	return IRQ_RET_NONE;
}

void warn_no_thread(unsigned int irq, struct irq_action *action)
{
	if (test_and_set_bit(IRQ_THREAD_WARNED, &action->thread_bits))
		return;
	printk(KERN_WARNING "IRQ %d device %s returned IRQ_WAKE_THREAD but no thread function available.\n",
	       (int)irq, action->name);
}

} // namespace

extern "C" {

struct irq_action chained_action = {.handler = chained_handler};

irqreturn_t no_action(int, void *) { return IRQ_RET_NONE; }

irqreturn_t irq_run_actions(struct irq_desc *desc, unsigned int *flags)
{
	unsigned int irq = desc->irq_data.irq;
	irqreturn_t result = IRQ_RET_NONE;

	for (struct irq_action *action = desc->action; action; action = action->next) {
		trace_irq_handler_entry((int)irq, action);
		irqreturn_t res = action->handler((int)irq, action->device_id);
		trace_irq_handler_exit((int)irq, action, res);

		if (WARN_ONCE(!arch_irqs_disabled(), "irq %u handler %pF enabled interrupts\n", irq,
		              (void *)action->handler))
			arch_local_irq_disable();

		switch (res) {
		case IRQ_WAKE_THREAD:
			if (unlikely(!action->thread_function)) {
				warn_no_thread(irq, action);
				break;
			}
			irq_wake_action_thread(desc, action);
			[[fallthrough]];
		case IRQ_RET_HANDLED:
			*flags |= action->flags;
			break;
		default:
			break;
		}
		result |= res;
	}
	return result;
}

irqreturn_t irq_handle_event(struct irq_desc *desc)
{
	unsigned int flags = 0;
	irqreturn_t ret = irq_run_actions(desc, &flags);

	add_interrupt_randomness((int)desc->irq_data.irq, (int)flags);
	if (!noirqdebug)
		irq_note_interrupt(desc, ret);
	return ret;
}

irqreturn_t irq_handle_event_locked(struct irq_desc *desc)
{
	desc->istate &= ~IRQS_PENDING;
	desc_state_set(desc, IRQ_STATE_IN_PROGRESS);
	raw_spin_unlock(&desc->lock);

	irqreturn_t ret = irq_handle_event(desc);

	raw_spin_lock(&desc->lock);
	desc_state_clear(desc, IRQ_STATE_IN_PROGRESS);
	return ret;
}

}
