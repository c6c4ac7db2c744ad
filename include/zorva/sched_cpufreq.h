// Frequency-update hooks: a CPU-frequency governor registers one record per
// CPU, and the scheduling classes call it whenever that CPU's utilisation
// changes, so that frequency decisions follow scheduler events.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/percpu.h>

// Flags passed to the hook: the caller's class, or a task in I/O wait.
#define SCHED_CPUFREQ_RT 0x1
#define SCHED_CPUFREQ_DL 0x2
#define SCHED_CPUFREQ_IOWAIT 0x4

// Embedded in the governor's per-CPU state; the callback comes first.
struct freq_update_record {
	void (*func)(struct freq_update_record *record, u64 time, unsigned int flags);
};

__BEGIN_C
// Each CPU's hook, published under RCU; null without a governor.
DECLARE_PER_CPU(struct freq_update_record *, freq_update_hook);
// Installs the governor's record as the CPU's hook (warns, and keeps the
// one there, when the CPU has one), and removes it.
void cpufreq_add_update_util_hook(int cpu, struct freq_update_record *record,
                                  void (*func)(struct freq_update_record *record, u64 time, unsigned int flags));
void cpufreq_remove_update_util_hook(int cpu);
__END_C
