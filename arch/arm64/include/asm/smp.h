// Cross-CPU control of the architecture.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

// A logical CPU without a hardware id.
#define HWID_NONE (~0ULL)

struct cpumask;

__BEGIN_C
// This CPU's logical number: a per-CPU variable, the first of the per-CPU
// section.
extern unsigned int cpu_number;
// Logical CPU number to hardware id (MPIDR affinity); entry 0 is the boot CPU.
extern u64 cpu_hwid_map[CONFIG_NR_CPUS];
// Whether `hwid` (MPIDR affinity) is the hardware id of logical CPU `cpu`.
bool arm64_cpu_hwid_matches(int cpu, u64 hwid);

void arm64_smp_stop_others(void);
// Whether a CPU can interrupt itself for irq_work (an IPI sender exists).
bool arm64_irq_work_has_interrupt(void);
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

struct task_struct;

// The hand-over to a starting secondary CPU: its idle task's stack top and
// task, and its boot status (cleaned to memory before the CPU is released,
// since the CPU reads it with its MMU off).
struct secondary_boot_record {
	u64 stack;
	struct task_struct *task;
	s64 status;
};

// Boot status values of the record and of the early status word.
#define CPU_MMU_OFF (-1)
#define CPU_BOOT_SUCCESS 0
#define CPU_KILL_ME 1
#define CPU_STUCK_IN_KERNEL 2
#define CPU_PANIC_KERNEL 3

__BEGIN_C
extern struct secondary_boot_record secondary_boot_data;
// The hardware id of the spin-table CPU to release from the holding pen.
extern u64 secondary_pen_release;
// Entries of a starting CPU: at an address (PSCI), or the holding pen
// (spin table).
void arm64_secondary_entry(void);
void arm64_secondary_pen(void);
// The first C function of a starting CPU; does not return.
__noreturn void arm64_secondary_start(void);

void arm64_prepare_boot_cpu(void);
// Boot stages of the generic SMP start-up: the topology and the present
// CPUs, and the end (capabilities final, alternatives applied).
void arm64_smp_prepare_cpus(unsigned int max_cpus);
void arm64_smp_cpus_done(unsigned int max_cpus);
// The CPU-up hook: starts `cpu` on `idle`; 0 or an error.
int arm64_boot_secondary_cpu(unsigned int cpu, struct task_struct *idle);
// On a CPU going offline: whether it may (0 marks it offline and moves
// its interrupts away).
int arm64_cpu_disable(void);
// On a surviving CPU: waits for the death of `cpu` and confirms it.
void arm64_cpu_die_report(unsigned int cpu);
// Whether CPUs are stuck in the kernel (or could not be returned to the
// firmware): kexec refuses then.
bool arm64_cpus_stuck_in_kernel(void);
bool arm64_crash_stop_failed(void);
// Message 2 and 3 to the CPUs of a mask.
void arm64_send_stop_ipi_mask(const struct cpumask *mask);
void arm64_send_crash_stop_ipi_mask(const struct cpumask *mask);
// The profiling timer's set-up (not supported: -EINVAL).
int setup_profiling_timer(unsigned int multiplier);
__END_C

// The running CPU's number, read from its per-CPU area (TPIDR_EL1 holds the
// area's offset; before the areas exist it is 0 and the template says 0).
static inline unsigned int raw_smp_processor_id(void)
{
	unsigned long off;
	__asm__ __volatile__("mrs %0, tpidr_el1" : "=r"(off));
	return *(const unsigned int *)((unsigned long)&cpu_number + off);
}

