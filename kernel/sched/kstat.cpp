// The per-CPU kernel statistics that other subsystems feed.
#include <zorva/kernel_stat.h>

extern "C" {
DEFINE_PER_CPU(unsigned long, kstat_cpu_irqs_sum);
}
