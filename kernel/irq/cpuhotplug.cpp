// Interrupts and CPU hot-plug: every interrupt is moved away from a CPU
// that goes offline (managed ones whose CPUs are all gone are shut down
// instead), and managed interrupts are started or re-targeted when one of
// their CPUs comes back.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/cpumask.h>
#include <zorva/printk.h>
#include <zorva/ratelimit.h>
#include "internals.h"

namespace {

// Whether the interrupt targets the dying CPU (or only offline ones).
bool needs_moving(struct irq_desc *desc, unsigned int cpu)
{
	const struct cpumask *m = desc->irq_common_data.effective_affinity;

	if (cpumask_empty(m))
		m = desc->irq_common_data.affinity;
	if (cpumask_any_but(m, cpu) < nr_cpu_ids && !cpumask_intersects(m, cpu_online_mask)) {
		printk(KERN_WARNING "Eff. affinity %*pbl of IRQ %u contains only offline CPUs after offlining CPU %u\n",
		       cpumask_pr_args(m), desc->irq_data.irq, cpu);
		return true;
	}
	return cpumask_test_cpu(cpu, m);
}

// Moves one interrupt; whether its affinity was broken (it had to go to
// all online CPUs).
bool migrate_one(struct irq_desc *desc, unsigned int cpu)
{
	struct irq_data *d = &desc->irq_data;
	struct irq_chip *chip = d->chip;
	const struct cpumask *target;
	bool broken = false;

	if (!chip || !chip->set_affinity) {
		printk(KERN_DEBUG "IRQ %u: Unable to migrate away\n", d->irq);
		return false;
	}
	if (desc_state_test(desc, IRQ_STATE_PER_CPU) || !desc_state_test(desc, IRQ_STATE_STARTED))
		return false;
	if (!needs_moving(desc, cpu))
		return false;

	target = desc->irq_common_data.affinity;
	if (!cpumask_intersects(target, cpu_online_mask)) {
		if (desc_state_test(desc, IRQ_STATE_MANAGED)) {
			// Its CPUs are all gone: it rests until one comes back.
			desc_state_set(desc, IRQ_STATE_MANAGED_DOWN);
			irq_state_shutdown(desc);
			return false;
		}
		target = cpu_online_mask;
		broken = true;
	}
	int err = irq_affinity_apply(d, target, false);
	if (err)
		printk_ratelimited(KERN_WARNING "IRQ%u: set affinity failed(%d).\n", d->irq, err);
	return broken;
}

} // namespace

extern "C" {

// On the dying CPU, interrupts off, after it left the online mask.
void irq_migrate_off_this_cpu(void)
{
	unsigned int cpu = smp_processor_id();
	struct irq_desc *desc;
	unsigned int irq;

	for_each_irq_desc(irq, desc) {
		raw_spin_lock(&desc->lock);
		bool broken = migrate_one(desc, cpu);
		raw_spin_unlock(&desc->lock);
		if (broken)
			printk_ratelimited(KERN_WARNING "IRQ %u: no longer affine to CPU%u\n", irq, cpu);
	}
}

int irq_affinity_restore_on_cpu(unsigned int cpu)
{
	struct irq_desc *desc;
	unsigned int irq;

	irq_sparse_mutex_lock();
	for_each_irq_desc(irq, desc) {
		unsigned long flags;

		raw_spin_lock_irqsave(&desc->lock, flags);
		if (desc_state_test(desc, IRQ_STATE_MANAGED) && desc->action &&
		    desc->irq_data.chip != &no_irq_chip &&
		    cpumask_test_cpu(cpu, desc->irq_common_data.affinity)) {
			if (desc_state_test(desc, IRQ_STATE_MANAGED_DOWN))
				irq_state_startup(desc, true, false);
			else if (!desc_state_test(desc, IRQ_STATE_SINGLE_TARGET))
				irq_affinity_set_locked(&desc->irq_data, desc->irq_common_data.affinity, false);
		}
		raw_spin_unlock_irqrestore(&desc->lock, flags);
	}
	irq_sparse_mutex_unlock();
	return 0;
}

}
