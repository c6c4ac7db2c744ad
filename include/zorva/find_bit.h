// Searching bitmaps for set and clear bits.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// The first set (clear) bit at or after start and below size; size when none.
unsigned long find_next_bit(const unsigned long *bitmap, unsigned long size, unsigned long start);
unsigned long find_next_zero_bit(const unsigned long *bitmap, unsigned long size,
                                 unsigned long start);
// The highest set bit below size; size when none.
unsigned long find_last_bit(const unsigned long *bitmap, unsigned long size);
__END_C
