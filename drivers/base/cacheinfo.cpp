// Cache information: each CPU's record of cache leaves, which the
// architecture's hooks count and fill. (The sysfs directories and the
// sharing masks come with the rest of this layer.)
#include <zorva/cacheinfo.h>
#include <zorva/percpu.h>

namespace {
DEFINE_PER_CPU(struct cpu_cacheinfo, cpu_cache_leaves);
}

extern "C" struct cpu_cacheinfo *cpu_cache_leaves_of(unsigned int cpu)
{
	return &per_cpu(cpu_cache_leaves, cpu);
}
