// Reference counts: a 32-bit atomic count where 0 means the object is dead.
// (Interim: plain atomic counts with the memory ordering of the final
// version; saturation and its warnings come with the reference-count code.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

typedef struct refcount_struct {
	atomic_t refs;
} refcount_t;

#define REFCOUNT_INIT(n) {{(n)}}

static inline void refcount_set(refcount_t *r, int n)
{
	__atomic_store_n(&r->refs.counter, n, __ATOMIC_RELAXED);
}

static inline unsigned int refcount_read(const refcount_t *r)
{
	return (unsigned int)__atomic_load_n(&r->refs.counter, __ATOMIC_RELAXED);
}

static inline void refcount_inc(refcount_t *r)
{
	__atomic_fetch_add(&r->refs.counter, 1, __ATOMIC_RELAXED);
}

// Takes a reference unless the count already reached zero.
static inline bool refcount_inc_not_zero(refcount_t *r)
{
	int old = __atomic_load_n(&r->refs.counter, __ATOMIC_RELAXED);
	do {
		if (!old)
			return false;
	} while (!__atomic_compare_exchange_n(&r->refs.counter, &old, old + 1, true,
	                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED));
	return true;
}

// Drops a reference; true when it was the last. The release ordering and the
// acquire fence on the last drop let the freeing path see every store made
// before the other references went.
static inline bool refcount_dec_and_test(refcount_t *r)
{
	if (__atomic_fetch_sub(&r->refs.counter, 1, __ATOMIC_RELEASE) == 1) {
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		return true;
	}
	return false;
}
