// CPU suspend: the entry firmware resumes a CPU at and the call that
// suspends the calling CPU.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Physical-address entry of a resumed CPU (runs with the MMU off).
void arm64_cpu_resume_entry(void);
// Restores the system registers of a sleep record and returns into the
// suspended context (identity text).
void arm64_cpu_do_resume(const u64 *record);
// Suspends the calling CPU; `finisher` gets `arg` and should not return.
int arm64_cpu_suspend(unsigned long arg, int (*finisher)(unsigned long));

// Per MPIDR hash index: the sleep record of the CPU that suspended last.
extern void **arm64_sleep_records_by_cpu;
// Puts a CPU's debug state back after a resume; set once at boot.
extern int (*arm64_suspend_debug_restorer)(unsigned int cpu);
void arm64_set_suspend_debug_restorer(int (*restorer)(unsigned int cpu));
__END_C
