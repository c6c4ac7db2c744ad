// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/bootmem.h>
#include "internal.h"

extern "C" {

void bootmem_free_late(phys_addr_t addr, phys_addr_t size)
{
	TALVEK_PENDING();
}

unsigned long bootmem_release_all(void)
{
	TALVEK_PENDING();
	return 0;
}

void mem_boot_report(const char *extra)
{
	TALVEK_PENDING();
}

unsigned long free_reserved_area(void *start, void *end, int poison, const char *name)
{
	TALVEK_PENDING();
	return 0;
}

}
