// The double-word compare-and-swap: two adjacent 8-byte words, 16-byte
// aligned, compared and replaced together with an exclusive pair load and
// store (this kernel is built for processors without the large-system
// atomics). The plain form orders nothing; the _mb form is fully ordered.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// 0 on success; non-zero when either word differed (nothing was written).
static __always_inline unsigned long __ll_sc___cmpxchg_double(unsigned long old1, unsigned long old2,
                                                              unsigned long new1, unsigned long new2,
                                                              volatile void *ptr)
{
	unsigned long tmp, ret;
	__asm__ __volatile__("1:	ldxp	%0, %1, %2\n"
	                     "	eor	%0, %0, %3\n"
	                     "	eor	%1, %1, %4\n"
	                     "	orr	%1, %0, %1\n"
	                     "	cbnz	%1, 2f\n"
	                     "	stxp	%w0, %5, %6, %2\n"
	                     "	cbnz	%w0, 1b\n"
	                     "2:"
	                     : "=&r"(tmp), "=&r"(ret), "+Q"(*(__uint128_t *)ptr)
	                     : "r"(old1), "r"(old2), "r"(new1), "r"(new2)
	                     : "memory");
	return ret;
}

static __always_inline unsigned long __ll_sc___cmpxchg_double_mb(unsigned long old1,
                                                                 unsigned long old2,
                                                                 unsigned long new1,
                                                                 unsigned long new2,
                                                                 volatile void *ptr)
{
	unsigned long tmp, ret;
	__asm__ __volatile__("1:	ldxp	%0, %1, %2\n"
	                     "	eor	%0, %0, %3\n"
	                     "	eor	%1, %1, %4\n"
	                     "	orr	%1, %0, %1\n"
	                     "	cbnz	%1, 2f\n"
	                     "	stlxp	%w0, %5, %6, %2\n"
	                     "	cbnz	%w0, 1b\n"
	                     "	dmb	ish\n"
	                     "2:"
	                     : "=&r"(tmp), "=&r"(ret), "+Q"(*(__uint128_t *)ptr)
	                     : "r"(old1), "r"(old2), "r"(new1), "r"(new2)
	                     : "memory");
	return ret;
}

// Whether the pair at p changed from (o1, o2) to (n1, n2): the fully
// ordered form, and the one for data only this CPU changes.
#define cmpxchg_double(p, o1, o2, n1, n2)                                             \
	(__ll_sc___cmpxchg_double_mb((unsigned long)(o1), (unsigned long)(o2),            \
	                             (unsigned long)(n1), (unsigned long)(n2), (p)) == 0)
#define cmpxchg_double_local(p, o1, o2, n1, n2)                                       \
	(__ll_sc___cmpxchg_double((unsigned long)(o1), (unsigned long)(o2),               \
	                          (unsigned long)(n1), (unsigned long)(n2), (p)) == 0)
