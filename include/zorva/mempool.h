// Memory pools: allocation with a reserve of pre-allocated elements that
// callers fall back on when the allocator fails.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

typedef void *(mempool_alloc_t)(gfp_t gfp_mask, void *pool_data);
typedef void(mempool_free_t)(void *element, void *pool_data);
typedef struct mempool mempool_t;

__BEGIN_C
// A pool holding `min_nr` elements in reserve, or null.
mempool_t *mempool_create(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn, void *pool_data);
void mempool_destroy(mempool_t *pool);
void *mempool_alloc(mempool_t *pool, gfp_t gfp_mask);
// Refills the reserve below its minimum, else frees; null is ignored.
void mempool_free(void *element, mempool_t *pool);
__END_C
