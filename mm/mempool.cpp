// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/mempool.h>

extern "C" {

mempool_t *mempool_create(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn, void *pool_data)
{
	TALVEK_PENDING();
	return nullptr;
}

void mempool_destroy(mempool_t *pool)
{
	TALVEK_PENDING();
}

void *mempool_alloc(mempool_t *pool, gfp_t gfp_mask)
{
	TALVEK_PENDING();
	return nullptr;
}

void mempool_free(void *element, mempool_t *pool)
{
	TALVEK_PENDING();
}

}
