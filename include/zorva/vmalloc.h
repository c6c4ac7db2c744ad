// Virtually contiguous kernel memory.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// size bytes in the vmalloc area aligned to align, on the node's memory, or
// null.
void *vmalloc_aligned_on_node(unsigned long size, unsigned long align, gfp_t gfp, int node,
                              const void *caller);
// size bytes of virtually contiguous memory mapped with the attributes prot
// (translation-table entry bits), or null.
void *__vmalloc(unsigned long size, gfp_t gfp, u64 prot);
__END_C
