// Kernel memory allocation.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>

// Cache flags.
#define SLAB_HWCACHE_ALIGN 0x00002000UL   // objects aligned to the cache line
#define SLAB_RECLAIM_ACCOUNT 0x00020000UL // slab pages counted as reclaimable
#define SLAB_PANIC 0x00040000UL           // creation failure panics

struct kmem_cache;

__BEGIN_C
void *__kmalloc(size_t size, gfp_t flags);
void kfree(const void *ptr);
// Whether `p` is an object of the slab allocator.
bool kmem_is_slab_object(const void *p);
// The same, preferring memory of a NUMA node (-1: any).
void *__kmalloc_node(size_t size, gfp_t flags, int node);
// kmalloc on behalf of `caller` (the address the leak detector records).
void *kmalloc_for_caller(size_t size, gfp_t flags, void *caller);
// Whether the general allocator works yet.
bool slab_ready(void);

// A named cache of objects of one size, or null. `ctor` runs when an object
// is first created; objects are expected back in the constructed state.
struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align, unsigned long flags,
                                     void (*ctor)(void *object));
void kmem_cache_destroy(struct kmem_cache *cache);
void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags);
void kmem_cache_free(struct kmem_cache *cache, void *object);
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

__BEGIN_C
void slub_boot_setup(void);
void slab_late_setup(void);
__END_C
