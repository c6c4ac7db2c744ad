// The DMA mapping API: each call goes through the device's operation table
// and is then recorded or checked by the DMA-API debugging.
#include <zorva/dma-mapping.h>
#include <zorva/dma-debug.h>
#include <zorva/bug.h>
#include <zorva/device.h>
#include <zorva/init.h>
#include <zorva/irqflags.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <asm/memory.h>

namespace {

constexpr u32 kDebugEntries = 4096;

} // namespace

extern "C" {

void *dma_coherent_alloc(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t gfp)
{
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (!ops->alloc)
		return nullptr;
	void *cpu_addr = ops->alloc(dev, size, dma_handle, gfp, 0);
	debug_dma_alloc_coherent(dev, size, *dma_handle, cpu_addr);
	return cpu_addr;
}

void dma_coherent_free(struct device *dev, size_t size, void *vaddr, dma_addr_t dma_handle)
{
	const struct dma_map_ops *ops = get_dma_ops(dev);
	WARN_ON(irqs_disabled());
	if (!vaddr || !ops->free)
		return;
	debug_dma_free_coherent(dev, size, vaddr, dma_handle);
	ops->free(dev, size, vaddr, dma_handle, 0);
}

dma_addr_t dma_map_page_attrs(struct device *dev, struct page *page, size_t offset, size_t size,
                              enum dma_data_direction dir, unsigned long attrs)
{
	BUG_ON(!valid_dma_direction(dir));
	dma_addr_t addr = get_dma_ops(dev)->map_page(dev, page, offset, size, dir, attrs);
	debug_dma_map_page(dev, page, offset, size, dir, addr, false);
	return addr;
}

void dma_unmap_page_attrs(struct device *dev, dma_addr_t addr, size_t size, enum dma_data_direction dir,
                          unsigned long attrs)
{
	BUG_ON(!valid_dma_direction(dir));
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (ops->unmap_page)
		ops->unmap_page(dev, addr, size, dir, attrs);
	debug_dma_unmap_page(dev, addr, size, dir, false);
}

dma_addr_t dma_map_single_attrs(struct device *dev, void *ptr, size_t size, enum dma_data_direction dir,
                                unsigned long attrs)
{
	BUG_ON(!valid_dma_direction(dir));
	struct page *page = virt_to_page(ptr);
	dma_addr_t addr = get_dma_ops(dev)->map_page(dev, page, offset_in_page(ptr), size, dir, attrs);
	debug_dma_map_page(dev, page, offset_in_page(ptr), size, dir, addr, true);
	return addr;
}

void dma_unmap_single_attrs(struct device *dev, dma_addr_t addr, size_t size, enum dma_data_direction dir,
                            unsigned long attrs)
{
	BUG_ON(!valid_dma_direction(dir));
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (ops->unmap_page)
		ops->unmap_page(dev, addr, size, dir, attrs);
	debug_dma_unmap_page(dev, addr, size, dir, true);
}

int dma_map_sg_attrs(struct device *dev, struct scatterlist *sg, int nents, enum dma_data_direction dir,
                     unsigned long attrs)
{
	BUG_ON(!valid_dma_direction(dir));
	int ents = get_dma_ops(dev)->map_sg(dev, sg, nents, dir, attrs);
	BUG_ON(ents < 0);
	debug_dma_map_sg(dev, sg, nents, ents, dir);
	return ents;
}

void dma_unmap_sg_attrs(struct device *dev, struct scatterlist *sg, int nents, enum dma_data_direction dir,
                        unsigned long attrs)
{
	BUG_ON(!valid_dma_direction(dir));
	debug_dma_unmap_sg(dev, sg, nents, dir);
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (ops->unmap_sg)
		ops->unmap_sg(dev, sg, nents, dir, attrs);
}

void dma_sync_single_for_cpu(struct device *dev, dma_addr_t addr, size_t size, enum dma_data_direction dir)
{
	BUG_ON(!valid_dma_direction(dir));
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (ops->sync_single_for_cpu)
		ops->sync_single_for_cpu(dev, addr, size, dir);
	debug_dma_sync_single_for_cpu(dev, addr, size, dir);
}

void dma_sync_single_for_device(struct device *dev, dma_addr_t addr, size_t size, enum dma_data_direction dir)
{
	BUG_ON(!valid_dma_direction(dir));
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (ops->sync_single_for_device)
		ops->sync_single_for_device(dev, addr, size, dir);
	debug_dma_sync_single_for_device(dev, addr, size, dir);
}

void dma_sync_sg_for_cpu(struct device *dev, struct scatterlist *sg, int nelems, enum dma_data_direction dir)
{
	BUG_ON(!valid_dma_direction(dir));
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (ops->sync_sg_for_cpu)
		ops->sync_sg_for_cpu(dev, sg, nelems, dir);
	debug_dma_sync_sg_for_cpu(dev, sg, nelems, dir);
}

void dma_sync_sg_for_device(struct device *dev, struct scatterlist *sg, int nelems, enum dma_data_direction dir)
{
	BUG_ON(!valid_dma_direction(dir));
	const struct dma_map_ops *ops = get_dma_ops(dev);
	if (ops->sync_sg_for_device)
		ops->sync_sg_for_device(dev, sg, nelems, dir);
	debug_dma_sync_sg_for_device(dev, sg, nelems, dir);
}

int dma_mapping_error(struct device *dev, dma_addr_t dma_addr)
{
	debug_dma_mapping_error(dev, dma_addr);
	const struct dma_map_ops *ops = get_dma_ops(dev);
	return ops->mapping_error ? ops->mapping_error(dev, dma_addr) : 0;
}

}

namespace {

// The file-system-level initcall: DMA-API debugging with its records.
int __init dma_debug_fs_setup(void)
{
	dma_debug_setup_entries(kDebugEntries);
	return 0;
}

} // namespace

fs_initcall(dma_debug_fs_setup);
