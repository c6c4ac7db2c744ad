// Integer square root.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// The floor of the square root of x.
unsigned long int_sqrt(unsigned long x);
__END_C
