// The allocation-failure report of the page allocator's slow path, used by
// every allocator that gives up on a request.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/ratelimit.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/mm.h>
#include <zorva/cpuset.h>
#include "page_alloc_internal.h"

namespace {

DEFINE_RATELIMIT_STATE(nopage_rs, 5 * CONFIG_HZ, 10);
DEFINE_RATELIMIT_STATE(show_mem_rs, CONFIG_HZ, 1);

} // namespace

extern "C" void warn_alloc(gfp_t gfp, nodemask_t *nodemask, const char *fmt, ...)
{
	if ((gfp & __GFP_NOWARN) || !___ratelimit(&nopage_rs, "warn_alloc"))
		return;

	va_list args;
	va_start(args, fmt);
	struct va_format vaf = {fmt, &args};
	pr_warn("%s: %pV, mode:%#x(%pGg), nodemask=", current->comm, &vaf, gfp, &gfp);
	va_end(args);
	if (nodemask)
		pr_cont("%*pbl\n", MAX_NUMNODES, nodemask->bits);
	else
		pr_cont("(null)\n");

	cpuset_mems_report();
	dump_stack();

	if (!___ratelimit(&show_mem_rs, "warn_alloc_show_mem"))
		return;
	// A task that may dip into the reserves sees every node's state, as
	// does a caller in interrupt context or one that cannot reclaim.
	unsigned int filter = SHOW_MEM_FILTER_NODES;
	if (!(gfp & __GFP_NOMEMALLOC) && (current->flags & PF_MEMALLOC))
		filter &= ~SHOW_MEM_FILTER_NODES;
	if (in_interrupt() || !(gfp & __GFP_DIRECT_RECLAIM))
		filter &= ~SHOW_MEM_FILTER_NODES;
	show_memory_summary(filter, nodemask);
}

// ---- Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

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
