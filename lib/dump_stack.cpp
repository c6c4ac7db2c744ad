// dump_stack: the task line and the call trace of the caller. Whole dumps
// are serialised across CPUs; the CPU that is printing may nest (a dump from
// an interrupt or exception taken during its own dump).
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/debug_locks.h>
#include <zorva/cpumask.h>
#include <asm/stacktrace.h>
#include <asm/irqflags.h>
#include <zorva/irqflags.h>
#include <asm/sysreg.h>

extern "C" {
// The task and hardware line of a stack dump (the kernel log's).

// -1 when free, else the number of the CPU that is printing.
int dump_stack_lock = -1;

void dump_stack(void)
{
	unsigned long flags;
	bool nested;

	for (;;) {
		local_irq_save(flags);
		int cpu = smp_processor_id();
		int old = -1;
		if (__atomic_compare_exchange_n(&dump_stack_lock, &old, cpu, false, __ATOMIC_ACQUIRE,
		                                __ATOMIC_RELAXED)) {
			nested = false;
			break;
		}
		if (old == cpu) {
			nested = true;
			break;
		}
		local_irq_restore(flags);
		cpu_relax();
	}

	stack_dump_print_banner(KERN_DEFAULT);
	arm64_show_stack(nullptr, nullptr);

	if (!nested)
		__atomic_store_n(&dump_stack_lock, -1, __ATOMIC_RELEASE);
	local_irq_restore(flags);
}

}
