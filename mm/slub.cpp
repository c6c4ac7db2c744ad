// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void slub_boot_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/slab.h>

// The slab allocator's entry points. Until it exists every allocation fails,
// which callers report as -ENOMEM.
extern "C" void *__kmalloc(size_t size, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

extern "C" void kfree(const void *ptr)
{
	TALVEK_PENDING();
}
