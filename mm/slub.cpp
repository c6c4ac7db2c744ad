// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void slub_boot_setup(void)
{
	TALVEK_PENDING();
}

void *kmalloc_for_caller(size_t size, gfp_t flags, void *caller)
{
	TALVEK_PENDING();
	return nullptr;
}

}
