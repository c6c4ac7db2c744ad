// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include "internal.h"

extern "C" {

// Until page blocks can be isolated no range is ever isolated.
int page_range_isolate(unsigned long start, unsigned long end, int migratetype, bool skip_hwpoisoned)
{
	TALVEK_PENDING();
	return -EBUSY;
}

int page_range_unisolate(unsigned long start, unsigned long end, int migratetype)
{
	TALVEK_PENDING();
	return 0;
}

int page_range_test_isolated(unsigned long start, unsigned long end, bool skip_hwpoisoned)
{
	TALVEK_PENDING();
	return -EBUSY;
}

struct page *isolate_target_alloc(struct page *page, unsigned long private_word, int **result)
{
	TALVEK_PENDING();
	return nullptr;
}

}
