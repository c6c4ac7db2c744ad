// What the interrupt-controller suites share: handlers that count their
// calls, taking whatever is pending with interrupts briefly enabled, and
// mapping a device-tree specifier on the root controller's domain.
#pragma once

#include "ktest.h"
#include <zorva/errno.h>
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/interrupt.h>
#include <zorva/irqflags.h>
#include <zorva/sched.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>
#include <asm/smp.h>

namespace gic_test {

// A handler's calls, and the CPU and number it last saw.
struct counter {
	volatile int calls;
	volatile int last_irq;
	int result;   // what the handler answers
};

inline irqreturn_t count_handler(int irq, void *dev_id)
{
	struct counter *c = (struct counter *)dev_id;
	c->calls = c->calls + 1;
	c->last_irq = irq;
	return c->result;
}

// Lets pending interrupts in: with interrupts enabled for a while, each
// pending one is taken at the next instruction boundary.
inline void take_pending(void)
{
	unsigned long flags;
	local_irq_save(flags);
	local_irq_enable();
	for (int i = 0; i < 1000; i++) {
		isb();
		cpu_relax();
	}
	local_irq_restore(flags);
}

// Waits (interrupts enabled) until the counter reaches `calls`, then a while
// longer so that a second, unwanted call would show.
inline void take_until(struct counter *c, int calls)
{
	for (int i = 0; i < 1000 && c->calls < calls; i++)
		take_pending();
	take_pending();
}

// A replayed interrupt runs from a tasklet: on the way out of the next
// interrupt (an SGI to this CPU provides one), or in ksoftirqd when the
// enable that scheduled it woke ksoftirqd (it runs once the runner, the idle
// task, lets it have the CPU).
inline void take_replay(struct counter *c, int calls)
{
	arm64_irq_work_raise();
	ktest_let_ksoftirqd_run();
	take_until(c, calls);
}

// The interrupt number of a three-cell device-tree specifier on `domain`'s
// node; 0 when it cannot be mapped.
inline unsigned int map_spec(struct irq_domain *domain, u32 kind, u32 number, u32 type)
{
	struct fw_interrupt_spec spec = {};
	spec.fwnode = domain->fwnode;
	spec.param_count = 3;
	spec.param[0] = kind;
	spec.param[1] = number;
	spec.param[2] = type;
	return irq_create_fwspec_mapping(&spec);
}

} // namespace gic_test
