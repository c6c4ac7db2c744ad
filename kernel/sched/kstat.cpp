// The per-CPU kernel statistics that other subsystems feed.
#include <zorva/kernel_stat.h>

extern "C" {
unsigned long kstat_cpu_irqs_sum[CONFIG_NR_CPUS];
}
