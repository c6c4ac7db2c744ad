// Placeholders for services this file's owner provides once it is built:
// the page allocator's, the slab allocator's and the per-CPU allocator's
// trace events. Until the trace buffer exists an event records nothing.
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

void trace_page_ref_mod(struct page *page, int v)
{
	TALVEK_PENDING();
}

void trace_page_ref_mod_and_return(struct page *page, int v, int ret)
{
	TALVEK_PENDING();
}

void trace_page_ref_mod_unless(struct page *page, int v, int u)
{
	TALVEK_PENDING();
}

void trace_page_ref_freeze(struct page *page, int v, int ret)
{
	TALVEK_PENDING();
}

void trace_page_ref_unfreeze(struct page *page, int v)
{
	TALVEK_PENDING();
}

// The slab allocator's events, off until tracing turns them on.
struct static_key __tracepoint_kmalloc = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_kmem_cache_alloc = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_kmalloc_node = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_kmem_cache_alloc_node = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_kfree = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_kmem_cache_free = STATIC_KEY_INIT_FALSE;

void __trace_kmalloc(unsigned long call_site, const void *ptr, size_t bytes_req, size_t bytes_alloc,
                   gfp_t gfp_flags)
{
	TALVEK_PENDING();
}

void __trace_kmem_cache_alloc(unsigned long call_site, const void *ptr, size_t bytes_req,
                            size_t bytes_alloc, gfp_t gfp_flags)
{
	TALVEK_PENDING();
}

void __trace_kmalloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                        size_t bytes_alloc, gfp_t gfp_flags, int node)
{
	TALVEK_PENDING();
}

void __trace_kmem_cache_alloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                                 size_t bytes_alloc, gfp_t gfp_flags, int node)
{
	TALVEK_PENDING();
}

void __trace_kfree(unsigned long call_site, const void *ptr)
{
	TALVEK_PENDING();
}

void __trace_kmem_cache_free(unsigned long call_site, const void *ptr)
{
	TALVEK_PENDING();
}

void trace_percpu_alloc_percpu(bool reserved, bool is_atomic, size_t size, size_t align,
                               void *base_addr, int off, void *ptr)
{
	TALVEK_PENDING();
}

void trace_percpu_free_percpu(void *base_addr, int off, void *ptr)
{
	TALVEK_PENDING();
}

void trace_percpu_alloc_percpu_fail(bool reserved, bool is_atomic, size_t size, size_t align)
{
	TALVEK_PENDING();
}

void trace_percpu_create_chunk(void *base_addr)
{
	TALVEK_PENDING();
}

void trace_percpu_destroy_chunk(void *base_addr)
{
	TALVEK_PENDING();
}

}
