// Placeholders for services this file's owner provides once it is built.
#include <zorva/mm.h>
#include <zorva/pending.h>
#include <zorva/start.h>
#include "internal.h"

extern "C" {

struct zone_pcp_set boot_pcp_set;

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

struct page *__alloc_pages_nodemask(gfp_t gfp, unsigned int order, int preferred_nid,
                                    nodemask_t *nodemask)
{
	TALVEK_PENDING();
	return nullptr;
}

void __free_pages(struct page *page, unsigned int order)
{
	TALVEK_PENDING();
}

void free_pages(unsigned long addr, unsigned int order)
{
	TALVEK_PENDING();
}

unsigned long __get_free_pages(gfp_t gfp, unsigned int order)
{
	TALVEK_PENDING();
	return 0;
}

unsigned long get_zeroed_page(gfp_t gfp)
{
	TALVEK_PENDING();
	return 0;
}

void pcp_drain_some(struct zone *zone, struct zone_pcp_set *pcp)
{
	TALVEK_PENDING();
}

void pcp_drain_all_cpus(struct zone *zone)
{
	TALVEK_PENDING();
}

int zone_pcp_batch(struct zone *zone)
{
	TALVEK_PENDING();
	return 0;
}

void pcp_set_high_and_batch(struct zone *zone, struct zone_pcp_set *set)
{
	TALVEK_PENDING();
}

}
