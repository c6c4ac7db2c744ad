// The root interrupt handler, the register frame of the interrupt being
// handled, and the count of interrupts nobody could take.
#pragma once
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>

struct pt_regs;

__BEGIN_C
// Called by the exception entry for every IRQ with the saved frame; null
// until an interrupt controller installs itself.
extern void (*arch_irq_handler)(struct pt_regs *regs);
// Installs the root handler; a second installation is ignored.
void arm64_set_root_irq_handler(void (*handler)(struct pt_regs *regs));

// Per CPU: the register frame of the interrupt being handled (null outside
// interrupts).
DECLARE_PER_CPU(struct pt_regs *, __irq_regs);
// Interrupts that had no mapping or no handler (the error line of
// /proc/interrupts).
extern unsigned long bad_irq_count;
__END_C

static inline struct pt_regs *get_irq_regs(void) { return __this_cpu_read(__irq_regs); }
// Installs `regs` as this CPU's interrupt frame; returns the previous one.
static inline struct pt_regs *set_irq_regs(struct pt_regs *regs)
{
	struct pt_regs **slot = this_cpu_ptr(&__irq_regs);
	struct pt_regs *old = *slot;
	*slot = regs;
	return old;
}

__BEGIN_C
void arm64_irq_setup(void);
__END_C
