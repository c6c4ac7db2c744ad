// Saturating reference counts. A count of 0 means the object is dead; a
// count that would wrap is pinned at REFCOUNT_SATURATED instead, with a
// warning, and stays there: every later operation sees a negative value and
// saturates it again. The object then leaks rather than being freed while
// still in use. Increments are relaxed; decrements are release-ordered, and
// the one that reaches 0 adds an acquire barrier so that the freeing path
// sees every store made before the other references were dropped.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock_types.h>

struct mutex;
struct spinlock;

typedef struct refcount_struct {
	atomic_t refs;
} refcount_t;

#define REFCOUNT_INIT(n) {{(n)}}
// Half of the most negative value: far from both 0 and the wrap.
#define REFCOUNT_SATURATED ((int)0xc0000000)

// What went wrong, in the order of the warning table.
enum refcount_saturation_type {
	REFCOUNT_ADD_NOT_ZERO_OVF, // an add-unless-zero overflowed
	REFCOUNT_ADD_OVF,          // an add overflowed
	REFCOUNT_ADD_UAF,          // an add found the count at 0
	REFCOUNT_SUB_UAF,          // a subtraction went below 0
	REFCOUNT_DEC_LEAK,         // a plain decrement reached 0
};

__BEGIN_C
// Pins the count at REFCOUNT_SATURATED and reports the event (once per kind).
void refcount_warn_saturate(refcount_t *r, enum refcount_saturation_type t);
bool refcount_dec_not_one(refcount_t *r);
bool refcount_dec_and_lock(refcount_t *r, struct spinlock *lock) __cond_acquires(true, lock);
bool refcount_dec_and_mutex_lock(refcount_t *r, struct mutex *lock);
bool refcount_dec_and_lock_irqsave(refcount_t *r, struct spinlock *lock, unsigned long *flags)
	__cond_acquires(true, lock);
__END_C

static inline void refcount_set(refcount_t *r, int n)
{
	__atomic_store_n(&r->refs.counter, n, __ATOMIC_RELAXED);
}

static inline unsigned int refcount_read(const refcount_t *r)
{
	return (unsigned int)__atomic_load_n(&r->refs.counter, __ATOMIC_RELAXED);
}

// Signed sum without the undefined overflow of int arithmetic.
static inline int __refcount_wrap_add(int a, int b) { return (int)((unsigned int)a + (unsigned int)b); }

static inline void refcount_add(int i, refcount_t *r)
{
	int old = __atomic_fetch_add(&r->refs.counter, i, __ATOMIC_RELAXED);
	if (unlikely(!old))
		refcount_warn_saturate(r, REFCOUNT_ADD_UAF);
	else if (unlikely(old < 0 || __refcount_wrap_add(old, i) < 0))
		refcount_warn_saturate(r, REFCOUNT_ADD_OVF);
}

static inline void refcount_inc(refcount_t *r) { refcount_add(1, r); }

// Adds i unless the count is 0; whether it did.
static inline bool refcount_add_not_zero(int i, refcount_t *r)
{
	int old = __atomic_load_n(&r->refs.counter, __ATOMIC_RELAXED);
	do {
		if (!old)
			return false;
	} while (!__atomic_compare_exchange_n(&r->refs.counter, &old, __refcount_wrap_add(old, i), false,
	                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED));
	if (unlikely(old < 0 || __refcount_wrap_add(old, i) < 0))
		refcount_warn_saturate(r, REFCOUNT_ADD_NOT_ZERO_OVF);
	return true;
}

static inline bool refcount_inc_not_zero(refcount_t *r) { return refcount_add_not_zero(1, r); }

// Drops a reference that is known not to be the last.
static inline void refcount_dec(refcount_t *r)
{
	int old = __atomic_fetch_sub(&r->refs.counter, 1, __ATOMIC_RELEASE);
	if (unlikely(old <= 1))
		refcount_warn_saturate(r, REFCOUNT_DEC_LEAK);
}

// Drops i references; true when they were the last.
static inline bool refcount_sub_and_test(int i, refcount_t *r)
{
	int old = __atomic_fetch_sub(&r->refs.counter, i, __ATOMIC_RELEASE);
	if (old == i) {
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		return true;
	}
	if (unlikely((long long)old - i < 0))
		refcount_warn_saturate(r, REFCOUNT_SUB_UAF);
	return false;
}

static inline bool refcount_dec_and_test(refcount_t *r) { return refcount_sub_and_test(1, r); }

// Drops the reference only if it is the last one (1 -> 0).
static inline bool refcount_dec_if_one(refcount_t *r)
{
	int val = 1;
	return __atomic_compare_exchange_n(&r->refs.counter, &val, 0, false, __ATOMIC_RELEASE,
	                                   __ATOMIC_RELAXED);
}
