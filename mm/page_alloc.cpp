// Placeholders for services this file's owner provides once it is built.
#include <zorva/mm.h>
#include <zorva/pending.h>
#include <zorva/start.h>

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



}
