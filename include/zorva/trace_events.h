// Trace events that other subsystems emit: the page allocator's events, the
// page reference events, the isolation test's event, the console's and the
// slab and per-CPU allocators' events.
// Each call records one event when its event is enabled.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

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
// Page reference counts: a count set, and a count changed and tested.
void trace_page_ref_set(struct page *page, int v);
void trace_page_ref_mod_and_test(struct page *page, int v, int ret);
// The isolation test of a page range (ret "success" when fin reached end).
void trace_test_pages_isolated(unsigned long start_pfn, unsigned long end_pfn, unsigned long fin_pfn);
// "console": one line handed to the consoles.
void trace_console(const char *text, size_t len);
// The slab allocator ("kmem"): "kmalloc" and "kmem_cache_alloc" with
// call_site=%lx ptr=%p bytes_req=%zu bytes_alloc=%zu gfp_flags=%s, the
// "_node" forms adding node=%d; "kfree" and "kmem_cache_free" with
// call_site=%lx ptr=%p.
void trace_kmalloc(unsigned long call_site, const void *ptr, size_t bytes_req, size_t bytes_alloc,
                   gfp_t gfp_flags);
void trace_kmem_cache_alloc(unsigned long call_site, const void *ptr, size_t bytes_req,
                            size_t bytes_alloc, gfp_t gfp_flags);
void trace_kmalloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                        size_t bytes_alloc, gfp_t gfp_flags, int node);
void trace_kmem_cache_alloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                                 size_t bytes_alloc, gfp_t gfp_flags, int node);
void trace_kfree(unsigned long call_site, const void *ptr);
void trace_kmem_cache_free(unsigned long call_site, const void *ptr);
// The per-CPU allocator ("percpu").
void trace_percpu_alloc_percpu(bool reserved, bool is_atomic, size_t size, size_t align,
                               void *base_addr, int off, void *ptr);
void trace_percpu_free_percpu(void *base_addr, int off, void *ptr);
void trace_percpu_alloc_percpu_fail(bool reserved, bool is_atomic, size_t size, size_t align);
void trace_percpu_create_chunk(void *base_addr);
void trace_percpu_destroy_chunk(void *base_addr);
__END_C

__BEGIN_C
void trace_events_early_setup(void);
__END_C
