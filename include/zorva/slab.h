// Kernel memory allocation: named caches of objects of one size, and
// kmalloc's byte-sized blocks from a family of size-class caches (blocks
// above the largest class come straight from the page allocator).
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>

// Cache flags.
#define SLAB_SANITY_CHECKS 0x00000100UL      // full checks on slow-path allocations and frees
#define SLAB_RED_ZONE 0x00000400UL           // red zones around objects
#define SLAB_POISON 0x00000800UL             // poison free objects and unused slab space
#define SLAB_HWCACHE_ALIGN 0x00002000UL      // objects aligned to the cache line
#define SLAB_CACHE_DMA 0x00004000UL          // slabs from the DMA zone
#define SLAB_STORE_USER 0x00010000UL         // allocation and free tracking records
#define SLAB_RECLAIM_ACCOUNT 0x00020000UL    // slab pages counted as reclaimable
#define SLAB_PANIC 0x00040000UL              // creation failure panics
#define SLAB_DESTROY_BY_RCU 0x00080000UL     // slab pages freed after an RCU grace period
#define SLAB_TRACE 0x00200000UL              // log every allocation and free
#define SLAB_DEBUG_OBJECTS_SKIP 0x00400000UL // no freed-object check of the object debugger
#define SLAB_NO_LEAK_TRACE 0x00800000UL      // not reported to the leak detector
#define SLAB_FAILSLAB 0x02000000UL           // may be chosen by fault injection
#define SLAB_MEMCG_ACCOUNT 0x04000000UL      // every allocation charged to the memory cgroup

// A request of 0 bytes gets this address, never dereferenceable; every free
// and size routine treats addresses at or below it as nothing.
#define ZERO_SIZE_PTR ((void *)16)
#define ZERO_OR_NULL_PTR(x) ((unsigned long)(x) <= (unsigned long)ZERO_SIZE_PTR)

// The largest kmalloc block (the largest order-13 block) and the largest
// one a size-class cache serves; larger blocks come from the page
// allocator.
#define KMALLOC_MAX_SIZE 0x20000000UL
#define KMALLOC_MAX_CACHE_SIZE 131072UL
#define KMALLOC_SIZE_CLASSES 27
#define KMALLOC_CACHE_SLOTS 18

struct kmem_cache;

// One kmalloc size class: the cache name and its size.
struct kmalloc_size_class {
	const char *name;
	unsigned int size;
};

__BEGIN_C
extern const struct kmalloc_size_class kmalloc_size_table[KMALLOC_SIZE_CLASSES];
// The kmalloc caches by class index (unused slots null), and their DMA twins.
extern struct kmem_cache *kmalloc_caches[KMALLOC_CACHE_SLOTS];
extern struct kmem_cache *kmalloc_dma_caches[KMALLOC_CACHE_SLOTS];
// The cache of a kmalloc size (null above 512 MiB, ZERO_SIZE_PTR for 0).
struct kmem_cache *kmalloc_size_class_lookup(size_t size, gfp_t gfp);

void *__kmalloc(size_t size, gfp_t flags);
// The same, preferring memory of a NUMA node (-1: any).
void *__kmalloc_node(size_t size, gfp_t flags, int node);
// The same, charged to the given caller's address instead of the immediate
// one (for the duplication routines and krealloc).
void *kmalloc_for_caller(size_t size, gfp_t flags, void *caller);
void *kmalloc_node_for_caller(size_t size, gfp_t flags, int node, void *caller);
// Pages straight from the page allocator (__GFP_COMP added).
void *kmalloc_order(size_t size, gfp_t flags, unsigned int order);
void *kmalloc_order_trace(size_t size, gfp_t flags, unsigned int order);
// Null and the zero-size marker are ignored.
void kfree(const void *ptr);
// The usable bytes of a block.
size_t ksize(const void *ptr);
// A block of new_size bytes with the old contents: the same block when it
// is large enough, else a new one (the old one freed, or kept when the new
// allocation fails). __krealloc never frees the old block.
void *krealloc(const void *p, size_t new_size, gfp_t flags);
void *__krealloc(const void *p, size_t new_size, gfp_t flags);
// Clears the whole block, then frees it.
void kzfree(const void *p);
// Whether `p` is an object of the slab allocator.
bool kmem_is_slab_object(const void *p);
// Whether the general allocator works yet.
bool slab_ready(void);

// A named cache of objects of one size, or null. `ctor` runs when an object
// is first created; objects are expected back in the constructed state. A
// compatible existing cache may be shared instead (merging).
struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align, unsigned long flags,
                                     void (*ctor)(void *object));
// Drops one user; the last one destroys the cache (null is ignored).
void kmem_cache_destroy(struct kmem_cache *cache);
void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags);
// The same, preferring memory of a NUMA node (-1: any).
void *kmem_cache_alloc_node(struct kmem_cache *cache, gfp_t flags, int node);
// The same from a kmalloc cache, reporting the requested size to tracing.
void *kmem_cache_alloc_trace(struct kmem_cache *cache, gfp_t flags, size_t size);
void *kmem_cache_alloc_node_trace(struct kmem_cache *cache, gfp_t flags, int node, size_t size);
void kmem_cache_free(struct kmem_cache *cache, void *object);
// count objects into array: count, or 0 with nothing taken.
int kmem_cache_alloc_bulk(struct kmem_cache *cache, gfp_t flags, size_t count, void **array);
// Frees count objects (of any caches when cache is null).
void kmem_cache_free_bulk(struct kmem_cache *cache, size_t count, void **array);
// Returns the free slabs of the cache to the page allocator: 1 when slabs
// remain, else 0.
int kmem_cache_shrink(struct kmem_cache *cache);
// The object size of the cache.
unsigned int kmem_cache_size(struct kmem_cache *cache);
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
