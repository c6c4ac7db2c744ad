// The simple timer drivers the timer probe calls beside the architected
// timer, and the generic set-up of a device-tree timer: its registers
// mapped, its clock enabled and its interrupt requested, each by name or
// by index.
#pragma once

#include <zorva/compiler.h>
#include <zorva/clockchips.h>
#include <zorva/interrupt.h>

struct dt_node;
struct clk;

// What timer_dt_setup takes on.
#define TIMER_DT_BASE 0x1U
#define TIMER_DT_CLOCK 0x2U
#define TIMER_DT_IRQ 0x4U

struct timer_dt_base {
	void *base;
	const char *name; // "reg-names" entry, or null for `index`
	int index;
};

struct timer_dt_clk {
	struct clk *clk;
	const char *name; // "clock-names" entry, or null for `index`
	int index;
	unsigned long rate;   // Hz
	unsigned long period; // counter ticks per jiffy
};

struct timer_dt_irq {
	int irq;
	const char *name; // "interrupt-names" entry, or null for `index`
	int index;
	bool percpu;
	unsigned long flags; // request flags; 0: IRQ_REQ_TIMER
	irq_handler_t handler;
};

struct timer_dt {
	unsigned int flags; // TIMER_DT_*
	struct dt_node *np;
	struct timer_dt_base base;
	struct timer_dt_clk clk;
	struct timer_dt_irq irq;
	// Handed to the interrupt handler; named after the node unless named.
	struct clockevent_device clkevt;
};

__BEGIN_C
// The Arm SP804 dual timer and its Integrator/CP variant: 0 or a negative
// error.
int sp804_dt_init(struct dt_node *np);
int integrator_cp_dt_init(struct dt_node *np);

// Takes what `to->flags` asks for from the node; on failure everything
// taken is given back in reverse order. 0 or a negative error.
int timer_dt_setup(struct dt_node *np, struct timer_dt *to);
// Gives back what a successful timer_dt_setup took.
void timer_dt_cleanup(struct timer_dt *to);
__END_C
