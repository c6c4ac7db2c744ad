// Interrupts of the architecture: the root handler the exception entry calls
// for every IRQ, installed once by the interrupt-controller driver.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <asm/irq.h>

extern "C" {

void (*arch_irq_handler)(struct pt_regs *regs);

void arm64_set_root_irq_handler(void (*handler)(struct pt_regs *regs))
{
	// The first controller to probe owns the root.
	if (arch_irq_handler)
		return;
	arch_irq_handler = handler;
}

void arm64_irq_setup(void)
{
	TALVEK_PENDING();
}

}

#include <asm/frame.h>
#include <asm/stacktrace.h>

struct pt_regs;

// Interrupt stacks: 64 KiB per CPU, on a 128 KiB boundary like every kernel
// stack (the vectors' overflow check relies on it). Per-CPU areas do not
// exist yet: this is CPU 0's, and irq_stack_ptr is CPU 0's pointer to it.
namespace {
alignas(THREAD_ALIGN) u8 irq_stack_cpu0[IRQ_STACK_SIZE];
}

extern "C" void *irq_stack_ptr = irq_stack_cpu0;
