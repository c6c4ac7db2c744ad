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
const struct cpumask *cpumask_of(unsigned int cpu);
__END_C

// TALVEK_PENDING: the CPU number comes from the per-CPU area once it exists;
// only the boot CPU runs until then.
#ifdef TALVEK_HOST
// Host unit tests: each test thread stands for a CPU of its own, so per-CPU
// state (the lock queue nodes) is not shared between threads.
__BEGIN_C
unsigned int smp_processor_id(void);
__END_C
#else
static inline unsigned int smp_processor_id(void) { return 0; }
#endif
