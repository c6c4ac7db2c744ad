// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/gfp.h>
#include <zorva/memcontrol.h>

extern "C" {

// Off: until memory cgroups exist no kernel memory is accounted.
struct static_key memcg_kmem_enabled_key = STATIC_KEY_INIT_FALSE;

int memcg_kmem_charge(struct page *page, gfp_t gfp, unsigned int order)
{
	TALVEK_PENDING();
	return 0;
}

void memcg_kmem_uncharge(struct page *page, unsigned int order)
{
	TALVEK_PENDING();
}

// Without cgroups every allocation stays in the root cache.
struct kmem_cache *memcg_kmem_child_cache(struct kmem_cache *cache)
{
	TALVEK_PENDING();
	return cache;
}

void memcg_kmem_put_child(struct kmem_cache *cache)
{
	TALVEK_PENDING();
}

}
