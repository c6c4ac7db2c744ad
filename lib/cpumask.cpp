// CPU-mask searches, the single-CPU masks, and allocation of masks held by
// pointer.
#include <zorva/cpumask.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/memblock.h>
#include <zorva/topology.h>

namespace {

constexpr unsigned int mask_words = BITS_TO_LONGS(CONFIG_NR_CPUS);

// Row r (1-64) holds bit r - 1 in its first word and nothing else; row 0 is
// empty. The mask of CPU c starts c / 64 words before the first word of row
// 1 + c % 64, so that its word c / 64 is that first word and every other
// word it spans is a zero word of the rows before.
constexpr struct cpu_bit_rows {
	unsigned long words[(1 + BITS_PER_LONG) * mask_words];
	constexpr cpu_bit_rows() : words()
	{
		for (unsigned int r = 1; r <= BITS_PER_LONG; r++)
			words[r * mask_words] = 1UL << (r - 1);
	}
} cpu_bit_bitmap;

} // namespace

extern "C" const struct cpumask *cpumask_of(unsigned int cpu)
{
	const unsigned long *p = &cpu_bit_bitmap.words[(1 + cpu % BITS_PER_LONG) * mask_words];
	return (const struct cpumask *)(p - cpu / BITS_PER_LONG);
}

extern "C" unsigned int cpumask_next(int n, const struct cpumask *srcp)
{
	if (n != -1)
		cpumask_check((unsigned int)n);
	return (unsigned int)find_next_bit(cpumask_bits(srcp), nr_cpumask_bits,
	                                   (unsigned long)(n + 1));
}

extern "C" unsigned int cpumask_next_and(int n, const struct cpumask *src1p,
                                         const struct cpumask *src2p)
{
	while ((n = (int)cpumask_next(n, src1p)) < (int)nr_cpu_ids)
		if (cpumask_test_cpu((unsigned int)n, src2p))
			break;
	return (unsigned int)n;
}

extern "C" unsigned int cpumask_any_but(const struct cpumask *mask, unsigned int cpu)
{
	unsigned int i;

	cpumask_check(cpu);
	for_each_cpu(i, mask)
		if (i != cpu)
			break;
	return i;
}

extern "C" int cpumask_next_wrap(int n, const struct cpumask *mask, int start, bool wrap)
{
	for (;;) {
		int next = (int)cpumask_next(n, mask);
		// Past the end once already and back at the start: done.
		if (wrap && n < start && next >= start)
			return (int)nr_cpumask_bits;
		if (next < (int)nr_cpumask_bits)
			return next;
		wrap = true;
		n = -1;
	}
}

extern "C" unsigned int cpumask_local_spread(unsigned int i, int node)
{
	unsigned int cpu;

	i %= num_online_cpus();
	if (node == NUMA_NO_NODE) {
		for_each_cpu(cpu, cpu_online_mask)
			if (i-- == 0)
				return cpu;
	} else {
		// The node's own online CPUs first, then the others.
		for_each_cpu_and(cpu, cpumask_of_node(node), cpu_online_mask)
			if (i-- == 0)
				return cpu;
		for_each_cpu(cpu, cpu_online_mask) {
			if (cpumask_test_cpu(cpu, cpumask_of_node(node)))
				continue;
			if (i-- == 0)
				return cpu;
		}
	}
	BUG();
}

extern "C" bool alloc_cpumask_var_node(cpumask_var_t *mask, gfp_t flags, int node)
{
	*mask = (cpumask_var_t)kmalloc_node(cpumask_size(), flags, node);
	if (!*mask) {
		printk(KERN_ERR "=> alloc_cpumask_var: failed!\n");
		dump_stack();
	}
	return *mask != nullptr;
}

extern "C" bool alloc_cpumask_var(cpumask_var_t *mask, gfp_t flags)
{
	return alloc_cpumask_var_node(mask, flags, NUMA_NO_NODE);
}

extern "C" bool zalloc_cpumask_var_node(cpumask_var_t *mask, gfp_t flags, int node)
{
	return alloc_cpumask_var_node(mask, flags | __GFP_ZERO, node);
}

extern "C" bool zalloc_cpumask_var(cpumask_var_t *mask, gfp_t flags)
{
	return alloc_cpumask_var_node(mask, flags | __GFP_ZERO, NUMA_NO_NODE);
}

extern "C" void free_cpumask_var(cpumask_var_t mask)
{
	kfree(mask);
}
