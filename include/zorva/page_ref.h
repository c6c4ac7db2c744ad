// Reference-count changes of pages that are reported to the "page_ref" trace
// events.
#pragma once

#include <zorva/mmzone.h>

__BEGIN_C
// The hook of the "page_ref_set" event: the count of page was set to v.
void __page_ref_set(struct page *page, int v);
__END_C

// Sets the reference count and reports it to the trace event.
static inline void set_page_count_traced(struct page *page, int v)
{
	set_page_count(page, v);
	__page_ref_set(page, v);
}

static inline void init_page_count(struct page *page) { set_page_count_traced(page, 1); }
