// Per-CPU areas on the host: one unit per CPU in a large arena. Every unit
// starts with a copy of the static per-CPU section (the variables defined
// with DEFINE_PER_CPU, which the host build collects in the section
// "host_percpu"), and dynamic allocations take the same place in every
// unit, so that CPU n's copy of anything lies __per_cpu_offset[n] bytes
// past its per-CPU pointer, as in the kernel.
#include <cstdlib>
#include <cstring>
#include <map>
#include <zorva/percpu.h>

extern "C" char __start_host_percpu[] __attribute__((weak));
extern "C" char __stop_host_percpu[] __attribute__((weak));

unsigned long __per_cpu_offset[CONFIG_NR_CPUS];

namespace {
// Every CPU number the host's threads may get (locking_host.cpp); the
// arena is reserved lazily, so untouched units cost nothing.
constexpr unsigned long unit_size = 1UL << 16;
constexpr unsigned int host_max_cpus = CONFIG_NR_CPUS;

// A placeholder object so that the section exists even in a test that
// defines no per-CPU variable.
__used DEFINE_PER_CPU(unsigned long, host_percpu_anchor);

unsigned long min_ul(unsigned long a, unsigned long b) { return a < b ? a : b; }

struct arena {
	char *base = nullptr;
	unsigned long static_size = 0;
	// Free byte ranges of a unit past the static part: start -> length.
	std::map<unsigned long, unsigned long> free_ranges;
	std::map<unsigned long, unsigned long> used;
	// Offsets at or above this were never handed out: still zero.
	unsigned long dirty_end = 0;

	arena()
	{
		static_size = (unsigned long)(__stop_host_percpu - __start_host_percpu);
		if (static_size > unit_size / 2)
			abort();
		base = (char *)calloc(host_max_cpus, unit_size);
		for (unsigned int cpu = 0; cpu < host_max_cpus; cpu++) {
			char *unit = base + cpu * unit_size;
			memcpy(unit, __start_host_percpu, static_size);
			__per_cpu_offset[cpu] = (unsigned long)unit - (unsigned long)__start_host_percpu;
		}
		unsigned long start = (static_size + 63) & ~63UL;
		free_ranges[start] = unit_size - start;
		dirty_end = start;
	}

	void *alloc(size_t size, size_t align)
	{
		if (!size || size > unit_size || align > unit_size)
			return nullptr;
		if (align < 8)
			align = 8;
		size = (size + 7) & ~7UL;
		for (auto it = free_ranges.begin(); it != free_ranges.end(); ++it) {
			unsigned long start = (it->first + align - 1) & ~(align - 1);
			unsigned long end = it->first + it->second;
			if (start + size > end)
				continue;
			unsigned long range_start = it->first;
			free_ranges.erase(it);
			if (start > range_start)
				free_ranges[range_start] = start - range_start;
			if (start + size < end)
				free_ranges[start + size] = end - (start + size);
			used[start] = size;
			if (start < dirty_end)
				for (unsigned int cpu = 0; cpu < host_max_cpus; cpu++)
					memset(base + cpu * unit_size + start, 0, min_ul(size, dirty_end - start));
			if (start + size > dirty_end)
				dirty_end = start + size;
			return __start_host_percpu + start;
		}
		return nullptr;
	}

	void release(void *ptr)
	{
		unsigned long start = (unsigned long)((char *)ptr - __start_host_percpu);
		auto it = used.find(start);
		if (it == used.end())
			abort();
		free_ranges[start] = it->second;
		used.erase(it);
		// Merge with the neighbours.
		auto cur = free_ranges.find(start);
		auto next = std::next(cur);
		if (next != free_ranges.end() && cur->first + cur->second == next->first) {
			cur->second += next->second;
			free_ranges.erase(next);
		}
		if (cur != free_ranges.begin()) {
			auto prev = std::prev(cur);
			if (prev->first + prev->second == cur->first) {
				prev->second += cur->second;
				free_ranges.erase(cur);
			}
		}
	}
};

arena &the_arena()
{
	static arena a;
	return a;
}

// Lays the units out before any test runs.
struct arena_init {
	arena_init() { the_arena(); }
} init_at_start;
} // namespace

extern "C" void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t)
{
	return the_arena().alloc(size, align);
}

extern "C" void *__alloc_percpu(size_t size, size_t align) { return __alloc_percpu_gfp(size, align, 0); }

extern "C" void free_percpu(void *ptr)
{
	if (ptr)
		the_arena().release(ptr);
}
