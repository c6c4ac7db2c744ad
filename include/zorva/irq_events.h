// Trace events of interrupt handlers and softirqs: irq_handler_entry
// ("irq=%d name=%s"), irq_handler_exit ("irq=%d ret=%s", "handled" for a
// nonzero result), softirq_entry, softirq_exit and softirq_raise
// ("vec=%u [action=%s]").
// TALVEK_PENDING: the trace-event plumbing comes with tracing; until then
// the events are compiled in as calls that record nothing.
#pragma once

#include <zorva/types.h>

struct irq_action;

static inline void trace_irq_handler_entry(int irq, struct irq_action *action) {}
static inline void trace_irq_handler_exit(int irq, struct irq_action *action, int ret) {}
static inline void trace_softirq_entry(unsigned int vec) {}
static inline void trace_softirq_exit(unsigned int vec) {}
static inline void trace_softirq_raise(unsigned int vec) {}
