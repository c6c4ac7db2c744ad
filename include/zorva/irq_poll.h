// Interrupt polling: a driver's hard-interrupt handler schedules its poll
// record, and the interrupt-poll softirq calls the record's poll function
// with a budget of work, in turn with the other scheduled records of the
// CPU, until the work is done.
#pragma once

#include <zorva/types.h>
#include <zorva/list.h>
#include <zorva/compiler.h>

struct irq_poll;
typedef int(irq_poll_fn)(struct irq_poll *iop, int budget);

struct irq_poll {
	struct list_head list;
	unsigned long state;
	int weight;
	irq_poll_fn *poll;
};

// State bits.
enum {
	IRQ_POLL_F_SCHED = 0,
	IRQ_POLL_F_DISABLE = 1,
};

__BEGIN_C
void irq_poll_init(struct irq_poll *iop, int weight, irq_poll_fn *poll_fn);
// Queues the record on this CPU's list (once) and raises the softirq.
void irq_poll_sched(struct irq_poll *iop);
// The poll function finished early: the record leaves the list.
void irq_poll_complete(struct irq_poll *iop);
// Takes the record off polling (waiting for a run in progress); the caller
// then owns it until irq_poll_enable.
void irq_poll_disable(struct irq_poll *iop);
void irq_poll_enable(struct irq_poll *iop);
// The subsystem initcall: the per-CPU lists, the softirq handler and the
// CPU-death hook.
int irq_poll_setup(void);
__END_C
