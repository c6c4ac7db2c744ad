// Interrupts of the architecture: the interrupt stacks, the root handler
// the exception entry calls for every IRQ (installed once by the
// interrupt-controller driver), the frame of the interrupt being handled and
// the count of interrupts nobody could take.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/panic.h>
#include <zorva/cpumask.h>
#include <zorva/vmalloc.h>
#include <asm/pgtable.h>
#include <zorva/gfp.h>
#include <zorva/irqchip.h>
#include <asm/irq.h>
#include <asm/topology.h>
#include <zorva/topology.h>
#include <asm/frame.h>
#include <asm/stacktrace.h>

struct pt_regs;

// Interrupt stacks: 64 KiB per CPU, on a 128 KiB boundary like every kernel
// stack (the vectors' overflow check relies on it). CPU 0 starts on a static
// stack so that interrupts taken before the set-up have one.
namespace {
alignas(THREAD_ALIGN) u8 irq_stack_cpu0[IRQ_STACK_SIZE];
}

extern "C" {

DEFINE_PER_CPU(void *, irq_stack_ptr) = irq_stack_cpu0;

void (*arch_irq_handler)(struct pt_regs *regs);
DEFINE_PER_CPU(struct pt_regs *, __irq_regs);
unsigned long bad_irq_count;

void arm64_set_root_irq_handler(void (*handler)(struct pt_regs *regs))
{
	// The first controller to probe owns the root.
	if (arch_irq_handler)
		return;
	arch_irq_handler = handler;
}

void __init arm64_irq_setup(void)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		void *stack = vmalloc_range_alloc(IRQ_STACK_SIZE, THREAD_ALIGN, VMALLOC_START, VMALLOC_END,
		                                  GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, 0, cpu_to_node(cpu),
		                                  __builtin_return_address(0));
		// Without the vmalloc area yet, CPU 0 keeps its static stack.
		if (stack)
			per_cpu(irq_stack_ptr, cpu) = stack;
	}
	irqchip_probe_all();
	if (!arch_irq_handler)
		panic("No interrupt controller found.");
}

}
