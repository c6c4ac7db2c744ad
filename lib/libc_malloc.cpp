// malloc, calloc and free for the Debian libraries the kernel links, from
// the kernel's own allocators (kvmalloc: slab for small blocks, vmalloc
// for large ones, such as liblzma's dictionaries and libbz2's block
// arrays). A library asks for memory in the middle of a call that runs as
// kernel-mode FP/SIMD use; the allocation then steps out of that bracket
// (fplib_step_out) so that it may sleep.
#include <stdlib.h>
#include <zorva/fplib.h>
#include <zorva/mm.h>
#include <zorva/gfp.h>
#include <zorva/string.h>
#include <zorva/nodemask.h>
#include <zorva/panic.h>

extern "C" {

void *malloc(size_t size)
{
	fplib_step_out outside;
	return kvmalloc_node(size ? size : 1, GFP_KERNEL, NUMA_NO_NODE);
}

void *calloc(size_t count, size_t size)
{
	size_t bytes;
	if (__builtin_mul_overflow(count, size, &bytes))
		return nullptr;
	void *p = malloc(bytes);
	if (p)
		memset(p, 0, bytes);
	return p;
}

void free(void *ptr)
{
	if (!ptr)
		return;
	fplib_step_out outside;
	kvfree(ptr);
}

void exit(int status)
{
	panic("a linked library called exit(%d)", status);
}

}
