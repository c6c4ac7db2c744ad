// The per-CPU kernel statistics of the scheduler that other subsystems
// feed: the interrupt total of each CPU (summed for /proc/stat).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

__BEGIN_C
// Interrupts handled on each CPU, every line together.
extern unsigned long kstat_cpu_irqs_sum[CONFIG_NR_CPUS];
__END_C
