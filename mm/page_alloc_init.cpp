// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

unsigned long boot_kernel_pages;
unsigned long boot_all_pages;

void zones_boot_setup(unsigned long *max_zone_pfn)
{
	TALVEK_PENDING();
}

void dma_reserve_set(unsigned long pages)
{
	TALVEK_PENDING();
}

void nr_node_ids_setup(void)
{
	TALVEK_PENDING();
}

void zones_mark_contiguous(void)
{
	TALVEK_PENDING();
}

}
