// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/kmemleak.h>

extern "C" {

void kmemleak_boot_setup(void)
{
	TALVEK_PENDING();
}

void kmemleak_alloc(const void *ptr, size_t size, int min_count, gfp_t gfp)
{
	TALVEK_PENDING();
}

void kmemleak_free_part_phys(phys_addr_t phys, size_t size)
{
	TALVEK_PENDING();
}

void kmemleak_alloc_percpu(const void *ptr, size_t size, gfp_t gfp)
{
	TALVEK_PENDING();
}

void kmemleak_free(const void *ptr)
{
	TALVEK_PENDING();
}

void kmemleak_free_percpu(const void *ptr)
{
	TALVEK_PENDING();
}

}
