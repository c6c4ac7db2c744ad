// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void slub_boot_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/slab.h>

// The slab allocator's entry points. Until it exists every allocation fails,
// which callers report as -ENOMEM.
extern "C" void *__kmalloc(size_t size, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

extern "C" void kfree(const void *ptr)
{
	TALVEK_PENDING();
}

// Named object caches. Until the slab allocator exists no cache can be
// created and every allocation from one fails.
extern "C" struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align,
                                                unsigned long flags, void (*ctor)(void *object))
{
	TALVEK_PENDING();
	return nullptr;
}

extern "C" void kmem_cache_destroy(struct kmem_cache *cache)
{
	TALVEK_PENDING();
}

extern "C" void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

extern "C" void kmem_cache_free(struct kmem_cache *cache, void *object)
{
	TALVEK_PENDING();
}
