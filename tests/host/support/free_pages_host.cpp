// Whole pages on the host for code that takes page-sized blocks from the
// page allocator by address: aligned blocks of the C library, counted so
// that tests can see leaks, and made to fail on demand.
#include <cstdlib>
#include <cstring>
#include "host_support.h"
#include <zorva/gfp.h>
#include <zorva/config.h>

static long g_pages_live;
static long g_pages_fail_after = -1;

void host_fail_pages_after(long n) { g_pages_fail_after = n; }
long host_pages_live() { return g_pages_live; }

extern "C" unsigned long __get_free_pages(gfp_t gfp, unsigned int order)
{
	if (host_countdown_expired(g_pages_fail_after))
		return 0;
	size_t size = (size_t)1 << (CONFIG_PAGE_SHIFT + order);
	void *p = aligned_alloc(size, size);
	if (p && (gfp & __GFP_ZERO))
		memset(p, 0, size);
	if (p)
		g_pages_live++;
	return (unsigned long)p;
}

extern "C" void free_pages(unsigned long addr, unsigned int order)
{
	if (addr)
		g_pages_live--;
	free((void *)addr);
}
