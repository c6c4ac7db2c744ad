// Division by repeated subtraction, for quotients known to be small.
#include <zorva/math64.h>

extern "C" u32 iter_div_u64_rem(u64 dividend, u32 divisor, u64 *remainder)
{
	u32 ret = 0;

	while (dividend >= divisor) {
		// Keeps the compiler from turning the loop back into a division.
		__asm__("" : "+r"(dividend));
		dividend -= divisor;
		ret++;
	}
	*remainder = dividend;
	return ret;
}
