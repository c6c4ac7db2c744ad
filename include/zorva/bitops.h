// Single-bit operations on arrays of 64-bit words, and the word-level bit
// helpers the bitmap code is built from.
//
// The atomic forms are the compiler's __atomic builtins, which come out as
// exclusive load/store sequences (LDXR/STXR) on this build's instruction set;
// the forms with two leading underscores are plain read-modify-writes for
// data the caller already serialises.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define BITS_PER_LONG 64
#define BITS_PER_BYTE 8
#define BIT_WORD(nr) ((nr) / BITS_PER_LONG)
#define BIT_MASK(nr) (1UL << ((nr) % BITS_PER_LONG))
#define BITS_TO_LONGS(nr) (((nr) + BITS_PER_LONG - 1) / BITS_PER_LONG)

__BEGIN_C
// Population counts without a multiply (see lib/hweight.cpp).
unsigned int __sw_hweight8(unsigned int w);
unsigned int __sw_hweight16(unsigned int w);
unsigned int __sw_hweight32(unsigned int w);
unsigned long __sw_hweight64(u64 w);
__END_C

// The general-register instruction set has no population-count instruction,
// and the compiler's builtin would become a library call, so the counts are
// the software ones.
static inline unsigned int hweight8(unsigned int w) { return __sw_hweight8(w); }
static inline unsigned int hweight16(unsigned int w) { return __sw_hweight16(w); }
static inline unsigned int hweight32(unsigned int w) { return __sw_hweight32(w); }
static inline unsigned long hweight64(u64 w) { return __sw_hweight64(w); }
static inline unsigned long hweight_long(unsigned long w) { return __sw_hweight64(w); }

// Index of the lowest set bit; undefined for 0.
static inline unsigned long __ffs(unsigned long word) { return __builtin_ctzl(word); }
// Index of the lowest clear bit; undefined for ~0.
static inline unsigned long ffz(unsigned long word) { return __builtin_ctzl(~word); }
// Index of the highest set bit; undefined for 0.
static inline unsigned long __fls(unsigned long word) { return BITS_PER_LONG - 1 - __builtin_clzl(word); }
// One-based index of the highest set bit; 0 for 0.
static inline int fls(unsigned int x) { return x ? 32 - __builtin_clz(x) : 0; }
static inline int fls64(u64 x) { return x ? 64 - __builtin_clzll(x) : 0; }
static inline int fls_long(unsigned long x) { return x ? 64 - __builtin_clzl(x) : 0; }
// log2 of a non-zero value, rounded down.
static inline int ilog2(unsigned long x) { return fls_long(x) - 1; }

// ---------------------------------------------------------------------------
// Atomic single-bit operations.

static inline void set_bit(unsigned long nr, volatile unsigned long *addr)
{
	__atomic_fetch_or(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_RELAXED);
}

static inline void clear_bit(unsigned long nr, volatile unsigned long *addr)
{
	__atomic_fetch_and(&addr[BIT_WORD(nr)], ~BIT_MASK(nr), __ATOMIC_RELAXED);
}

static inline void change_bit(unsigned long nr, volatile unsigned long *addr)
{
	__atomic_fetch_xor(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_RELAXED);
}

// The value-returning forms are fully ordered.
static inline bool test_and_set_bit(unsigned long nr, volatile unsigned long *addr)
{
	return __atomic_fetch_or(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_SEQ_CST) & BIT_MASK(nr);
}

static inline bool test_and_clear_bit(unsigned long nr, volatile unsigned long *addr)
{
	return __atomic_fetch_and(&addr[BIT_WORD(nr)], ~BIT_MASK(nr), __ATOMIC_SEQ_CST) & BIT_MASK(nr);
}

// Taking a bit as a lock: acquire ordering on success.
static inline bool test_and_set_bit_lock(unsigned long nr, volatile unsigned long *addr)
{
	return __atomic_fetch_or(&addr[BIT_WORD(nr)], BIT_MASK(nr), __ATOMIC_ACQUIRE) & BIT_MASK(nr);
}

// Releasing a bit lock: release ordering.
static inline void clear_bit_unlock(unsigned long nr, volatile unsigned long *addr)
{
	__atomic_fetch_and(&addr[BIT_WORD(nr)], ~BIT_MASK(nr), __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------------------
// Non-atomic forms.

static inline void __set_bit(unsigned long nr, unsigned long *addr)
{
	addr[BIT_WORD(nr)] |= BIT_MASK(nr);
}

static inline void __clear_bit(unsigned long nr, unsigned long *addr)
{
	addr[BIT_WORD(nr)] &= ~BIT_MASK(nr);
}

static inline void __change_bit(unsigned long nr, unsigned long *addr)
{
	addr[BIT_WORD(nr)] ^= BIT_MASK(nr);
}

static inline bool __test_and_set_bit(unsigned long nr, unsigned long *addr)
{
	unsigned long old = addr[BIT_WORD(nr)];
	addr[BIT_WORD(nr)] = old | BIT_MASK(nr);
	return old & BIT_MASK(nr);
}

static inline bool __test_and_clear_bit(unsigned long nr, unsigned long *addr)
{
	unsigned long old = addr[BIT_WORD(nr)];
	addr[BIT_WORD(nr)] = old & ~BIT_MASK(nr);
	return old & BIT_MASK(nr);
}

static inline bool test_bit(unsigned long nr, const volatile unsigned long *addr)
{
	return (addr[BIT_WORD(nr)] >> (nr % BITS_PER_LONG)) & 1UL;
}
