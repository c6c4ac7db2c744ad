// Trace events that other subsystems emit: the page allocator's events, the
// page reference events, the isolation test's event, the console's and the
// slab and per-CPU allocators' events.
// Each call records one event when its event is enabled.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/jump_label.h>

struct page;

__BEGIN_C
// The page allocator.
void trace_mm_page_free(struct page *page, unsigned int order);
void trace_mm_page_free_batched(struct page *page, int cold);
void trace_mm_page_alloc(struct page *page, unsigned int order, gfp_t gfp, int migratetype);
void trace_mm_page_alloc_zone_locked(struct page *page, unsigned int order, int migratetype);
void trace_mm_page_alloc_extfrag(struct page *page, int alloc_order, int fallback_order,
                                 int alloc_migratetype, int fallback_migratetype);
void trace_mm_page_pcpu_drain(struct page *page, unsigned int order, int migratetype);
// The "page_ref" events of page reference counts (emitted by the hooks of
// <zorva/page_ref.h>).
void trace_page_ref_set(struct page *page, int v);
void trace_page_ref_mod(struct page *page, int v);
void trace_page_ref_mod_and_test(struct page *page, int v, int ret);
void trace_page_ref_mod_and_return(struct page *page, int v, int ret);
void trace_page_ref_mod_unless(struct page *page, int v, int u);
void trace_page_ref_freeze(struct page *page, int v, int ret);
void trace_page_ref_unfreeze(struct page *page, int v);
// The isolation test of a page range (ret "success" when fin reached end).
void trace_test_pages_isolated(unsigned long start_pfn, unsigned long end_pfn, unsigned long fin_pfn);
// "console": one line handed to the consoles.
void trace_console(const char *text, size_t len);
// The per-CPU allocator ("percpu").
void trace_percpu_alloc_percpu(bool reserved, bool is_atomic, size_t size, size_t align,
                               void *base_addr, int off, void *ptr);
void trace_percpu_free_percpu(void *base_addr, int off, void *ptr);
void trace_percpu_alloc_percpu_fail(bool reserved, bool is_atomic, size_t size, size_t align);
void trace_percpu_create_chunk(void *base_addr);
void trace_percpu_destroy_chunk(void *base_addr);
__END_C

// The workqueue's events: an item queued (requested and chosen CPU), made
// active, and its function started and finished (the end records only the
// address: the item may be gone).
struct work_item;
struct workqueue;
__BEGIN_C
void trace_workqueue_queue_work(struct work_item *work, struct workqueue *wq, unsigned int req_cpu,
                                unsigned int cpu);
void trace_workqueue_activate_work(struct work_item *work);
void trace_workqueue_execute_start(struct work_item *work, void (*func)(struct work_item *work));
void trace_workqueue_execute_end(struct work_item *work);
__END_C

__BEGIN_C
void trace_events_early_setup(void);
__END_C

// The slab allocator's events ("kmem") sit on its fastest paths: each call
// site tests the event's switch and calls the recorder only while the event
// is enabled. "kmalloc" and "kmem_cache_alloc" record call_site=%lx ptr=%p
// bytes_req=%zu bytes_alloc=%zu gfp_flags=%s, the "_node" forms add
// node=%d; "kfree" and "kmem_cache_free" record call_site=%lx ptr=%p.
__BEGIN_C
extern struct static_key __tracepoint_kmalloc;
extern struct static_key __tracepoint_kmem_cache_alloc;
extern struct static_key __tracepoint_kmalloc_node;
extern struct static_key __tracepoint_kmem_cache_alloc_node;
extern struct static_key __tracepoint_kfree;
extern struct static_key __tracepoint_kmem_cache_free;
void __trace_kmalloc(unsigned long call_site, const void *ptr, size_t bytes_req, size_t bytes_alloc,
                     gfp_t gfp_flags);
void __trace_kmem_cache_alloc(unsigned long call_site, const void *ptr, size_t bytes_req,
                              size_t bytes_alloc, gfp_t gfp_flags);
void __trace_kmalloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                          size_t bytes_alloc, gfp_t gfp_flags, int node);
void __trace_kmem_cache_alloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                                   size_t bytes_alloc, gfp_t gfp_flags, int node);
void __trace_kfree(unsigned long call_site, const void *ptr);
void __trace_kmem_cache_free(unsigned long call_site, const void *ptr);
__END_C

static inline void trace_kmalloc(unsigned long call_site, const void *ptr, size_t bytes_req,
                                 size_t bytes_alloc, gfp_t gfp_flags)
{
	if (static_key_false(&__tracepoint_kmalloc))
		__trace_kmalloc(call_site, ptr, bytes_req, bytes_alloc, gfp_flags);
}
static inline void trace_kmem_cache_alloc(unsigned long call_site, const void *ptr, size_t bytes_req,
                                          size_t bytes_alloc, gfp_t gfp_flags)
{
	if (static_key_false(&__tracepoint_kmem_cache_alloc))
		__trace_kmem_cache_alloc(call_site, ptr, bytes_req, bytes_alloc, gfp_flags);
}
static inline void trace_kmalloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                                      size_t bytes_alloc, gfp_t gfp_flags, int node)
{
	if (static_key_false(&__tracepoint_kmalloc_node))
		__trace_kmalloc_node(call_site, ptr, bytes_req, bytes_alloc, gfp_flags, node);
}
static inline void trace_kmem_cache_alloc_node(unsigned long call_site, const void *ptr,
                                               size_t bytes_req, size_t bytes_alloc, gfp_t gfp_flags,
                                               int node)
{
	if (static_key_false(&__tracepoint_kmem_cache_alloc_node))
		__trace_kmem_cache_alloc_node(call_site, ptr, bytes_req, bytes_alloc, gfp_flags, node);
}
static inline void trace_kfree(unsigned long call_site, const void *ptr)
{
	if (static_key_false(&__tracepoint_kfree))
		__trace_kfree(call_site, ptr);
}
static inline void trace_kmem_cache_free(unsigned long call_site, const void *ptr)
{
	if (static_key_false(&__tracepoint_kmem_cache_free))
		__trace_kmem_cache_free(call_site, ptr);
}
