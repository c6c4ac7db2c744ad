// The trace events of the kernel's allocators: the "kmem" events of the
// slab allocator and the "percpu" events of the per-CPU allocator. The
// tracing code records them; the allocators only call them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// "kmalloc", "kmem_cache_alloc": call_site=%lx ptr=%p bytes_req=%zu
// bytes_alloc=%zu gfp_flags=%s; the "_node" forms add node=%d.
void trace_kmalloc(unsigned long call_site, const void *ptr, size_t bytes_req, size_t bytes_alloc,
                   gfp_t gfp_flags);
void trace_kmem_cache_alloc(unsigned long call_site, const void *ptr, size_t bytes_req,
                            size_t bytes_alloc, gfp_t gfp_flags);
void trace_kmalloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                        size_t bytes_alloc, gfp_t gfp_flags, int node);
void trace_kmem_cache_alloc_node(unsigned long call_site, const void *ptr, size_t bytes_req,
                                 size_t bytes_alloc, gfp_t gfp_flags, int node);
// "kfree", "kmem_cache_free": call_site=%lx ptr=%p.
void trace_kfree(unsigned long call_site, const void *ptr);
void trace_kmem_cache_free(unsigned long call_site, const void *ptr);

void trace_percpu_alloc_percpu(bool reserved, bool is_atomic, size_t size, size_t align,
                               void *base_addr, int off, void *ptr);
void trace_percpu_free_percpu(void *base_addr, int off, void *ptr);
void trace_percpu_alloc_percpu_fail(bool reserved, bool is_atomic, size_t size, size_t align);
void trace_percpu_create_chunk(void *base_addr);
void trace_percpu_destroy_chunk(void *base_addr);
__END_C
