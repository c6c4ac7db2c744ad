// DMA mapping: memory a device can reach, and the bus addresses it reaches
// it at. (Only the coherent allocation used so far is declared here.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct device;

__BEGIN_C
// size bytes of memory coherent between the CPU and the device (the
// device's own coherent area first, then its DMA operations): the CPU
// address with the bus address in *dma_handle, or null.
void *dma_coherent_alloc(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t gfp);
// Gives such memory back; warns when called with interrupts disabled.
void dma_coherent_free(struct device *dev, size_t size, void *vaddr, dma_addr_t dma_handle);
__END_C
