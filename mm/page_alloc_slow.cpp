// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "page_alloc_internal.h"

extern "C" {

// The slow path: waking kswapd, compaction, reclaim, the reserves and the
// OOM killer. Until it exists a request the first walk cannot serve fails.
struct page *alloc_slow_path(gfp_t gfp, unsigned int order, struct alloc_request *ctx)
{
	TALVEK_PENDING();
	return nullptr;
}

// Whether a request may use the emergency reserves. Until the slow path
// (which hands them out) exists, none may.
bool gfp_may_use_reserves(gfp_t gfp)
{
	TALVEK_PENDING();
	return false;
}

}
