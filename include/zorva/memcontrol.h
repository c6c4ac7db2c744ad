// Memory cgroups: charging kernel memory to the allocating task's group. The
// page allocator tests `memcg_kmem_enabled()` on every allocation, so it is a
// static key test, on only while kernel memory is accounted.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/jump_label.h>

struct page;
struct kmem_cache;

__BEGIN_C
// On while some memory cgroup accounts kernel memory.
extern struct static_key memcg_kmem_enabled_key;
// Charges 2^order pages to the current task's group; 0 or -ENOMEM.
int memcg_kmem_charge(struct page *page, gfp_t gfp, unsigned int order);
void memcg_kmem_uncharge(struct page *page, unsigned int order);
// The current task's cgroup's child cache of a root cache, with a
// reference on the cgroup, or the cache itself when there is none.
struct kmem_cache *memcg_kmem_child_cache(struct kmem_cache *cache);
// Drops the reference taken by memcg_kmem_child_cache.
void memcg_kmem_put_child(struct kmem_cache *cache);
__END_C

static inline bool memcg_kmem_enabled(void) { return static_key_false(&memcg_kmem_enabled_key); }
