// Page blocks on the host for code that takes pages by record: a record is
// named by its page-aligned host address, as with the other page stand-ins.
#include <cstdlib>
#include <cstring>
#include <zorva/gfp.h>
#include <zorva/config.h>

extern "C" struct page *alloc_pages_current(gfp_t gfp, unsigned int order)
{
	size_t size = (size_t)1 << (CONFIG_PAGE_SHIFT + order);
	void *p = aligned_alloc(size, size);
	if (p && (gfp & __GFP_ZERO))
		memset(p, 0, size);
	return (struct page *)p;
}

extern "C" void __free_pages(struct page *page, unsigned int order) { free(page); }
