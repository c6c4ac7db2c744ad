// 64-bit division helpers.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// dividend / divisor by repeated subtraction, with the remainder stored: for
// quotients known to be small (time normalisation), where it beats a
// division. The loop has no bound of its own.
u32 iter_div_u64_rem(u64 dividend, u32 divisor, u64 *remainder);
__END_C

// (a * mul) >> shift with a 64-bit a and a 32-bit multiplier, in two 32-bit
// halves so that nothing overflows (shift at most 32).
static inline u64 mul_u64_u32_shr(u64 a, u32 mul, unsigned int shift)
{
	u64 ret = ((a & 0xffffffffULL) * mul) >> shift;
	u32 hi = (u32)(a >> 32);

	if (hi)
		ret += ((u64)hi * mul) << (32 - shift);
	return ret;
}
