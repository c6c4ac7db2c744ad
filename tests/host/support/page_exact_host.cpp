// Exact-size page allocations on the host: whole pages from the host
// allocator, zeroed as the flag asks.
#include <cstdlib>
#include <cstring>
#include <zorva/config.h>
#include <zorva/gfp.h>

static constexpr size_t page_size = 1UL << CONFIG_PAGE_SHIFT;

extern "C" void *alloc_pages_exact(size_t size, gfp_t gfp)
{
	size_t bytes = (size + page_size - 1) & ~(page_size - 1);
	void *p = aligned_alloc(page_size, bytes);
	if (p && (gfp & __GFP_ZERO))
		memset(p, 0, bytes);
	return p;
}

extern "C" void free_pages_exact(void *addr, size_t size) { free(addr); }
