// Cross-CPU calls.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Interrupts every other online CPU and waits until each has taken the
// interrupt: their instruction streams are resynchronised afterwards.
void kick_all_cpus_sync(void);
__END_C

__BEGIN_C
void smp_count_cpu_ids(void);
void smp_call_queue_setup(void);
__END_C
