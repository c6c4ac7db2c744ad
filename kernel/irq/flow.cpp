// Flow handlers: how each class of controller wants its interrupts
// acknowledged, masked and ended around the device handlers (fast-EOI,
// edge, level, simple, untracked, nested, per-CPU, per-CPU with device
// ids). An interrupt that arrives while it cannot be handled is never lost:
// it is marked pending, and enable or the resend check replays it.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/irq_events.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/sched.h>
#include "internals.h"

namespace {

// Whether the handlers may run here: not while they run on another CPU,
// not for an armed wake-up source, and only after a poller is done.
bool irq_may_run(struct irq_desc *desc)
{
	if (!desc_state_test(desc, IRQ_STATE_IN_PROGRESS | IRQ_STATE_WAKE_ARMED))
		return true;
	if (irq_pm_wake_check(desc))
		return false;
	if (!(desc->istate & IRQS_POLLING))
		return false;
	return irq_wait_for_poll(desc);
}

void mask_ack(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (chip->mask_ack) {
		chip->mask_ack(&desc->irq_data);
		desc_state_set(desc, IRQ_STATE_MASKED);
	} else {
		irq_state_mask(desc);
		if (chip->ack)
			chip->ack(&desc->irq_data);
	}
}

// Unmask unless the line is disabled or a thread still owes the one-shot
// unmask.
void unmask_if_done(struct irq_desc *desc)
{
	if (!irq_is_disabled(desc) && irq_is_masked(desc) && !desc->oneshot_mask)
		irq_state_unmask(desc);
}

bool no_handler_or_disabled(struct irq_desc *desc) { return !desc->action || irq_is_disabled(desc); }

void eoi(struct irq_desc *desc)
{
	desc->irq_data.chip->eoi(&desc->irq_data);
}

} // namespace

extern "C" {

void handle_fasteoi_irq(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;

	raw_spin_lock(&desc->lock);
	if (!irq_may_run(desc)) {
		// It runs on another CPU: a chip that can deliver a new instance
		// meanwhile gets it resent once that CPU is done.
		if (desc_state_test(desc, IRQ_STATE_RESEND_IN_PROGRESS))
			desc->istate |= IRQS_PENDING;
		goto out;
	}
	desc->istate &= ~(IRQS_REPLAY | IRQS_WAITING);
	if (unlikely(no_handler_or_disabled(desc))) {
		desc->istate |= IRQS_PENDING;
		irq_state_mask(desc);
		goto out;
	}

	irq_count_desc_this_cpu(desc);
	if (desc->istate & IRQS_ONESHOT)
		irq_state_mask(desc);

	irq_handle_event_locked(desc);

	if (!(desc->istate & IRQS_ONESHOT)) {
		eoi(desc);
	} else if (!irq_is_disabled(desc) && irq_is_masked(desc) && !desc->oneshot_mask) {
		eoi(desc);
		irq_state_unmask(desc);
	} else if (!(chip->flags & CHIP_EOI_THREADED)) {
		eoi(desc);
	}
	if (desc->istate & IRQS_PENDING)
		irq_check_resend(desc);
	raw_spin_unlock(&desc->lock);
	return;
out:
	if (!(chip->flags & CHIP_EOI_IF_HANDLED))
		eoi(desc);
	raw_spin_unlock(&desc->lock);
}

void handle_edge_irq(struct irq_desc *desc)
{
	raw_spin_lock(&desc->lock);
	desc->istate &= ~(IRQS_REPLAY | IRQS_WAITING);

	if (!irq_may_run(desc) || no_handler_or_disabled(desc)) {
		desc->istate |= IRQS_PENDING;
		mask_ack(desc);
		raw_spin_unlock(&desc->lock);
		return;
	}

	irq_count_desc_this_cpu(desc);
	desc->irq_data.chip->ack(&desc->irq_data);

	do {
		if (unlikely(!desc->action)) {
			irq_state_mask(desc);
			break;
		}
		// A second edge came in while the first was handled and was
		// masked by the pending path on another CPU.
		if (unlikely(desc->istate & IRQS_PENDING) && !irq_is_disabled(desc) && irq_is_masked(desc))
			irq_state_unmask(desc);
		irq_handle_event_locked(desc);
	} while ((desc->istate & IRQS_PENDING) && !irq_is_disabled(desc));

	raw_spin_unlock(&desc->lock);
}

void handle_level_irq(struct irq_desc *desc)
{
	raw_spin_lock(&desc->lock);
	mask_ack(desc);

	if (!irq_may_run(desc))
		goto out;
	desc->istate &= ~(IRQS_REPLAY | IRQS_WAITING);
	if (unlikely(no_handler_or_disabled(desc))) {
		desc->istate |= IRQS_PENDING;
		goto out;
	}

	irq_count_desc_this_cpu(desc);
	irq_handle_event_locked(desc);
	unmask_if_done(desc);
out:
	raw_spin_unlock(&desc->lock);
}

void handle_simple_irq(struct irq_desc *desc)
{
	raw_spin_lock(&desc->lock);
	if (!irq_may_run(desc))
		goto out;
	desc->istate &= ~(IRQS_REPLAY | IRQS_WAITING);
	if (unlikely(no_handler_or_disabled(desc))) {
		desc->istate |= IRQS_PENDING;
		goto out;
	}
	irq_count_desc_this_cpu(desc);
	irq_handle_event_locked(desc);
out:
	raw_spin_unlock(&desc->lock);
}

// Like the simple flow, but the handlers run without counts, randomness
// or the spurious check.
void handle_untracked_irq(struct irq_desc *desc)
{
	unsigned int flags = 0;

	raw_spin_lock(&desc->lock);
	if (!irq_may_run(desc))
		goto out;
	desc->istate &= ~(IRQS_REPLAY | IRQS_WAITING);
	if (unlikely(no_handler_or_disabled(desc))) {
		desc->istate |= IRQS_PENDING;
		goto out;
	}
	desc->istate &= ~IRQS_PENDING;
	desc_state_set(desc, IRQ_STATE_IN_PROGRESS);
	raw_spin_unlock(&desc->lock);

	irq_run_actions(desc, &flags);

	raw_spin_lock(&desc->lock);
	desc_state_clear(desc, IRQ_STATE_IN_PROGRESS);
out:
	raw_spin_unlock(&desc->lock);
}

void handle_nested_irq(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	irqreturn_t result = IRQ_RET_NONE;

	if (!desc)
		return;
	raw_spin_lock_irq(&desc->lock);
	desc->istate &= ~(IRQS_REPLAY | IRQS_WAITING);
	if (unlikely(no_handler_or_disabled(desc))) {
		desc->istate |= IRQS_PENDING;
		raw_spin_unlock_irq(&desc->lock);
		return;
	}
	irq_count_desc_this_cpu(desc);
	desc_state_set(desc, IRQ_STATE_IN_PROGRESS);
	raw_spin_unlock_irq(&desc->lock);

	for (struct irq_action *action = desc->action; action; action = action->next)
		result |= action->thread_function((int)irq, action->device_id);
	if (!noirqdebug)
		irq_note_interrupt(desc, result);

	raw_spin_lock_irq(&desc->lock);
	desc_state_clear(desc, IRQ_STATE_IN_PROGRESS);
	raw_spin_unlock_irq(&desc->lock);
}

// Per-CPU interrupts run without the descriptor lock: only this CPU sees
// this instance.
void handle_cpu_local_irq(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;

	irq_count_desc_this_cpu(desc);
	if (chip->ack)
		chip->ack(&desc->irq_data);
	irq_handle_event(desc);
	if (chip->eoi)
		chip->eoi(&desc->irq_data);
}

void handle_cpu_local_devid_irq(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;
	struct irq_action *action = desc->action;
	unsigned int irq = desc->irq_data.irq;

	irq_count_desc_this_cpu(desc);
	if (chip->ack)
		chip->ack(&desc->irq_data);

	if (likely(action)) {
		void *dev_id = per_cpu_ptr(action->percpu_device_id, smp_processor_id());
		trace_irq_handler_entry((int)irq, action);
		irqreturn_t res = action->handler((int)irq, dev_id);
		trace_irq_handler_exit((int)irq, action, res);
	} else {
		unsigned int cpu = smp_processor_id();
		bool enabled = cpumask_test_cpu(cpu, desc->enabled_cpus);

		if (enabled)
			irq_cpu_disable(desc, cpu);
		printk_once(KERN_ERR "Spurious%s percpu IRQ%u on CPU%u\n", enabled ? " and unmasked" : "", irq,
		            cpu);
	}
	if (chip->eoi)
		chip->eoi(&desc->irq_data);
}

}
