// Page reference counts. Every operation tests whether its trace event is
// enabled and only then calls an out-of-line hook that emits it, so that the
// counting itself pays one branch while tracing is off.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/jump_label.h>
#include <zorva/mm_types.h>

__BEGIN_C
// The events of the "page_ref" trace system.
extern struct static_key __tracepoint_page_ref_set;
extern struct static_key __tracepoint_page_ref_mod;
extern struct static_key __tracepoint_page_ref_mod_and_test;
extern struct static_key __tracepoint_page_ref_mod_and_return;
extern struct static_key __tracepoint_page_ref_mod_unless;
extern struct static_key __tracepoint_page_ref_freeze;
extern struct static_key __tracepoint_page_ref_unfreeze;
// The hooks: v is the signed change (or the value set), ret the result.
void __page_ref_set(struct page *page, int v);
void __page_ref_mod(struct page *page, int v);
void __page_ref_mod_and_test(struct page *page, int v, int ret);
void __page_ref_mod_and_return(struct page *page, int v, int ret);
void __page_ref_mod_unless(struct page *page, int v, int u);
void __page_ref_freeze(struct page *page, int v, int ret);
void __page_ref_unfreeze(struct page *page, int v);
__END_C

#define page_ref_tracepoint_active(event) static_key_false(&__tracepoint_##event)

static inline int page_ref_count(const struct page *page) { return atomic_read(&page->_refcount); }

static inline void set_page_count(struct page *page, int v)
{
	atomic_set(&page->_refcount, v);
	if (page_ref_tracepoint_active(page_ref_set))
		__page_ref_set(page, v);
}

static inline void init_page_count(struct page *page) { set_page_count(page, 1); }

static inline void page_ref_add(struct page *page, int nr)
{
	atomic_add(nr, &page->_refcount);
	if (page_ref_tracepoint_active(page_ref_mod))
		__page_ref_mod(page, nr);
}

static inline void page_ref_sub(struct page *page, int nr)
{
	atomic_sub(nr, &page->_refcount);
	if (page_ref_tracepoint_active(page_ref_mod))
		__page_ref_mod(page, -nr);
}

static inline void page_ref_inc(struct page *page) { page_ref_add(page, 1); }
static inline void page_ref_dec(struct page *page) { page_ref_sub(page, 1); }

static inline bool page_ref_sub_and_test(struct page *page, int nr)
{
	int ret = atomic_sub_and_test(nr, &page->_refcount);
	if (page_ref_tracepoint_active(page_ref_mod_and_test))
		__page_ref_mod_and_test(page, -nr, ret);
	return ret;
}

static inline bool page_ref_dec_and_test(struct page *page) { return page_ref_sub_and_test(page, 1); }

static inline int page_ref_inc_return(struct page *page)
{
	int ret = atomic_add_return(1, &page->_refcount);
	if (page_ref_tracepoint_active(page_ref_mod_and_return))
		__page_ref_mod_and_return(page, 1, ret);
	return ret;
}

static inline int page_ref_dec_return(struct page *page)
{
	int ret = atomic_sub_return(1, &page->_refcount);
	if (page_ref_tracepoint_active(page_ref_mod_and_return))
		__page_ref_mod_and_return(page, -1, ret);
	return ret;
}

// Adds nr unless the count is u; whether it did.
static inline bool page_ref_add_unless(struct page *page, int nr, int u)
{
	int old = atomic_read(&page->_refcount);
	bool ret = false;
	while (old != u) {
		int seen = atomic_cmpxchg(&page->_refcount, old, old + nr);
		if (seen == old) {
			ret = true;
			break;
		}
		old = seen;
	}
	if (page_ref_tracepoint_active(page_ref_mod_unless))
		__page_ref_mod_unless(page, nr, ret);
	return ret;
}

// A speculative reference: none on a page whose count is 0.
static inline bool get_page_unless_zero(struct page *page) { return page_ref_add_unless(page, 1, 0); }

static inline bool put_page_testzero(struct page *page) { return page_ref_dec_and_test(page); }

// Sets the count to 0 when it is exactly count; whether it did.
static inline int page_ref_freeze(struct page *page, int count)
{
	int ret = atomic_cmpxchg(&page->_refcount, count, 0) == count;
	if (page_ref_tracepoint_active(page_ref_freeze))
		__page_ref_freeze(page, count, ret);
	return ret;
}

static inline void page_ref_unfreeze(struct page *page, int count)
{
	atomic_set(&page->_refcount, count);
	if (page_ref_tracepoint_active(page_ref_unfreeze))
		__page_ref_unfreeze(page, count);
}
