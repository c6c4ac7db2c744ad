// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/mm.h>

extern "C" {

void page_alloc_build_zonelists(void)
{
	TALVEK_PENDING();
}

void page_alloc_hotplug_setup(void)
{
	TALVEK_PENDING();
}

void page_alloc_pageset_setup(void)
{
	TALVEK_PENDING();
}

phys_addr_t page_to_phys(const struct page *page)
{
	TALVEK_PENDING();
	return 0;
}

}
