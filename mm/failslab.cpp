// Slab fault injection ("failslab"): which slab allocations the generic
// fault-injection decision may fail. Requests that must not fail (the
// cache of cache records, __GFP_NOFAIL) never do; by default neither do
// requests that may reclaim, and with the cache filter only caches marked
// "failslab" are chosen.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/fault-inject.h>
#include "slab.h"

extern "C" {

// The attribute record itself belongs to the fault-injection code, which
// fills it in from "failslab=" and its debugfs files.
struct failslab_control failslab = {
	.attr = nullptr,
	.ignore_gfp_reclaim = true,
	.cache_filter = false,
};

bool slab_fault_check(struct kmem_cache *s, gfp_t gfp)
{
	if (s == boot_kmem_cache)
		return false;
	if (gfp & __GFP_NOFAIL)
		return false;
	if (failslab.ignore_gfp_reclaim && (gfp & __GFP_RECLAIM))
		return false;
	if (failslab.cache_filter && !(s->flags & SLAB_FAILSLAB))
		return false;
	return should_fail(failslab.attr, s->object_size);
}

}

namespace {

int __init failslab_setup(char *str) { return setup_fault_attr(failslab.attr, str); }
__setup("failslab=", failslab_setup);

} // namespace
