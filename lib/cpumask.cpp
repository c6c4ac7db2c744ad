// CPU masks (the single-CPU masks the boot code needs; the full bitmap
// library extends this file).
#include <zorva/cpumask.h>

namespace {
struct cpumask single_cpu_mask;
}

// TALVEK_PENDING: masks for every possible CPU come with the bitmap library.
extern "C" const struct cpumask *cpumask_of(unsigned int cpu)
{
	single_cpu_mask.bits[0] = 0;
	if (cpu < 64)
		single_cpu_mask.bits[0] = 1UL << cpu;
	return &single_cpu_mask;
}
