// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/percpu.h>

extern "C" {

// Until the per-CPU allocator exists every allocation fails, which callers
// report as -ENOMEM.
void *__alloc_percpu(size_t size, size_t align)
{
	TALVEK_PENDING();
	return nullptr;
}

void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
	TALVEK_PENDING();
	return nullptr;
}

void free_percpu(void __percpu *ptr)
{
	TALVEK_PENDING();
}

}
