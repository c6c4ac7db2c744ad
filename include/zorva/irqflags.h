// Masking interrupts on the local CPU around a short section.
// (Interim: without the interrupt-state tracing, which comes with the lock
// validator's tracer.)
#pragma once

#include <asm/irqflags.h>

#define local_irq_save(flags)                                                  \
	do {                                                                       \
		(flags) = arch_local_irq_save();                                       \
	} while (0)
#define local_irq_restore(flags) arch_local_irq_restore(flags)
#define local_irq_disable() arch_local_irq_disable()
#define local_irq_enable() arch_local_irq_enable()
#define irqs_disabled() arch_irqs_disabled()
