// The root interrupt handler.
#pragma once
#include <zorva/compiler.h>

struct pt_regs;

__BEGIN_C
// The register frame of the interrupt being handled on this CPU, or null
// outside interrupts (the interrupt entry saves, sets and restores it).
extern struct pt_regs *__irq_regs;
__END_C

static inline struct pt_regs *get_irq_regs(void) { return __irq_regs; }

__BEGIN_C
// Called by the exception entry for every IRQ with the saved frame; null
// until an interrupt controller installs itself.
extern void (*arch_irq_handler)(struct pt_regs *regs);
// Installs the root handler; a second installation is ignored.
void arm64_set_root_irq_handler(void (*handler)(struct pt_regs *regs));
__END_C
