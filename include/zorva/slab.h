// Kernel memory allocation.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>

__BEGIN_C
void *__kmalloc(size_t size, gfp_t flags);
void kfree(const void *ptr);
// The same, preferring memory of a NUMA node (-1: any).
void *__kmalloc_node(size_t size, gfp_t flags, int node);
// Whether the general allocator works yet.
bool slab_ready(void);
__END_C

static inline void *kmalloc(size_t size, gfp_t flags) { return __kmalloc(size, flags); }
static inline void *kzalloc(size_t size, gfp_t flags) { return __kmalloc(size, flags | __GFP_ZERO); }
static inline void *kmalloc_node(size_t size, gfp_t flags, int node)
{
	return __kmalloc_node(size, flags, node);
}
static inline void *kzalloc_node(size_t size, gfp_t flags, int node)
{
	return __kmalloc_node(size, flags | __GFP_ZERO, node);
}
