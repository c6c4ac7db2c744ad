// Memory pools: a reserve of pre-allocated elements that guarantees that an
// allocation that may sleep succeeds eventually, even under memory pressure.
// The underlying allocator is asked first (without heavy reclaim); the
// reserve serves when it fails; a caller that may sleep then waits for an
// element to come back. Freed elements refill a short reserve before they go
// back to the allocator.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock_types.h>
#include <zorva/wait.h>

typedef void *(mempool_alloc_t)(gfp_t gfp_mask, void *pool_data);
typedef void(mempool_free_t)(void *element, void *pool_data);

struct mempool {
	spinlock_t lock;
	// 0 <= reserve_count <= reserve_size; the top of the stack is entry
	// reserve_count - 1.
	int reserve_size;
	int reserve_count;
	void **reserve_stack;
	void *callback_data;
	mempool_alloc_t *alloc;
	mempool_free_t *free;
	// Callers waiting for an element.
	struct waitqueue_head wait;
};
typedef struct mempool mempool_t;

__BEGIN_C
// A pool holding `min_nr` elements in reserve, or null.
mempool_t *mempool_create(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn, void *pool_data);
mempool_t *mempool_create_node(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn,
                               void *pool_data, gfp_t gfp, int node);
// Frees the reserve and the pool; every element must be back. Null is
// ignored.
void mempool_destroy(mempool_t *pool);
// An element, or null (only when gfp does not allow direct reclaim).
void *mempool_alloc(mempool_t *pool, gfp_t gfp_mask);
// Refills the reserve below its size, else frees; null is ignored.
void mempool_free(void *element, mempool_t *pool);
// Changes the reserve size: 0, or -ENOMEM with the pool unchanged.
int mempool_resize(mempool_t *pool, int new_min_nr);

// Element callbacks: a slab cache, kmalloc of a byte size, pages of an
// order (the callback data is the cache, the size, the order).
void *mempool_alloc_slab(gfp_t gfp, void *pool_data);
void mempool_free_slab(void *element, void *pool_data);
void *mempool_kmalloc(gfp_t gfp, void *pool_data);
void mempool_kfree(void *element, void *pool_data);
void *mempool_alloc_pages(gfp_t gfp, void *pool_data);
void mempool_free_pages(void *element, void *pool_data);
__END_C
