// Atomic integers: thin wrappers over the compiler's atomic built-ins, with
// the memory orders the kernel's users expect (relaxed for counters, full
// ordering for value-returning read-modify-write operations).
#pragma once

#include <zorva/types.h>

typedef struct {
	long counter;
} atomic_long_t;

#define ATOMIC_INIT(v) {(v)}

static inline int atomic_read(const atomic_t *v) { return __atomic_load_n(&v->counter, __ATOMIC_RELAXED); }
static inline void atomic_set(atomic_t *v, int i) { __atomic_store_n(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic_add(int i, atomic_t *v) { __atomic_fetch_add(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic_sub(int i, atomic_t *v) { __atomic_fetch_sub(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic_inc(atomic_t *v) { atomic_add(1, v); }
static inline void atomic_dec(atomic_t *v) { atomic_sub(1, v); }
static inline int atomic_add_return(int i, atomic_t *v) { return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST); }
static inline int atomic_sub_return(int i, atomic_t *v) { return __atomic_sub_fetch(&v->counter, i, __ATOMIC_SEQ_CST); }
static inline bool atomic_dec_and_test(atomic_t *v) { return atomic_sub_return(1, v) == 0; }
static inline bool atomic_sub_and_test(int i, atomic_t *v) { return atomic_sub_return(i, v) == 0; }
static inline int atomic_cmpxchg(atomic_t *v, int old, int new_value)
{
	__atomic_compare_exchange_n(&v->counter, &old, new_value, false, __ATOMIC_SEQ_CST,
	                            __ATOMIC_RELAXED);
	return old;
}

static inline long atomic_long_read(const atomic_long_t *v) { return __atomic_load_n(&v->counter, __ATOMIC_RELAXED); }
static inline void atomic_long_set(atomic_long_t *v, long i) { __atomic_store_n(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic_long_add(long i, atomic_long_t *v) { __atomic_fetch_add(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic_long_sub(long i, atomic_long_t *v) { __atomic_fetch_sub(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic_long_inc(atomic_long_t *v) { atomic_long_add(1, v); }
static inline void atomic_long_dec(atomic_long_t *v) { atomic_long_sub(1, v); }
static inline long atomic_long_add_return(long i, atomic_long_t *v) { return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST); }
static inline long atomic_long_xchg(atomic_long_t *v, long i) { return __atomic_exchange_n(&v->counter, i, __ATOMIC_SEQ_CST); }

// The ordering variants of the value-returning operations, for atomic_t
// (int) and atomic64_t (s64): no suffix is fully ordered, then _acquire,
// _release and _relaxed. The bitwise operations and the 64-bit basics are
// relaxed and return nothing.
#define __ATOMIC_VARIANTS(X, pfx, T, V)       \
	X(pfx, T, V, , __ATOMIC_SEQ_CST)          \
	X(pfx, T, V, _acquire, __ATOMIC_ACQUIRE)  \
	X(pfx, T, V, _release, __ATOMIC_RELEASE)  \
	X(pfx, T, V, _relaxed, __ATOMIC_RELAXED)

// A failed compare-and-exchange performs only a load: it cannot be a
// release, and it needs no more than acquire ordering.
#define __ATOMIC_FAIL_ORDER(order) \
	((order) == __ATOMIC_RELEASE ? __ATOMIC_RELAXED : (order) == __ATOMIC_ACQ_REL ? __ATOMIC_ACQUIRE : (order))

#define __ATOMIC_FETCH_OPS(pfx, T, V, sfx, order)                                                        \
	static inline V pfx##_fetch_add##sfx(V i, T *v) { return __atomic_fetch_add(&v->counter, i, order); } \
	static inline V pfx##_fetch_sub##sfx(V i, T *v) { return __atomic_fetch_sub(&v->counter, i, order); } \
	static inline V pfx##_fetch_or##sfx(V i, T *v) { return __atomic_fetch_or(&v->counter, i, order); }   \
	static inline V pfx##_fetch_and##sfx(V i, T *v) { return __atomic_fetch_and(&v->counter, i, order); } \
	static inline V pfx##_fetch_xor##sfx(V i, T *v) { return __atomic_fetch_xor(&v->counter, i, order); } \
	static inline V pfx##_fetch_andnot##sfx(V i, T *v) { return __atomic_fetch_and(&v->counter, ~i, order); } \
	static inline V pfx##_inc_return##sfx(T *v) { return __atomic_add_fetch(&v->counter, 1, order); }     \
	static inline V pfx##_dec_return##sfx(T *v) { return __atomic_sub_fetch(&v->counter, 1, order); }     \
	static inline V pfx##_xchg##sfx(T *v, V i) { return __atomic_exchange_n(&v->counter, i, order); }

#define __ATOMIC_RETURN_OPS(pfx, T, V, sfx, order)                                                        \
	static inline V pfx##_add_return##sfx(V i, T *v) { return __atomic_add_fetch(&v->counter, i, order); } \
	static inline V pfx##_sub_return##sfx(V i, T *v) { return __atomic_sub_fetch(&v->counter, i, order); } \
	static inline V pfx##_cmpxchg##sfx(T *v, V old, V new_value)                                         \
	{                                                                                                      \
		__atomic_compare_exchange_n(&v->counter, &old, new_value, false, order, __ATOMIC_FAIL_ORDER(order)); \
		return old;                                                                                        \
	}

#define __ATOMIC_BITWISE_OPS(pfx, T, V)                                                                    \
	static inline void pfx##_or(V i, T *v) { __atomic_fetch_or(&v->counter, i, __ATOMIC_RELAXED); }      \
	static inline void pfx##_and(V i, T *v) { __atomic_fetch_and(&v->counter, i, __ATOMIC_RELAXED); }    \
	static inline void pfx##_xor(V i, T *v) { __atomic_fetch_xor(&v->counter, i, __ATOMIC_RELAXED); }    \
	static inline void pfx##_andnot(V i, T *v) { __atomic_fetch_and(&v->counter, ~i, __ATOMIC_RELAXED); }

__ATOMIC_VARIANTS(__ATOMIC_FETCH_OPS, atomic, atomic_t, int)
__ATOMIC_BITWISE_OPS(atomic, atomic_t, int)
// atomic_add_return, atomic_sub_return and atomic_cmpxchg are above.
__ATOMIC_RETURN_OPS(atomic, atomic_t, int, _acquire, __ATOMIC_ACQUIRE)
__ATOMIC_RETURN_OPS(atomic, atomic_t, int, _release, __ATOMIC_RELEASE)
__ATOMIC_RETURN_OPS(atomic, atomic_t, int, _relaxed, __ATOMIC_RELAXED)

static inline s64 atomic64_read(const atomic64_t *v) { return __atomic_load_n(&v->counter, __ATOMIC_RELAXED); }
static inline void atomic64_set(atomic64_t *v, s64 i) { __atomic_store_n(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic64_add(s64 i, atomic64_t *v) { __atomic_fetch_add(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic64_sub(s64 i, atomic64_t *v) { __atomic_fetch_sub(&v->counter, i, __ATOMIC_RELAXED); }
static inline void atomic64_inc(atomic64_t *v) { atomic64_add(1, v); }
static inline void atomic64_dec(atomic64_t *v) { atomic64_sub(1, v); }
__ATOMIC_VARIANTS(__ATOMIC_FETCH_OPS, atomic64, atomic64_t, long)
__ATOMIC_VARIANTS(__ATOMIC_RETURN_OPS, atomic64, atomic64_t, long)
__ATOMIC_BITWISE_OPS(atomic64, atomic64_t, long)

// Adds a unless the value is u; whether it added.
static inline bool atomic64_add_unless(atomic64_t *v, s64 a, s64 u)
{
	long c = __atomic_load_n(&v->counter, __ATOMIC_RELAXED);
	while (c != u)
		if (__atomic_compare_exchange_n(&v->counter, &c, c + a, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
			return true;
	return false;
}
// Increments unless the value is 0; whether it incremented.
static inline bool atomic64_inc_not_zero(atomic64_t *v) { return atomic64_add_unless(v, 1, 0); }
// Decrements when the result stays at or above 0; the decremented value
// either way (negative: nothing was stored).
static inline s64 atomic64_dec_if_positive(atomic64_t *v)
{
	long c = __atomic_load_n(&v->counter, __ATOMIC_RELAXED);
	for (;;) {
		long dec = c - 1;
		if (dec < 0)
			return dec;
		if (__atomic_compare_exchange_n(&v->counter, &c, dec, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
			return dec;
	}
}

__BEGIN_C
// The boot self-test of the operations above (a device initcall): prints
// "atomic64_test: passed"; a wrong value-returning operation stops the
// kernel.
int atomic64_self_test(void);
__END_C
