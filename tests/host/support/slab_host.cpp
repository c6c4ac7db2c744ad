// Kernel allocation on the host: the C library's allocator, with __GFP_ZERO
// honoured, live blocks counted and failures injectable (host_support.h).
#include <cstdlib>
#include <cstring>
#include "host_support.h"
#include <zorva/slab.h>

static long g_kmalloc_live;
static long g_kmalloc_fail_after = -1;

bool host_countdown_expired(long &countdown)
{
	if (countdown < 0)
		return false;
	if (countdown == 0)
		return true;
	countdown--;
	return false;
}

void host_fail_kmalloc_after(long n) { g_kmalloc_fail_after = n; }

long host_kmalloc_live() { return g_kmalloc_live; }

bool host_kmalloc_fail_now() { return host_countdown_expired(g_kmalloc_fail_after); }
void host_kmalloc_count(long n) { g_kmalloc_live += n; }

extern "C" void *__kmalloc(size_t size, gfp_t flags)
{
	if (host_countdown_expired(g_kmalloc_fail_after))
		return nullptr;
	void *p = malloc(size ? size : 1);
	if (p && (flags & __GFP_ZERO))
		memset(p, 0, size);
	if (p)
		g_kmalloc_live++;
	return p;
}

extern "C" void kfree(const void *ptr)
{
	if (ptr)
		g_kmalloc_live--;
	free(const_cast<void *>(ptr));
}
