// TEMPORARY: the few CPU-mask operations this directory's users need, until
// the bitmap and CPU-mask library provides them under the same names (then
// this file goes and its users include <zorva/cpumask.h> alone).
#pragma once

#include <zorva/cpumask.h>
#include <zorva/slab.h>

static inline bool cpumask_test_cpu(unsigned int cpu, const struct cpumask *mask)
{
	return (mask->bits[cpu / 64] >> (cpu % 64)) & 1;
}

static inline void cpumask_set_cpu(unsigned int cpu, struct cpumask *mask)
{
	mask->bits[cpu / 64] |= 1UL << (cpu % 64);
}

static inline void cpumask_or(struct cpumask *dst, const struct cpumask *a, const struct cpumask *b)
{
	for (unsigned int i = 0; i < (nr_cpu_ids + 63) / 64; i++)
		dst->bits[i] = a->bits[i] | b->bits[i];
}

// The next CPU of the mask after n (n = -1: the first), or nr_cpu_ids.
static inline unsigned int cpumask_next(int n, const struct cpumask *mask)
{
	for (unsigned int cpu = (unsigned int)(n + 1); cpu < nr_cpu_ids; cpu++)
		if (cpumask_test_cpu(cpu, mask))
			return cpu;
	return nr_cpu_ids;
}

#define for_each_cpu(cpu, mask) \
	for ((cpu) = cpumask_next(-1, (mask)); (cpu) < nr_cpu_ids; (cpu) = cpumask_next((cpu), (mask)))
#define for_each_possible_cpu(cpu) for_each_cpu((cpu), cpu_possible_mask)
#define for_each_online_cpu(cpu) for_each_cpu((cpu), cpu_online_mask)

typedef struct cpumask *cpumask_var_t;

// Masks held by pointer cover nr_cpu_ids bits.
static inline bool zalloc_cpumask_var(cpumask_var_t *mask, gfp_t flags)
{
	*mask = (struct cpumask *)kzalloc((nr_cpu_ids + 63) / 64 * sizeof(unsigned long), flags);
	return *mask != nullptr;
}

static inline void free_cpumask_var(cpumask_var_t mask) { kfree(mask); }
