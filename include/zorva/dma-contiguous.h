// The contiguous memory area reserved at boot for DMA allocations.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Reserves the default area below limit (physical).
void dma_contiguous_reserve(phys_addr_t limit);
__END_C
