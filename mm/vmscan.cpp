// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

unsigned long reclaim_clean_page_list(struct zone *zone, struct list_head *list)
{
	TALVEK_PENDING();
	return 0;
}

}
