// In-place sorting of arrays.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

typedef int (*cmp_func_t)(const void *a, const void *b);
typedef void (*swap_func_t)(void *a, void *b, int size);

__BEGIN_C
// Heap sort: no extra memory, O(n log n) in the worst case, not stable.
// With no swap function, elements of 4 and 8 bytes are swapped as words and
// others byte by byte.
void sort(void *base, size_t num, size_t size, cmp_func_t cmp, swap_func_t swap);
__END_C
