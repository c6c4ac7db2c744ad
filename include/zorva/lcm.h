// Least common multiple.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// 0 when either is 0.
unsigned long lcm(unsigned long a, unsigned long b);
// The lcm, or when that is 0, b if it is not 0, else a.
unsigned long lcm_not_zero(unsigned long a, unsigned long b);
__END_C
