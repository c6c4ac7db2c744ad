// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

void sections_mark_present(int nid, unsigned long start_pfn, unsigned long end_pfn)
{
	TALVEK_PENDING();
}

void sparse_maps_setup(void)
{
	TALVEK_PENDING();
}

}
