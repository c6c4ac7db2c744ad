// Kernel memory allocation.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>

__BEGIN_C
void *__kmalloc(size_t size, gfp_t flags);
void kfree(const void *ptr);
// Whether the general allocator works yet.
bool slab_ready(void);
__END_C

static inline void *kmalloc(size_t size, gfp_t flags) { return __kmalloc(size, flags); }
static inline void *kzalloc(size_t size, gfp_t flags) { return __kmalloc(size, flags | __GFP_ZERO); }
