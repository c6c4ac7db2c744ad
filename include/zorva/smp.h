// Cross-CPU calls.
#pragma once

#include <zorva/compiler.h>
#include <zorva/types.h>

__BEGIN_C
// Interrupts every other online CPU and waits until each has taken the
// interrupt: their instruction streams are resynchronised afterwards.
void kick_all_cpus_sync(void);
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

__BEGIN_C
// The "maxcpus=" limit on the CPUs brought up at boot.
extern unsigned int setup_max_cpus;
// Starts every present secondary CPU up to max_cpus and reports the count.
void smp_bring_up_cpus(unsigned int max_cpus);
__END_C
