// Interrupt affinity: the requested mask (the CPUs an interrupt may be
// delivered to) and the effective mask (the CPUs the chip really targets);
// the default placement when an interrupt starts, explicit settings from
// drivers and from user space, the driver's hint and the notification of
// drivers that follow affinity changes.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/workqueue.h>
#include <zorva/kref.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include "internals.h"

namespace {

// The placement scratch mask and the lock that guards it.
DEFINE_RAW_SPINLOCK(mask_lock);
struct cpumask placement_mask;

void notify_work(struct work_item *work)
{
	auto *notify = container_of(work, struct irq_affinity_notifier_record, work);
	struct irq_desc *desc = irq_to_desc(notify->irq);
	cpumask_var_t mask;
	unsigned long flags;

	if (!desc || !alloc_cpumask_var(&mask, GFP_KERNEL))
		goto out;
	raw_spin_lock_irqsave(&desc->lock, flags);
	cpumask_copy(mask, desc->irq_common_data.affinity);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	notify->notify(notify, mask);
	free_cpumask_var(mask);
out:
	kref_put(&notify->ref, notify->release);
}

} // namespace

extern "C" {

void irq_mark_threads_affinity(struct irq_desc *desc)
{
	for (struct irq_action *action = desc->action; action; action = action->next) {
		if (action->thread)
			set_bit(IRQ_THREAD_AFFINITY, &action->thread_bits);
		if (action->secondary && action->secondary->thread)
			set_bit(IRQ_THREAD_AFFINITY, &action->secondary->thread_bits);
	}
}

// The one place that talks to the chip.
int irq_affinity_apply(struct irq_data *data, const struct cpumask *mask, bool force)
{
	struct irq_desc *desc = irq_data_to_desc(data);
	struct irq_chip *chip = data->chip;

	if (!chip || !chip->set_affinity)
		return -EINVAL;
	int ret = chip->set_affinity(data, mask, force);
	switch (ret) {
	case IRQ_SET_MASK_OK:
	case IRQ_SET_MASK_OK_DONE:
		cpumask_copy(desc->irq_common_data.affinity, mask);
		[[fallthrough]];
	case IRQ_SET_MASK_OK_NOCOPY:
		if (cpumask_empty(desc->irq_common_data.effective_affinity))
			printk_once(KERN_WARNING "genirq: irq_chip %s did not update eff. affinity mask of irq %u\n",
			            chip->name, data->irq);
		irq_mark_threads_affinity(desc);
		ret = 0;
		break;
	default:
		break;
	}
	return ret;
}

int irq_affinity_set_locked(struct irq_data *data, const struct cpumask *mask, bool force)
{
	struct irq_desc *desc = irq_data_to_desc(data);
	struct irq_chip *chip = data->chip;

	if (!chip || !chip->set_affinity)
		return -EINVAL;
	int ret = irq_affinity_apply(data, mask, force);
	if (desc->affinity_notifier) {
		kref_get(&desc->affinity_notifier->ref);
		if (!queue_work_on(WORK_CPU_UNBOUND, system_wq, &desc->affinity_notifier->work))
			kref_put(&desc->affinity_notifier->ref, desc->affinity_notifier->release);
	}
	desc_state_set(desc, IRQ_STATE_AFFINITY_SET);
	return ret;
}

bool irq_can_set_affinity(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc)
		return false;
	struct irq_data *data = &desc->irq_data;
	if (irqd_test(data, IRQ_STATE_PER_CPU | IRQ_STATE_NOBALANCE))
		return false;
	return data->chip && data->chip->set_affinity;
}

int irq_set_affinity_common(unsigned int irq, const struct cpumask *mask, bool force)
{
	struct irq_desc *desc = irq_to_desc(irq);
	unsigned long flags;

	if (!desc)
		return -EINVAL;
	raw_spin_lock_irqsave(&desc->lock, flags);
	int ret = irq_affinity_set_locked(&desc->irq_data, mask, force);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	return ret;
}

int irq_set_affinity_hint(unsigned int irq, const struct cpumask *mask)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_lock(irq, &flags, IRQ_GET_DESC_CHECK_GLOBAL);

	if (!desc)
		return -EINVAL;
	desc->affinity_hint = mask;
	irq_desc_put_locked(desc, flags, false);
	// Applied at once, so that new interrupts do not all land on the boot
	// CPU.
	if (mask)
		irq_set_affinity_common(irq, mask, false);
	return 0;
}

int irq_set_affinity_notifier(unsigned int irq, struct irq_affinity_notifier_record *notify)
{
	struct irq_desc *desc = irq_to_desc(irq);
	struct irq_affinity_notifier_record *old;
	unsigned long flags;

	if (!desc)
		return -EINVAL;
	if (notify) {
		notify->irq = irq;
		kref_init(&notify->ref);
		INIT_WORK(&notify->work, notify_work);
	}
	raw_spin_lock_irqsave(&desc->lock, flags);
	old = desc->affinity_notifier;
	desc->affinity_notifier = notify;
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (old)
		kref_put(&old->ref, old->release);
	return 0;
}

bool irq_affinity_settable_desc(struct irq_desc *desc)
{
	if (!desc || desc_state_test(desc, IRQ_STATE_PER_CPU | IRQ_STATE_NOBALANCE))
		return false;
	struct irq_chip *chip = desc->irq_data.chip;
	return chip && chip->set_affinity;
}

bool irq_affinity_settable(unsigned int irq) { return irq_affinity_settable_desc(irq_to_desc(irq)); }

bool irq_affinity_settable_usr(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	return irq_affinity_settable_desc(desc) && !desc_state_test(desc, IRQ_STATE_MANAGED);
}

// The default placement: the default mask (or an explicit or managed mask
// that still has an online CPU), narrowed to the descriptor's node when
// that leaves a CPU.
int irq_affinity_setup_default(struct irq_desc *desc)
{
	struct irq_data *d = &desc->irq_data;
	const struct cpumask *start = default_irq_affinity;
	int node = (int)desc->irq_common_data.node;
	unsigned long flags;

	if (!irq_affinity_settable_desc(desc))
		return 0;

	raw_spin_lock_irqsave(&mask_lock, flags);
	if (desc_state_test(desc, IRQ_STATE_MANAGED | IRQ_STATE_AFFINITY_SET)) {
		if (cpumask_intersects(desc->irq_common_data.affinity, cpu_online_mask))
			start = desc->irq_common_data.affinity;
		else
			desc_state_clear(desc, IRQ_STATE_AFFINITY_SET);
	}
	cpumask_and(&placement_mask, start, cpu_online_mask);
	if (node != NUMA_NO_NODE) {
		const struct cpumask *nodemask = cpumask_of_node(node);
		if (cpumask_intersects(&placement_mask, nodemask))
			cpumask_and(&placement_mask, &placement_mask, nodemask);
	}
	int ret = irq_affinity_apply(d, &placement_mask, false);
	raw_spin_unlock_irqrestore(&mask_lock, flags);
	return ret;
}

int irq_affinity_select_usr(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	unsigned long flags;

	if (!desc)
		return -EINVAL;
	raw_spin_lock_irqsave(&desc->lock, flags);
	int ret = irq_affinity_setup_default(desc);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	return ret;
}

}
