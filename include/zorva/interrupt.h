// Interrupt services drivers use. Only what the code built so far uses is
// here.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kref.h>
#include <zorva/workqueue.h>

struct cpumask;

// A driver's record for following an interrupt's affinity: `notify` runs
// (from a work item) with the new requested mask; `release` runs when the
// last reference to the record goes.
struct irq_affinity_notifier_record {
	unsigned int irq;
	struct kref ref;
	struct work_item work;
	void (*notify)(struct irq_affinity_notifier_record *notify, const struct cpumask *mask);
	void (*release)(struct kref *ref);
};

__BEGIN_C
// Registers (or, with null, removes) the interrupt's affinity notifier; the
// record replaced loses its reference. 0 or -EINVAL.
int irq_set_affinity_notifier(unsigned int irq, struct irq_affinity_notifier_record *notify);
__END_C

__BEGIN_C
void softirq_boot_setup(void);
void irq_desc_early_setup(void);
__END_C
