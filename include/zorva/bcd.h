// Binary-coded decimal bytes (two decimal digits, one per nibble).
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
unsigned _bcd2bin(unsigned char val);
unsigned char _bin2bcd(unsigned val);
__END_C

#define bcd2bin(x) _bcd2bin(x)
#define bin2bcd(x) _bin2bcd(x)
