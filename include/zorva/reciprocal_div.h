// Division by a run-time constant through a precomputed reciprocal: the
// divisor's multiplier and two shifts are computed once, and each division
// is then a multiply and two shifts. Exact for every 32-bit dividend.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct reciprocal_value {
	u32 m;
	u8 sh1, sh2;
};

__BEGIN_C
// The reciprocal of d (d >= 1).
struct reciprocal_value reciprocal_value(u32 d);
__END_C

static inline u32 reciprocal_divide(u32 a, struct reciprocal_value R)
{
	u32 t = (u32)(((u64)a * R.m) >> 32);
	return (t + ((a - t) >> R.sh1)) >> R.sh2;
}
