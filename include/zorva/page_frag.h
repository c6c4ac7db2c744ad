// Page fragments: small pieces carved from whole pages (network buffers).
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct page;

// A fragment cache, owned and serialised by its user (usually one per CPU,
// used with interrupts or preemption off).
struct frag_cache {
	void *va;           // the current page, or null
	u32 offset;         // bytes still free below; fragments are carved downwards
	u32 bias;           // references the cache still holds on the page
	bool from_reserves; // the page came from the memory reserves
};

__BEGIN_C
// fragsz bytes (at most one page) from the cache, or null.
void *page_frag_alloc(struct frag_cache *cache, unsigned int fragsz, gfp_t gfp);
// Drops the reference of one fragment; the page is freed with the last.
void page_frag_free(void *addr);
// Drops count references of a cache's page at once.
void __page_frag_cache_drain(struct page *page, unsigned int count);
__END_C
