// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/slab.h>

extern "C" {

void slub_boot_setup(void)
{
	TALVEK_PENDING();
}

// Until the allocator exists every allocation fails, which callers report
// as -ENOMEM.
void *__kmalloc(size_t size, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

// An allocation charged to the given caller's address (for leak reports).
void *kmalloc_for_caller(size_t size, gfp_t flags, void *caller)
{
	TALVEK_PENDING();
	return nullptr;
}

void kfree(const void *p)
{
	TALVEK_PENDING();
}

// Named object caches. Until the slab allocator exists no cache can be
// created and every allocation from one fails.
struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align,
                                     unsigned long flags, void (*ctor)(void *object))
{
	TALVEK_PENDING();
	return nullptr;
}

void kmem_cache_destroy(struct kmem_cache *cache)
{
	TALVEK_PENDING();
}

void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

void kmem_cache_free(struct kmem_cache *cache, void *object)
{
	TALVEK_PENDING();
}

// An allocation preferring memory of a NUMA node (-1: any).
void *__kmalloc_node(size_t size, gfp_t flags, int node)
{
	TALVEK_PENDING();
	return nullptr;
}

}

// Whether `p` is an object of the slab allocator (as opposed to boot memory
// or static data). Until the allocator exists nothing is.
extern "C" bool kmem_is_slab_object(const void *p)
{
	TALVEK_PENDING();
	return false;
}
