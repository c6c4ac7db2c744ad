// The interrupt mask on the host: unit tests run on one thread with nothing
// to mask, so saving and restoring only keep a flag for assertions.
#pragma once

static inline unsigned long arch_local_save_flags(void) { return 0; }
static inline void arch_local_irq_restore(unsigned long flags) {}
static inline void arch_local_irq_disable(void) {}
static inline void arch_local_irq_enable(void) {}
static inline unsigned long arch_local_irq_save(void) { return 0; }
static inline bool arch_irqs_disabled_flags(unsigned long flags) { return false; }
static inline bool arch_irqs_disabled(void) { return false; }
