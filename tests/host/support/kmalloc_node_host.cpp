// Node-preferring allocation on the host: any node will do, aligned to the
// cache line as the slab caches align such sizes; failure can be forced
// (host_kmalloc_node_fail, or the kmalloc countdown); blocks are counted
// with kmalloc's.
#include <cstdlib>
#include <cstring>
#include "host_shims.h"
#include "host_support.h"
#include <zorva/cache.h>
#include <zorva/slab.h>

static bool g_fail;

void host_kmalloc_node_fail(bool fail) { g_fail = fail; }

extern "C" void *__kmalloc_node(size_t size, gfp_t flags, int)
{
	if (g_fail || host_kmalloc_fail_now())
		return nullptr;
	size_t rounded = (size + SMP_CACHE_BYTES - 1) / SMP_CACHE_BYTES * SMP_CACHE_BYTES;
	void *p = aligned_alloc(SMP_CACHE_BYTES, rounded ? rounded : SMP_CACHE_BYTES);
	if (p && (flags & __GFP_ZERO))
		memset(p, 0, size);
	if (p)
		host_kmalloc_count(1);
	return p;
}
