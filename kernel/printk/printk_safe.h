// The per-CPU printk context and side buffers: where a message goes when
// logging it directly could deadlock, and the records that hold it until it
// is moved into the ring.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/irq_work.h>

// The printk context word of a CPU.
#define PRINTK_SAFE_CONTEXT_MASK 0x3fffffffU // nesting of printk-safe sections
#define PRINTK_NMI_DIRECT_CONTEXT 0x40000000U // NMI-like handler: ring, no consoles
#define PRINTK_NMI_CONTEXT 0x80000000U        // NMI-like handler: NMI buffer

// Bytes of text a side buffer holds; a store never fills the last one, so
// that the formatter's NUL always fits.
#define PRINTK_SIDE_TEXT_LEN 8160

// A side buffer: appended to without locks by its own CPU, emptied into the
// ring by its flush work.
struct printk_side_buffer {
	int len;        // bytes of text stored
	int lost_count; // messages that did not fit
	struct irq_work work;
	char text[PRINTK_SIDE_TEXT_LEN];
};
static_assert(sizeof(struct printk_side_buffer) == 8192, "a side buffer is 8 KiB");

__BEGIN_C
// Set once the flush work items are set up.
extern bool printk_safe_ready;

// The context word and the buffers of a CPU (null for a CPU without).
u32 printk_cpu_context_of(unsigned int cpu);
struct printk_side_buffer *printk_safe_buffer_of(unsigned int cpu);
struct printk_side_buffer *printk_nmi_buffer_of(unsigned int cpu);
__END_C
