// The workqueue's placement rules, kept free of its records so that the host
// tests check them: attribute sets hashed and compared (a floating pool's
// identity), the CPUs a NUMA node gives a floating workqueue, the
// round-robin choice of a CPU for work queued for any CPU, and the clamp of
// an activity limit.
#include "wq_internal.h"
#include <zorva/jhash.h>
#include <zorva/printk.h>

// The nice value, then the mask's words; `ignore_numa` is not part of a
// pool's identity.
u32 wq_attrs_hash(const struct wq_attrs *attrs)
{
	u32 hash = jhash_1word((u32)attrs->nice, 0);
	return jhash2((const u32 *)cpumask_bits(attrs->cpumask),
	              (u32)(BITS_TO_LONGS(nr_cpumask_bits) * sizeof(long) / sizeof(u32)), hash);
}

bool wq_attrs_equal(const struct wq_attrs *a, const struct wq_attrs *b)
{
	return a->nice == b->nice && cpumask_equal(a->cpumask, b->cpumask);
}

// Without NUMA, or when the node has no online CPU the mask wants (besides
// one going down), the node takes the whole mask and no pool of its own.
// Otherwise it takes the mask's CPUs among its possible ones, and a pool of
// its own when that is narrower than the mask.
bool wq_node_mask(const struct cpumask *attrs_mask, bool use_numa, const struct cpumask *node_online,
                  const struct cpumask *node_possible, int cpu_going_down, struct cpumask *out)
{
	if (!use_numa)
		goto use_whole;
	cpumask_and(out, node_online, attrs_mask);
	if (cpu_going_down >= 0)
		cpumask_clear_cpu((unsigned int)cpu_going_down, out);
	if (cpumask_empty(out))
		goto use_whole;
	cpumask_and(out, attrs_mask, node_possible);
	if (cpumask_empty(out)) {
		pr_warn_once("WARNING: workqueue cpumask: online intersect > possible intersect\n");
		return false;
	}
	return !cpumask_equal(out, attrs_mask);

use_whole:
	cpumask_copy(out, attrs_mask);
	return false;
}

unsigned int wq_rr_next_cpu(int last, const struct cpumask *floating, const struct cpumask *online)
{
	unsigned int cpu = cpumask_next_and(last, floating, online);
	if (cpu >= nr_cpu_ids)
		cpu = cpumask_next_and(-1, floating, online);
	return cpu;
}

int wq_clamp_max_active(int max_active, unsigned int flags, const char *name)
{
	int limit = wq::max_active_limit(flags & WQ_FLOATING, num_possible_cpus());
	if (max_active < 1 || max_active > limit)
		pr_warn("workqueue: max_active %d requested for %s is out of range, clamping between %d and %d\n",
		        max_active, name, 1, limit);
	return wq::clamp_max_active(max_active, limit);
}
