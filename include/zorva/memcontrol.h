// The memory controller's kernel-memory accounting as the slab allocator
// uses it: the current cgroup's child cache of a root cache.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct kmem_cache;

__BEGIN_C
// The current task's cgroup's child cache of a root cache, with a
// reference on the cgroup, or the cache itself when there is none.
struct kmem_cache *memcg_kmem_child_cache(struct kmem_cache *cache);
// Drops the reference taken by memcg_kmem_child_cache.
void memcg_kmem_put_child(struct kmem_cache *cache);
__END_C
