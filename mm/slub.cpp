// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/slab.h>

extern "C" {

void slub_boot_setup(void)
{
	TALVEK_PENDING();
}

// Until the allocator exists every allocation fails, which callers report
// as -ENOMEM.
void *__kmalloc(size_t size, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

void kfree(const void *p)
{
	TALVEK_PENDING();
}

void *__kmalloc_node(size_t size, gfp_t flags, int node)
{
	TALVEK_PENDING();
	return nullptr;
}

}
