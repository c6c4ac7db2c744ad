// Cross-CPU calls.
#pragma once

#include <zorva/compiler.h>
#include <zorva/types.h>

__BEGIN_C
// Interrupts every other online CPU and waits until each has taken the
// interrupt: their instruction streams are resynchronised afterwards.
void kick_all_cpus_sync(void);
// Runs func(info) on every online CPU with interrupts disabled; with wait,
// returns when all have run it.
void on_each_cpu(void (*func)(void *info), void *info, int wait);
// Runs func(info) on one CPU with interrupts disabled: 0, or -ENXIO when
// that CPU is offline.
int smp_call_function_single(int cpu, void (*func)(void *info), void *info, int wait);
// The handler of the cross-CPU call message: runs this CPU's queued calls,
// then its IRQ work.
void smp_call_queue_run(void);
// Runs func(info) with interrupts off on every online CPU for which
// cond(cpu, info) is true, and waits for them when wait is set.
void on_each_cpu_cond(bool (*cond)(int cpu, void *info), void (*func)(void *info), void *info,
                      bool wait, gfp_t gfp);
__END_C

__BEGIN_C
void smp_count_cpu_ids(void);
void smp_call_queue_setup(void);
__END_C
