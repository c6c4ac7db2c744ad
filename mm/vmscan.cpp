// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/gfp.h>
#include "internal.h"

struct pglist_data;

extern "C" {

// Node reclaim: off (the default) until reclaim exists.
int node_reclaim_mode;

// Reports that it did not scan.
int node_reclaim(struct pglist_data *pgdat, gfp_t gfp, unsigned int order)
{
	TALVEK_PENDING();
	return -2;
}

unsigned long reclaim_clean_page_list(struct zone *zone, struct list_head *list)
{
	TALVEK_PENDING();
	return 0;
}

}
