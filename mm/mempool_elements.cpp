// The element callbacks of memory pools: objects of a slab cache, kmalloc
// blocks of a byte size, and pages of an order.
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/mempool.h>

extern "C" {

void *mempool_alloc_slab(gfp_t gfp, void *pool_data)
{
	return kmem_cache_alloc((struct kmem_cache *)pool_data, gfp);
}

void mempool_free_slab(void *element, void *pool_data)
{
	kmem_cache_free((struct kmem_cache *)pool_data, element);
}

void *mempool_kmalloc(gfp_t gfp, void *pool_data) { return __kmalloc((size_t)pool_data, gfp); }

void mempool_kfree(void *element, void *pool_data) { kfree(element); }

void *mempool_alloc_pages(gfp_t gfp, void *pool_data)
{
	return alloc_pages_current(gfp, (unsigned int)(unsigned long)pool_data);
}

void mempool_free_pages(void *element, void *pool_data)
{
	__free_pages((struct page *)element, (unsigned int)(unsigned long)pool_data);
}

}
