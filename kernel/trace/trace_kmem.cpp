// Placeholders for services this file's owner provides once it is built:
// the page allocator's trace events.
#include <zorva/pending.h>
#include <zorva/gfp.h>
#include <zorva/trace_events.h>

extern "C" {

void trace_mm_page_free(struct page *page, unsigned int order)
{
	TALVEK_PENDING();
}

void trace_mm_page_free_batched(struct page *page, int cold)
{
	TALVEK_PENDING();
}

void trace_mm_page_alloc(struct page *page, unsigned int order, gfp_t gfp, int migratetype)
{
	TALVEK_PENDING();
}

void trace_mm_page_alloc_zone_locked(struct page *page, unsigned int order, int migratetype)
{
	TALVEK_PENDING();
}

void trace_mm_page_alloc_extfrag(struct page *page, int alloc_order, int fallback_order,
                                 int alloc_migratetype, int fallback_migratetype)
{
	TALVEK_PENDING();
}

void trace_mm_page_pcpu_drain(struct page *page, unsigned int order, int migratetype)
{
	TALVEK_PENDING();
}

void trace_page_ref_mod_and_test(struct page *page, int v, int ret)
{
	TALVEK_PENDING();
}

void trace_page_ref_set(struct page *page, int v)
{
	TALVEK_PENDING();
}

}
