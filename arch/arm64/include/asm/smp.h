// Cross-CPU control of the architecture.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

// A logical CPU without a hardware id.
#define HWID_NONE (~0ULL)

struct cpumask;

__BEGIN_C
// Logical CPU number to hardware id (MPIDR affinity); entry 0 is the boot CPU.
extern u64 cpu_hwid_map[CONFIG_NR_CPUS];
// Whether `hwid` (MPIDR affinity) is the hardware id of logical CPU `cpu`.
bool arm64_cpu_hwid_matches(int cpu, u64 hwid);

void arm64_smp_stop_others(void);
// Sends the timer broadcast interrupt (IPI 4) to the CPUs of the mask.
void arm64_tick_broadcast(const struct cpumask *mask);
// Whether a CPU can interrupt itself for irq_work (an IPI sender exists).
bool arm64_irq_work_has_interrupt(void);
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
