// Bitmaps: arrays of 64-bit words; bit n is bit n mod 64 of word n div 64.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define BITS_PER_LONG 64

__BEGIN_C
// The number of set bits among the first nbits bits.
unsigned int __bitmap_weight(const unsigned long *bitmap, unsigned int nbits);
__END_C
