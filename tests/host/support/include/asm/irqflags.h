// The interrupt mask on the host: host unit tests run in a process, where
// there are no interrupts to mask.
#pragma once

static inline unsigned long arch_local_save_flags(void) { return 0; }
static inline void arch_local_irq_restore(unsigned long flags) { (void)flags; }
static inline void arch_local_irq_disable(void) {}
static inline void arch_local_irq_enable(void) {}
static inline unsigned long arch_local_irq_save(void) { return 0; }
static inline bool arch_irqs_disabled_flags(unsigned long flags) { return flags != 0; }
static inline bool arch_irqs_disabled(void) { return false; }
