// Per-CPU data: one copy of a variable for every possible CPU, so that each
// CPU works on its own cache lines. Static per-CPU variables are defined
// with DEFINE_PER_CPU and linked into the per-CPU section, which at boot
// becomes the template of every CPU's copy in the first chunk of the
// per-CPU allocator; dynamic ones come from that allocator. A per-CPU
// pointer addresses the template (or, for dynamic memory, the equivalent
// place); CPU n's copy lies __per_cpu_offset[n] bytes away from it, and the
// running CPU's own offset is kept in TPIDR_EL1.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/gfp.h>
#include <zorva/cpumask.h>

#ifdef TALVEK_HOST
// Host unit tests collect static per-CPU variables in a section of their own
// (tests/host/support/percpu_host.cpp gives every CPU a copy of it).
#define PER_CPU_SECTION "host_percpu"
#define PER_CPU_FIRST_SECTION "host_percpu"
#define PER_CPU_ALIGNED_SECTION "host_percpu"
#else
#define PER_CPU_SECTION ".data..percpu"
// Variables that must open the section (the CPU number, read on every
// per-CPU access of assembly), and cache-line aligned ones kept together so
// that their padding is not spread over the section.
#define PER_CPU_FIRST_SECTION ".data..percpu..first"
#define PER_CPU_ALIGNED_SECTION ".data..percpu..shared_aligned"
#endif

// The cache-line size per-CPU records are aligned to when they are written
// by other CPUs too.
#define PER_CPU_CACHE_BYTES 128

#define DECLARE_PER_CPU(type, name) extern __typeof__(type) name
#define DEFINE_PER_CPU(type, name) __section(PER_CPU_SECTION) __typeof__(type) name
#define DEFINE_PER_CPU_FIRST(type, name) __section(PER_CPU_FIRST_SECTION) __typeof__(type) name
#define DEFINE_PER_CPU_SHARED_ALIGNED(type, name)                              \
	__section(PER_CPU_ALIGNED_SECTION) __aligned(PER_CPU_CACHE_BYTES) __typeof__(type) name
#define DECLARE_PER_CPU_SHARED_ALIGNED(type, name) DECLARE_PER_CPU(type, name)
#define DEFINE_PER_CPU_ALIGNED(type, name, align)                              \
	__section(PER_CPU_SECTION) __aligned(align) __typeof__(type) name

// What the architecture's per-CPU set-up asks for: the region kept for
// modules' static per-CPU data, the first dynamic region and the allocation
// atom of the first chunk.
#define PERCPU_MODULE_RESERVE ((size_t)8192)
#define PERCPU_DYNAMIC_RESERVE ((size_t)28672)
#define PCPU_ATOM_SIZE ((size_t)65536)

typedef int (*pcpu_cpu_distance_fn)(unsigned int from, unsigned int to);
typedef void *(*pcpu_boot_alloc_fn)(unsigned int cpu, size_t size, size_t align);
typedef void (*pcpu_boot_free_fn)(void *ptr, size_t size);

__BEGIN_C
// Builds the first chunk in boot memory: the units of CPUs at most 10
// apart (cpu_distance) share one block from alloc_fn; free_fn gives back
// what the units do not use. 0 or a negative error.
int pcpu_first_chunk_embed(size_t reserved_size, size_t dyn_size, size_t atom_size,
                           pcpu_cpu_distance_fn cpu_distance, pcpu_boot_alloc_fn alloc_fn,
                           pcpu_boot_free_fn free_fn);
// Set by it: each possible CPU's unit offset from unit 0, and the address
// of unit 0.
extern unsigned long *pcpu_unit_offsets;
extern void *pcpu_base_addr;
// Each possible CPU's offset from a per-CPU pointer to its copy (set when
// the per-CPU areas are laid out at boot; 0 before, so that the boot CPU
// works on the template until then).
extern unsigned long __per_cpu_offset[CONFIG_NR_CPUS];
// The static per-CPU section (the template of every CPU's copy).
extern char __per_cpu_start[], __per_cpu_end[];
// A zeroed area for every possible CPU, or null.
void *__alloc_percpu(size_t size, size_t align);
void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp);
// The same from the region reserved for modules' static per-CPU data.
void *pcpu_alloc_reserved(size_t size, size_t align);
// Frees it; null is allowed.
void free_percpu(void __percpu *ptr);
// Whether addr lies in some possible CPU's copy of the static section; when
// canon_addr is given, the boot CPU's equivalent address is stored there.
bool percpu_static_addr_check(unsigned long addr, unsigned long *canon_addr);
bool percpu_static_addr_test(unsigned long addr);
// The physical address behind a per-CPU address.
phys_addr_t percpu_addr_to_phys(void *addr);
__END_C

#define per_cpu_offset(cpu) (__per_cpu_offset[(cpu)])
#define per_cpu_ptr(ptr, cpu) ((__typeof__(ptr))((unsigned long)(ptr) + per_cpu_offset(cpu)))
#define per_cpu(var, cpu) (*per_cpu_ptr(&(var), (cpu)))

// The running CPU's offset.
#ifdef TALVEK_HOST
#define __my_cpu_offset per_cpu_offset(smp_processor_id())
#else
static __always_inline unsigned long __my_cpu_offset_read(void)
{
	unsigned long off;
	// Volatile: the offset must be read where the code runs, not where an
	// earlier read left it.
	__asm__ __volatile__("mrs %0, tpidr_el1" : "=r"(off));
	return off;
}
#define __my_cpu_offset __my_cpu_offset_read()
#endif

// Only meaningful while the caller cannot move to another CPU (kernel code
// is not preempted).
#define this_cpu_ptr(ptr) ((__typeof__(ptr))((unsigned long)(ptr) + __my_cpu_offset))
#define raw_cpu_ptr(ptr) this_cpu_ptr(ptr)

// Plain accesses to this CPU's copy, for callers that keep interrupts away.
#define __this_cpu_read(var) (*this_cpu_ptr(&(var)))
#define __this_cpu_write(var, val) (*this_cpu_ptr(&(var)) = (val))
#define __this_cpu_add(var, val) (*this_cpu_ptr(&(var)) += (val))
#define __this_cpu_inc(var) __this_cpu_add(var, 1)
#define __this_cpu_dec(var) __this_cpu_add(var, -1)

// Accesses that an interrupt on this CPU cannot tear: one load or store, or
// an atomic read-modify-write of this CPU's copy.
#define this_cpu_read(var) READ_ONCE(*this_cpu_ptr(&(var)))
#define this_cpu_write(var, val) WRITE_ONCE(*this_cpu_ptr(&(var)), (val))
#define this_cpu_add(var, val)                                                 \
	((void)__atomic_fetch_add(this_cpu_ptr(&(var)), (val), __ATOMIC_RELAXED))
#define this_cpu_inc(var) this_cpu_add(var, 1)
#define this_cpu_dec(var) this_cpu_add(var, -1)
#define this_cpu_add_return(var, val)                                          \
	__atomic_add_fetch(this_cpu_ptr(&(var)), (val), __ATOMIC_RELAXED)

#define alloc_percpu(type) ((type __percpu *)__alloc_percpu(sizeof(type), __alignof__(type)))
#define alloc_percpu_gfp(type, gfp)                                            \
	((type __percpu *)__alloc_percpu_gfp(sizeof(type), __alignof__(type), (gfp)))
