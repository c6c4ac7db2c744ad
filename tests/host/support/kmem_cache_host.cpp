// Named object caches on the host, over the C library's
// allocator. Objects are built by the cache's constructor on every
// allocation (the kernel's caches hand them out constructed), counted per
// cache so that tests can see leaks, and can be made to fail on demand.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include "host_support.h"
#include <zorva/slab.h>

struct kmem_cache {
	std::string name;
	size_t size;
	size_t align;
	void (*ctor)(void *);
	long live;
};

static long g_cache_fail_after = -1;

void host_fail_cache_allocs_after(long n) { g_cache_fail_after = n; }

static bool cache_alloc_should_fail() { return host_countdown_expired(g_cache_fail_after); }

static std::map<std::string, kmem_cache *> &caches()
{
	static std::map<std::string, kmem_cache *> all;
	return all;
}

long host_kmem_cache_live(const char *name)
{
	auto it = caches().find(name);
	return it == caches().end() ? -1 : it->second->live;
}

extern "C" struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align,
                                                unsigned long flags, void (*ctor)(void *object))
{
	// Tests set up the same cache more than once: keep the first.
	auto it = caches().find(name);
	if (it != caches().end())
		return it->second;
	size_t a = align ? align : alignof(max_align_t);
	if (flags & SLAB_HWCACHE_ALIGN)
		a = a < 64 ? 64 : a;
	kmem_cache *c = new kmem_cache{name, size, a, ctor, 0};
	caches()[name] = c;
	return c;
}

extern "C" void kmem_cache_destroy(struct kmem_cache *cache) {}

extern "C" void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags)
{
	if (!cache || cache_alloc_should_fail())
		return nullptr;
	size_t size = (cache->size + cache->align - 1) / cache->align * cache->align;
	void *p = aligned_alloc(cache->align, size);
	if (!p)
		return nullptr;
	if (cache->ctor)
		cache->ctor(p);
	if (flags & __GFP_ZERO)
		memset(p, 0, cache->size);
	cache->live++;
	return p;
}

extern "C" void kmem_cache_free(struct kmem_cache *cache, void *object)
{
	if (!object)
		return;
	cache->live--;
	free(object);
}
