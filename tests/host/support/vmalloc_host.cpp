// vmalloc on the host, for code that falls back on it: the C library's
// allocator.
#include <cstdlib>
#include <cstring>
#include <zorva/gfp.h>
#include <zorva/vmalloc.h>

extern "C" void *vmalloc_node_flags_caller(unsigned long size, int, gfp_t gfp, const void *)
{
	void *p = malloc(size ? size : 1);
	if (p && (gfp & __GFP_ZERO))
		memset(p, 0, size);
	return p;
}

extern "C" void vfree(const void *addr) { free(const_cast<void *>(addr)); }
