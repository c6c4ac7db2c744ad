// The CPU's interrupt mask (DAIF.I).
#pragma once

#include <asm/sysreg.h>

static inline unsigned long arch_local_save_flags(void) { return read_sysreg(daif); }
static inline void arch_local_irq_restore(unsigned long flags) { write_sysreg(flags, daif); }
static inline void arch_local_irq_disable(void) { __asm__ __volatile__("msr daifset, #2" ::: "memory"); }
static inline void arch_local_irq_enable(void) { __asm__ __volatile__("msr daifclr, #2" ::: "memory"); }
static inline unsigned long arch_local_irq_save(void)
{
	unsigned long flags = arch_local_save_flags();
	arch_local_irq_disable();
	return flags;
}
static inline bool arch_irqs_disabled_flags(unsigned long flags) { return flags & DAIF_I; }
static inline bool arch_irqs_disabled(void) { return arch_irqs_disabled_flags(arch_local_save_flags()); }
