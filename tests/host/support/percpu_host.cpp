// Per-CPU areas on the host: each allocation reserves one fixed-size unit
// per CPU, so that CPU n's copy is n units past the first, as
// __per_cpu_offset says.
#include <cstdlib>
#include <zorva/percpu.h>

namespace {
constexpr unsigned long unit_size = 4096;
constexpr unsigned int host_max_cpus = 64;

struct offsets {
	offsets()
	{
		for (unsigned int cpu = 0; cpu < host_max_cpus; cpu++)
			__per_cpu_offset[cpu] = cpu * unit_size;
	}
};
} // namespace

unsigned long __per_cpu_offset[CONFIG_NR_CPUS];
static offsets set_offsets;

extern "C" void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t)
{
	if (size > unit_size || align > unit_size)
		return nullptr;
	return calloc(host_max_cpus, unit_size);
}

extern "C" void *__alloc_percpu(size_t size, size_t align) { return __alloc_percpu_gfp(size, align, 0); }

extern "C" void free_percpu(void *ptr) { free(ptr); }
