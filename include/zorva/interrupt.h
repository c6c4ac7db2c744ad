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

// Softirq vectors, in priority order.
enum {
	HI_SOFTIRQ = 0,
	TIMER_SOFTIRQ = 1,
	NET_TX_SOFTIRQ = 2,
	NET_RX_SOFTIRQ = 3,
	BLOCK_SOFTIRQ = 4,
	IRQ_POLL_SOFTIRQ = 5,
	TASKLET_SOFTIRQ = 6,
	SCHED_SOFTIRQ = 7,
	HRTIMER_SOFTIRQ = 8,
	RCU_SOFTIRQ = 9,
	NR_SOFTIRQS = 10,
};

// One vector's action, installed at boot by its owner; called with a
// pointer to its own entry.
struct softirq_action {
	void (*action)(struct softirq_action *h);
};

__BEGIN_C
// Installs the action of vector nr (boot only).
void softirq_set_handler(int nr, void (*action)(struct softirq_action *));
// Marks vector nr pending; it runs at the next interrupt exit or bottom-half
// enable (the irqoff form expects interrupts disabled).
void softirq_raise(unsigned int nr);
void softirq_raise_irqoff(unsigned int nr);
// This CPU's pending vectors, one bit each.
unsigned int local_softirq_pending(void);
__END_C

__BEGIN_C
// Whether the interrupt's CPU affinity can be changed; moving it: 0 or a
// negative error.
bool irq_can_set_affinity(unsigned int irq);
int irq_set_affinity(unsigned int irq, const struct cpumask *mask);
// Registers (or, with null, removes) the interrupt's affinity notifier; the
// record replaced loses its reference. 0 or -EINVAL.
int irq_set_affinity_notifier(unsigned int irq, struct irq_affinity_notifier_record *notify);
__END_C
