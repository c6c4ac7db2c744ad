// Cross-CPU control of the architecture.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

// A logical CPU without a hardware id.
#define HWID_NONE (~0ULL)

__BEGIN_C
// This CPU's logical number: a per-CPU variable, the first of the per-CPU
// section.
extern unsigned int cpu_number;
// Logical CPU number to hardware id (MPIDR affinity); entry 0 is the boot CPU.
extern u64 cpu_hwid_map[CONFIG_NR_CPUS];
// Whether `hwid` (MPIDR affinity) is the hardware id of logical CPU `cpu`.
bool arm64_cpu_hwid_matches(int cpu, u64 hwid);

void arm64_smp_stop_others(void);
// The death of a CPU going off line (from its idle loop); does not return.
__noreturn void arm64_cpu_die(void);
void arm64_crash_stop_others(void);
void arm64_smp_init_cpus(void);
int arm64_read_enable_method(int cpu);

extern bool arm64_boot_cpu_at_el2;
// Late-CPU checks of the bring-up code: the exception level against the boot
// CPU's, and the refusal of a CPU that cannot run this kernel.
void arm64_verify_cpu_run_el(void);
void arm64_cpu_die_early(void);
// The processor UID of a logical CPU from its MADT GICC entry; false when
// the CPU came from no MADT entry.
bool arm64_acpi_cpu_madt_uid(int cpu, u32 *uid);
__END_C

struct cpumask;
struct pt_regs;
struct seq_file;

// Inter-processor messages, in number order.
enum arm64_ipi_msg {
	IPI_RESCHEDULE,
	IPI_CALL_FUNC,
	IPI_CPU_STOP,
	IPI_CPU_CRASH_STOP,
	IPI_TIMER,
	IPI_IRQ_WORK,
	IPI_WAKEUP,
	NR_IPI
};

// Raises message `ipi` on every CPU of the mask (installed once by the
// interrupt-controller driver).
typedef void (*arm64_ipi_sender_t)(const struct cpumask *mask, unsigned int ipi);

__BEGIN_C
// Null until the interrupt-controller driver installs its sender.
extern arm64_ipi_sender_t arm64_ipi_sender_installed;
void arm64_set_ipi_sender(arm64_ipi_sender_t sender);
// Dispatches a message on the receiving CPU (called by the root handler
// after the message was acknowledged and completed).
void arm64_handle_ipi(unsigned int ipi, struct pt_regs *regs);

void arm64_send_call_ipi_mask(const struct cpumask *mask);
void arm64_send_call_single_ipi(unsigned int cpu);
void arm64_send_wakeup_ipi_mask(const struct cpumask *mask);
void arm64_send_reschedule(unsigned int cpu);
void arm64_tick_broadcast(const struct cpumask *mask);
// Message 5 to this CPU; nothing before a sender is installed.
void arm64_irq_work_raise(void);

// The /proc/interrupts lines of the messages, and a CPU's message total.
void arm64_show_ipi_list(struct seq_file *p, int prec);
u64 arm64_cpu_ipi_total(unsigned int cpu);
// Times message `ipi` was taken on `cpu`.
unsigned int arm64_ipi_count(unsigned int cpu, unsigned int ipi);

// The crash-stop step of a CPU that takes message 3 (the crash-dump code).
void arm64_crash_stop_self(unsigned int cpu, struct pt_regs *regs);
__END_C

__BEGIN_C
void arm64_prepare_boot_cpu(void);
__END_C

// The running CPU's number, read from its per-CPU area (TPIDR_EL1 holds the
// area's offset; before the areas exist it is 0 and the template says 0).
static inline unsigned int raw_smp_processor_id(void)
{
	unsigned long off;
	__asm__ __volatile__("mrs %0, tpidr_el1" : "=r"(off));
	return *(const unsigned int *)((unsigned long)&cpu_number + off);
}

__BEGIN_C
// The boot stages of the generic SMP start-up: topology, per-CPU numbers and
// the preparation of each possible CPU's enable method.
void arm64_smp_prepare_cpus(unsigned int max_cpus);
__END_C
