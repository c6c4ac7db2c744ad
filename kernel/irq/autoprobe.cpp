// Auto-probing: finds the interrupt line of a legacy device by starting
// every line that has no handler, letting the device fire, and seeing which
// line did. The flow handlers clear IRQS_WAITING of a line that fires.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/mutex.h>
#include <zorva/delay.h>
#include <zorva/async.h>
#include "internals.h"

namespace {

DEFINE_MUTEX(probing_active);

bool probe_candidate(struct irq_desc *desc) { return !desc->action && !irq_settings_test(desc, IRQ_NOPROBE); }

// Ends probing on every line still marked: shuts it down and reports
// through `fired` each that fired.
template <typename Fired> void finish_probe(Fired fired)
{
	struct irq_desc *desc;
	unsigned int irq;

	for_each_irq_desc(irq, desc) {
		raw_spin_lock_irq(&desc->lock);
		if (desc->istate & IRQS_AUTODETECT) {
			if (!(desc->istate & IRQS_WAITING))
				fired(irq);
			desc->istate &= ~IRQS_AUTODETECT;
			irq_state_shutdown(desc);
		}
		raw_spin_unlock_irq(&desc->lock);
	}
	mutex_unlock(&probing_active);
}

} // namespace

extern "C" {

unsigned long probe_irq_on(void)
{
	unsigned long mask = 0;
	struct irq_desc *desc;
	unsigned int irq;

	async_synchronize_full();
	mutex_lock(&probing_active);

	// Start every candidate once so that old pending interrupts fire and
	// are flushed.
	for (int i = (int)nr_irqs - 1; i >= 0; i--) {
		desc = irq_to_desc((unsigned int)i);
		if (!desc)
			continue;
		raw_spin_lock_irq(&desc->lock);
		if (probe_candidate(desc)) {
			if (desc->irq_data.chip->set_type)
				desc->irq_data.chip->set_type(&desc->irq_data, IRQ_TYPE_PROBE);
			irq_state_startup(desc, false, true);
		}
		raw_spin_unlock_irq(&desc->lock);
	}
	msleep(20);

	for (int i = (int)nr_irqs - 1; i >= 0; i--) {
		desc = irq_to_desc((unsigned int)i);
		if (!desc)
			continue;
		raw_spin_lock_irq(&desc->lock);
		if (probe_candidate(desc)) {
			desc->istate |= IRQS_AUTODETECT | IRQS_WAITING;
			if (irq_state_startup(desc, false, true))
				desc->istate |= IRQS_PENDING;
		}
		raw_spin_unlock_irq(&desc->lock);
	}
	msleep(100);

	// Lines that fired already are spurious: out of the probe.
	for_each_irq_desc(irq, desc) {
		raw_spin_lock_irq(&desc->lock);
		if (desc->istate & IRQS_AUTODETECT) {
			if (!(desc->istate & IRQS_WAITING)) {
				desc->istate &= ~IRQS_AUTODETECT;
				irq_state_shutdown(desc);
			} else if (irq < 32) {
				mask |= 1UL << irq;
			}
		}
		raw_spin_unlock_irq(&desc->lock);
	}
	return mask;
}

unsigned int probe_irq_mask(unsigned long val)
{
	unsigned int mask = 0;

	finish_probe([&](unsigned int irq) {
		if (irq < 16)
			mask |= 1U << irq;
	});
	return mask & (unsigned int)val;
}

int probe_irq_off(unsigned long val)
{
	int found = 0, fired = 0;

	finish_probe([&](unsigned int irq) {
		if (!fired)
			found = (int)irq;
		fired++;
	});
	return fired > 1 ? -found : found;
}

}
