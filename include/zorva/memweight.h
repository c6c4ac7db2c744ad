// Counting the set bits of a byte range.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
size_t memweight(const void *ptr, size_t bytes);
__END_C
