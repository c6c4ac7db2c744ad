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
