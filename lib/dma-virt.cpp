// DMA operations for devices that address memory by kernel virtual address
// (software devices such as RDMA emulation): every "bus" address is the
// CPU's own address of the memory, so nothing is mapped, bounced or synced.
#include <zorva/dma-mapping.h>
#include <zorva/bug.h>
#include <zorva/gfp.h>
#include <zorva/memory_model.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/scatterlist.h>

namespace {

void *dma_virt_alloc(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t gfp,
                     unsigned long attrs)
{
	void *ret = (void *)__get_free_pages(gfp, get_order(size));
	if (ret)
		*dma_handle = (dma_addr_t)(unsigned long)ret;
	return ret;
}

void dma_virt_free(struct device *dev, size_t size, void *cpu_addr, dma_addr_t dma_addr,
                   unsigned long attrs)
{
	free_pages((unsigned long)cpu_addr, get_order(size));
}

dma_addr_t dma_virt_map_page(struct device *dev, struct page *page, unsigned long offset,
                             size_t size, enum dma_data_direction dir, unsigned long attrs)
{
	return (dma_addr_t)(unsigned long)page_address(page) + offset;
}

int dma_virt_map_sg(struct device *dev, struct scatterlist *sgl, int nents,
                    enum dma_data_direction dir, unsigned long attrs)
{
	int i = 0;
	for (struct scatterlist *sg = sgl; sg && i < nents; sg = sg_next(sg), i++) {
		BUG_ON(!sg_page(sg));
		sg->dma_address = (dma_addr_t)(unsigned long)page_address(sg_page(sg)) + sg->offset;
		sg->dma_length = sg->length;
	}
	return nents;
}

} // namespace

extern "C" const struct dma_map_ops dma_virt_ops = {
	.alloc = dma_virt_alloc,
	.free = dma_virt_free,
	.map_page = dma_virt_map_page,
	.map_sg = dma_virt_map_sg,
};
