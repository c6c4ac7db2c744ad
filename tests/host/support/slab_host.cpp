// Kernel allocation on the host: the C library's allocator, with __GFP_ZERO
// honoured.
#include <cstdlib>
#include <cstring>
#include <zorva/slab.h>

extern "C" void *__kmalloc(size_t size, gfp_t flags)
{
	void *p = malloc(size ? size : 1);
	if (p && (flags & __GFP_ZERO))
		memset(p, 0, size);
	return p;
}

extern "C" void kfree(const void *ptr) { free(const_cast<void *>(ptr)); }
