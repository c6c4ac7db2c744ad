// The huge zero page's shrinker count.
#include <zorva/atomic.h>
#include "internal.h"

extern "C" {

// References on the shared huge zero page: 0 before it exists, 1 while
// only the huge-page code holds it, one more per address space mapping it.
atomic_t huge_zero_refcount;

// Freeing the huge zero page gives back one 512 MiB huge page of 8192 base
// pages, possible only while no address space maps it.
unsigned long huge_zero_page_shrink_count(struct shrinker *shrinker,
                                          struct shrink_request *request)
{
	(void)shrinker;
	(void)request;
	return atomic_read(&huge_zero_refcount) == 1 ? 8192 : 0;
}

}
