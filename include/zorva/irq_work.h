// Work run from hard-interrupt context on a chosen CPU: queueing is
// lock-free, allocation-free and safe from any context, including with
// interrupts off.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/llist.h>

// Flags: queued and not yet started; claimed (queued or running); may wait
// for the next timer tick.
#define IRQ_WORK_PENDING 1UL
#define IRQ_WORK_BUSY 2UL
#define IRQ_WORK_LAZY 4UL
#define IRQ_WORK_CLAIMED (IRQ_WORK_PENDING | IRQ_WORK_BUSY)

// Embedded by its user, who sets func and the lazy bit once before the first
// queueing.
struct irq_work {
	unsigned long flags;
	struct llist_node llnode;
	void (*func)(struct irq_work *);
};

__BEGIN_C
// Queues the item on this CPU; false when it was already pending.
bool irq_work_queue(struct irq_work *work);
// Queues the item on `cpu`'s raised list (whatever its lazy bit says).
bool irq_work_queue_on(struct irq_work *work, int cpu);
// Runs this CPU's raised list, then its lazy list (interrupts off).
void irq_work_run(void);
// The timer tick's share: the lazy list, and the raised list while no IPI
// sender exists (interrupts off).
void irq_work_run_from_tick(void);
// Whether this CPU holds IRQ work that needs the tick.
bool irq_work_keeps_tick(void);
// Waits until the item is neither queued nor running (interrupts on).
void irq_work_sync(struct irq_work *work);
__END_C

static inline void init_irq_work(struct irq_work *work, void (*func)(struct irq_work *))
{
	work->flags = 0;
	work->llnode.next = nullptr;
	work->func = func;
}
