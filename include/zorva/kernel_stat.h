// The per-CPU kernel statistics of the scheduler that other subsystems
// feed: the interrupt total of each CPU (summed for /proc/stat).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/percpu.h>

__BEGIN_C
// Interrupts handled on each CPU, every line together.
DECLARE_PER_CPU(unsigned long, kstat_cpu_irqs_sum);
__END_C
