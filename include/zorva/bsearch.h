// Binary search of a sorted array.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// The element that compare(key, element) finds equal, or null. With equal
// elements any of them may be returned.
void *bsearch(const void *key, const void *base, size_t count, size_t size,
              int (*compare)(const void *key, const void *element));
__END_C
