// Work run from interrupt context on the CPU that queued it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Flags: queued and not yet started; claimed (queued or running); may wait
// for the next timer tick.
#define IRQ_WORK_PENDING 1UL
#define IRQ_WORK_BUSY 2UL
#define IRQ_WORK_LAZY 4UL

// Embedded by its user, who sets func and the lazy bit once before the first
// queueing.
struct irq_work {
	unsigned long flags;
	struct irq_work *next;
	void (*func)(struct irq_work *);
};

__BEGIN_C
// Queues the item on this CPU; false when it was already pending.
bool irq_work_queue(struct irq_work *work);
// Runs this CPU's pending items from the timer tick (interrupts off).
void irq_work_run_from_tick(void);
// Whether this CPU holds items that need the tick.
bool irq_work_keeps_tick(void);
__END_C
