// Bitmaps of CPU numbers.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

struct cpumask {
	unsigned long bits[CONFIG_NR_CPUS / 64];
};

__BEGIN_C
extern unsigned int nr_cpu_ids;
// The CPUs that may ever exist and those running now (kept by the CPU
// bring-up and hot-plug code).
extern struct cpumask __cpu_possible_mask;
extern struct cpumask __cpu_online_mask;
const struct cpumask *cpumask_of(unsigned int cpu);
__END_C

#define cpu_possible_mask ((const struct cpumask *)&__cpu_possible_mask)
#define cpu_online_mask ((const struct cpumask *)&__cpu_online_mask)

// TALVEK_PENDING: the CPU number comes from the per-CPU area once it exists;
// only the boot CPU runs until then.
static inline unsigned int smp_processor_id(void) { return 0; }
