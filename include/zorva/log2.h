// Powers of two.
#pragma once

#include <zorva/types.h>

static inline bool is_power_of_2(unsigned long n) { return n && !(n & (n - 1)); }

// The smallest power of two at or above n (1 for n <= 1).
static inline unsigned long roundup_pow_of_two(unsigned long n)
{
	return n <= 1 ? 1 : 1UL << (64 - __builtin_clzl(n - 1));
}

// The largest power of two at or below n (n > 0).
static inline unsigned long rounddown_pow_of_two(unsigned long n)
{
	return 1UL << (63 - __builtin_clzl(n));
}
