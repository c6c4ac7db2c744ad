// Inter-processor messages: the seven message types with their per-CPU
// counts and /proc/interrupts lines, sending them through the sender the
// interrupt-controller driver installs, and dispatching them on the
// receiving CPU.
#include <zorva/interrupt.h>
#include <zorva/irq_work.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/sched.h>
#include <zorva/smp.h>
#include <zorva/tick.h>
#include <zorva/seq_file.h>
#include <zorva/printk.h>
#include <asm/smp.h>
#include <asm/irq.h>
#include <asm/acpi.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>

namespace {

constexpr const char *kIpiNames[NR_IPI] = {
	"Rescheduling interrupts",
	"Function call interrupts",
	"CPU stop interrupts",
	"CPU stop (for crash dump) interrupts",
	"Timer broadcast interrupts",
	"IRQ work interrupts",
	"CPU wake-up interrupts",
};

DEFINE_PER_CPU(u32[NR_IPI], ipi_counts);

void send(const struct cpumask *mask, unsigned int ipi)
{
	// TALVEK_PENDING: the "ipi_raise" trace event comes with tracing.
	arm64_ipi_sender_t sender = READ_ONCE(arm64_ipi_sender_installed);
	if (sender)
		sender(mask, ipi);
}

// Message 2: this CPU leaves the machine for good.
[[noreturn]] void stop_this_cpu(unsigned int cpu)
{
	cpumask_clear_cpu(cpu, &__cpu_online_mask);
	__asm__ __volatile__("msr daifset, #0xf" ::: "memory");
	for (;;)
		__asm__ __volatile__("yield");
}

} // namespace

extern "C" {

arm64_ipi_sender_t arm64_ipi_sender_installed;

void arm64_set_ipi_sender(arm64_ipi_sender_t sender)
{
	if (!arm64_ipi_sender_installed)
		WRITE_ONCE(arm64_ipi_sender_installed, sender);
}

void arm64_send_call_ipi_mask(const struct cpumask *mask) { send(mask, IPI_CALL_FUNC); }
void arm64_send_call_single_ipi(unsigned int cpu) { send(cpumask_of(cpu), IPI_CALL_FUNC); }
void arm64_send_wakeup_ipi_mask(const struct cpumask *mask) { send(mask, IPI_WAKEUP); }
void arm64_send_reschedule(unsigned int cpu) { send(cpumask_of(cpu), IPI_RESCHEDULE); }
void arm64_tick_broadcast(const struct cpumask *mask) { send(mask, IPI_TIMER); }
void arm64_send_stop_ipi_mask(const struct cpumask *mask) { send(mask, IPI_CPU_STOP); }
void arm64_send_crash_stop_ipi_mask(const struct cpumask *mask) { send(mask, IPI_CPU_CRASH_STOP); }

bool arm64_irq_work_has_interrupt(void)
{
	return READ_ONCE(arm64_ipi_sender_installed) != nullptr;
}

void arm64_irq_work_raise(void)
{
	if (READ_ONCE(arm64_ipi_sender_installed))
		send(cpumask_of(smp_processor_id()), IPI_IRQ_WORK);
}

void arm64_handle_ipi(unsigned int ipi, struct pt_regs *regs)
{
	unsigned int cpu = smp_processor_id();
	struct pt_regs *old_regs = set_irq_regs(regs);

	if (ipi < NR_IPI)
		__this_cpu_inc(ipi_counts[ipi]);

	switch (ipi) {
	case IPI_RESCHEDULE:
		sched_resched_ipi();
		break;
	case IPI_CALL_FUNC:
		hardirq_enter();
		smp_call_queue_run();
		hardirq_exit();
		break;
	case IPI_CPU_STOP:
		hardirq_enter();
		stop_this_cpu(cpu);
	case IPI_CPU_CRASH_STOP:
		hardirq_enter();
		arm64_crash_stop_self(cpu, regs);
		break;
	case IPI_TIMER:
		hardirq_enter();
		tick_broadcast_receive();
		hardirq_exit();
		break;
	case IPI_IRQ_WORK:
		hardirq_enter();
		irq_work_run();
		hardirq_exit();
		break;
	case IPI_WAKEUP: {
		// Warned once: later wake-ups need not ask again.
		static bool warned;
		if (!warned && !arm64_acpi_parking_protocol_valid((int)cpu)) {
			warned = true;
			printk(KERN_WARNING "CPU%u: Wake-up IPI outside the ACPI parking protocol\n", cpu);
		}
		break;
	}
	default:
		printk(KERN_CRIT "CPU%u: Unknown IPI message 0x%x\n", cpu, ipi);
		break;
	}
	set_irq_regs(old_regs);
}

void arm64_show_ipi_list(struct seq_file *p, int prec)
{
	unsigned int cpu;

	for (unsigned int i = 0; i < NR_IPI; i++) {
		seq_printf(p, "%*s%u:%s", prec - 1, "IPI", i, prec >= 4 ? " " : "");
		for_each_online_cpu(cpu)
			seq_printf(p, "%10u ", per_cpu(ipi_counts, cpu)[i]);
		seq_printf(p, "      %s\n", kIpiNames[i]);
	}
}

u64 arm64_cpu_ipi_total(unsigned int cpu)
{
	u64 sum = 0;

	for (unsigned int i = 0; i < NR_IPI; i++)
		sum += per_cpu(ipi_counts, cpu)[i];
	return sum;
}

unsigned int arm64_ipi_count(unsigned int cpu, unsigned int ipi)
{
	return cpu < nr_cpu_ids && ipi < NR_IPI ? READ_ONCE(per_cpu(ipi_counts, cpu)[ipi]) : 0;
}

}
