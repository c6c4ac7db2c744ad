// The page-fragment cache: small pieces carved downwards from one page. The
// cache takes 65536 references on a fresh page at once and hands them out
// one per fragment through `bias`, so that a fragment costs no atomic
// operation; fragments drop their reference when freed.
#include <zorva/page_frag.h>
#include <zorva/mm.h>
#include <zorva/topology.h>
#include "internal.h"

namespace {

constexpr u32 kFragBias = PAGE_SIZE; // one reference per possible byte

struct page *frag_cache_refill(struct frag_cache *cache, gfp_t gfp)
{
	struct page *page = __alloc_pages_nodemask(gfp, 0, numa_node_id(), nullptr);
	cache->va = page ? page_address(page) : nullptr;
	return page;
}

} // namespace

extern "C" {

void *page_frag_alloc(struct frag_cache *cache, unsigned int fragsz, gfp_t gfp)
{
	struct page *page;
	long offset;

	if (!cache->va) {
	refill:
		page = frag_cache_refill(cache, gfp);
		if (!page)
			return nullptr;
		page_ref_add(page, (int)kFragBias - 1);
		// A page of the reserves is marked with an all-ones index.
		cache->from_reserves = page->index == ~0UL;
		cache->bias = kFragBias;
		cache->offset = kFragBias;
	}

	offset = (long)cache->offset - (long)fragsz;
	if (offset < 0) {
		page = virt_to_page(cache->va);
		// Fragments still in use keep the page: start a new one.
		if (!page_ref_sub_and_test(page, (int)cache->bias))
			goto refill;
		// All fragments came back: the page is ours alone again.
		set_page_count(page, (int)kFragBias);
		cache->bias = kFragBias;
		offset = (long)kFragBias - (long)fragsz;
	}

	cache->bias--;
	cache->offset = (u32)offset;
	return (char *)cache->va + offset;
}

void __page_frag_cache_drain(struct page *page, unsigned int count)
{
	if (!page_ref_sub_and_test(page, (int)count))
		return;
	unsigned int order = compound_order(page);
	if (order)
		pages_free_block(page, order);
	else
		pcp_free_page(page, false);
}

}
