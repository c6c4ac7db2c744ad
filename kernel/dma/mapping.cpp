// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/dma-mapping.h>

extern "C" {

// Until the DMA operations exist no device memory can be had.
void *dma_coherent_alloc(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t gfp)
{
	TALVEK_PENDING();
	return nullptr;
}

void dma_coherent_free(struct device *dev, size_t size, void *vaddr, dma_addr_t dma_handle)
{
	TALVEK_PENDING();
}

}
