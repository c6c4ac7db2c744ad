// Masking interrupts on the local CPU around a short section. Each change
// is announced to the lock validator's interrupt-state tracking: just after
// masking, just before unmasking. The raw_ forms change the mask alone, for
// the few places that announce it themselves or must not be traced.
#pragma once

#include <asm/irqflags.h>
#include <zorva/lockdep.h>

// Whether interrupts are masked on this CPU.
#define irqs_disabled() arch_irqs_disabled()

#define raw_local_irq_save(flags)                                              \
	do {                                                                       \
		(flags) = arch_local_irq_save();                                       \
	} while (0)
#define raw_local_irq_restore(flags) arch_local_irq_restore(flags)
#define raw_local_irq_disable() arch_local_irq_disable()
#define raw_local_irq_enable() arch_local_irq_enable()

#define local_irq_save(flags)                                                  \
	do {                                                                       \
		(flags) = arch_local_irq_save();                                       \
		trace_hardirqs_off();                                                  \
	} while (0)
#define local_irq_restore(flags)                                               \
	do {                                                                       \
		unsigned long __flags = (flags);                                       \
		if (arch_irqs_disabled_flags(__flags)) {                               \
			arch_local_irq_restore(__flags);                                   \
			trace_hardirqs_off();                                              \
		} else {                                                               \
			trace_hardirqs_on();                                               \
			arch_local_irq_restore(__flags);                                   \
		}                                                                      \
	} while (0)
#define local_irq_disable()                                                    \
	do {                                                                       \
		arch_local_irq_disable();                                              \
		trace_hardirqs_off();                                                  \
	} while (0)
#define local_irq_enable()                                                     \
	do {                                                                       \
		trace_hardirqs_on();                                                   \
		arch_local_irq_enable();                                               \
	} while (0)
