// TEMPORARY: the reciprocal for dividing by a constant, until the library's
// numeric routines provide it under the same name. With l the bit length of
// d - 1, m = floor(2^32 * (2^l - d) / d) + 1, and the quotient of a is
// (t + ((a - t) >> min(l, 1))) >> max(l - 1, 0) for t = (a * m) >> 32.
#include <zorva/reciprocal_div.h>

extern "C" struct reciprocal_value reciprocal_value(u32 d)
{
	struct reciprocal_value R;
	int l = d > 1 ? 32 - __builtin_clz(d - 1) : 0;
	u64 m = ((1ULL << 32) * ((1ULL << l) - d)) / d + 1;

	R.m = (u32)m;
	R.sh1 = (u8)(l < 1 ? l : 1);
	R.sh2 = (u8)(l - 1 > 0 ? l - 1 : 0);
	return R;
}
