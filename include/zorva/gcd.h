// Greatest common divisor.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// gcd(a, 0) is a; gcd(0, 0) is 0.
unsigned long gcd(unsigned long a, unsigned long b);
__END_C
