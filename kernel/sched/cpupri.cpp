// The priority map of a root domain: for each of 102 levels (idle, fair,
// then the 100 real-time priorities) the CPUs that run at that level and
// their count. A task looking for a CPU to be pushed to asks, from the bottom
// level up to its own, for the first level with a CPU it may use. Writers are
// serialised per CPU by that CPU's run-queue lock; readers take no lock and
// rely on the order of the mask and count updates below.
#include "cpupri.h"
#include <zorva/sched.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/string.h>

extern "C" {

int cpupri_level_of(int prio)
{
	int level;

	if (prio == CPUPRI_INVALID)
		level = CPUPRI_INVALID;
	else if (prio == MAX_PRIO)
		level = CPUPRI_IDLE;
	else if (prio >= MAX_RT_PRIO)
		level = CPUPRI_NORMAL;
	else
		level = MAX_RT_PRIO - prio + 1;
	BUG_ON(level >= CPUPRI_NR_LEVELS);
	return level;
}

int cpupri_find_lowest(struct cpupri *cp, struct task_struct *p, struct cpumask *lowest_mask)
{
	int task_level = cpupri_level_of(p->prio);

	for (int idx = 0; idx < task_level; idx++) {
		struct cpupri_level *vec = &cp->vectors[idx];

		if (!atomic_read(&vec->count))
			continue;
		// A count seen non-zero implies the mask bit is visible (the
		// writer sets the bit before it counts).
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		if (!cpumask_intersects(&p->cpus_allowed, vec->mask))
			continue;
		if (lowest_mask) {
			cpumask_and(lowest_mask, &p->cpus_allowed, vec->mask);
			// The CPU may have left the level meanwhile.
			if (cpumask_empty(lowest_mask))
				continue;
		}
		return 1;
	}
	return 0;
}

void cpupri_update(struct cpupri *cp, int cpu, int prio)
{
	int *slot = &cp->cpu_level[cpu];
	int old = *slot;
	int level = cpupri_level_of(prio);

	if (level == old)
		return;
	// Into the new level mask first, then counted; out of the old one
	// uncounted first, then cleared: a reader that sees a count finds the
	// CPU in one of the two masks.
	if (level != CPUPRI_INVALID) {
		struct cpupri_level *vec = &cp->vectors[level];
		cpumask_set_cpu((unsigned int)cpu, vec->mask);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		atomic_inc(&vec->count);
	}
	if (old != CPUPRI_INVALID) {
		struct cpupri_level *vec = &cp->vectors[old];
		if (level != CPUPRI_INVALID)
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
		atomic_dec(&vec->count);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		cpumask_clear_cpu((unsigned int)cpu, vec->mask);
	}
	*slot = level;
}

int cpupri_setup(struct cpupri *cp)
{
	memset(cp, 0, sizeof(*cp));
	for (int i = 0; i < CPUPRI_NR_LEVELS; i++) {
		atomic_set(&cp->vectors[i].count, 0);
		if (!zalloc_cpumask_var(&cp->vectors[i].mask, GFP_KERNEL))
			goto cleanup;
	}
	cp->cpu_level = (int *)kzalloc(nr_cpu_ids * sizeof(int), GFP_KERNEL);
	if (!cp->cpu_level)
		goto cleanup;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		cp->cpu_level[cpu] = CPUPRI_INVALID;
	return 0;

cleanup:
	for (int i = 0; i < CPUPRI_NR_LEVELS; i++)
		free_cpumask_var(cp->vectors[i].mask);
	memset(cp, 0, sizeof(*cp));
	return -ENOMEM;
}

void cpupri_teardown(struct cpupri *cp)
{
	kfree(cp->cpu_level);
	for (int i = 0; i < CPUPRI_NR_LEVELS; i++)
		free_cpumask_var(cp->vectors[i].mask);
	memset(cp, 0, sizeof(*cp));
}

}
