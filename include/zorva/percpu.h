// Per-CPU data: one copy of a variable for every possible CPU, so that each
// CPU works on its own cache lines. A per-CPU pointer addresses the first
// copy; CPU n's copy lies __per_cpu_offset[n] bytes away from it.
// (Interim: the addressing and the allocator's entry points; the per-CPU
// areas and their allocator are not built yet.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/gfp.h>
#include <zorva/cpumask.h>

__BEGIN_C
// Each possible CPU's offset from a per-CPU pointer to its copy (set when
// the per-CPU areas are laid out at boot).
extern unsigned long __per_cpu_offset[CONFIG_NR_CPUS];
// A zeroed area for every possible CPU, or null.
void *__alloc_percpu(size_t size, size_t align);
void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp);
// Frees it; null is allowed.
void free_percpu(void __percpu *ptr);
__END_C

#define per_cpu_offset(cpu) (__per_cpu_offset[(cpu)])
#define per_cpu_ptr(ptr, cpu) ((__typeof__(ptr))((unsigned long)(ptr) + per_cpu_offset(cpu)))
// Only meaningful while the caller cannot move to another CPU.
#define this_cpu_ptr(ptr) per_cpu_ptr((ptr), smp_processor_id())

#define alloc_percpu(type) ((type __percpu *)__alloc_percpu(sizeof(type), __alignof__(type)))
#define alloc_percpu_gfp(type, gfp)                                            \
	((type __percpu *)__alloc_percpu_gfp(sizeof(type), __alignof__(type), (gfp)))
