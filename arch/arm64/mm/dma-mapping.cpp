// The architecture's DMA mapping operations. Devices get the table built on
// the software I/O TLB, with explicit cache maintenance around transfers
// for devices that do not snoop the CPU caches; their coherent buffers are
// remapped non-cacheable, and allocations that may not sleep come from a
// preallocated atomic pool. Devices that must not do DMA get the dummy
// table. (Devices behind an IOMMU keep the software-TLB table until the
// IOMMU DMA layer exists.)
#include <zorva/dma-mapping.h>
#include <zorva/bug.h>
#include <zorva/device.h>
#include <zorva/errno.h>
#include <zorva/genalloc.h>
#include <zorva/gfp.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/memory_model.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/scatterlist.h>
#include <zorva/slab.h>
#include <zorva/swiotlb.h>
#include <zorva/vmalloc.h>
#include <asm/cacheflush.h>
#include <asm/memory.h>
#include <asm/pgtable.h>

namespace {

constexpr size_t kDefaultPoolSize = 256 * 1024;
size_t atomic_pool_size = kDefaultPoolSize;
struct gen_pool *atomic_pool;
bool swiotlb_in_use;

inline bool coherent(struct device *dev) { return dev && dev->dma_coherent; }
inline void *lm(dma_addr_t bus, struct device *dev) { return __va(dma_to_phys(dev, bus)); }

int __init coherent_pool_option(char *value)
{
	if (!value)
		return -EINVAL;
	atomic_pool_size = (size_t)memparse(value, &value);
	return 0;
}

void *alloc_from_pool(size_t size, struct page **ret_page, gfp_t flags)
{
	if (!atomic_pool) {
		WARN(1, "coherent pool not initialised!\n");
		return nullptr;
	}
	unsigned long val = gen_pool_alloc(atomic_pool, size);
	if (!val)
		return nullptr;
	*ret_page = pfn_to_page(PHYS_PFN(gen_pool_virt_to_phys(atomic_pool, val)));
	memset((void *)val, 0, size);
	return (void *)val;
}

bool in_pool(void *start, size_t size)
{
	return atomic_pool && gen_pool_holds_range(atomic_pool, (unsigned long)start, size);
}

void *swiotlb_alloc(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t flags,
                    unsigned long attrs)
{
	if (!dev) {
		WARN(1, "Use an actual device structure for DMA allocation\n");
		return nullptr;
	}
	size = PAGE_ALIGN(size);
	if (!coherent(dev) && !gfpflags_allow_blocking(flags)) {
		struct page *page = nullptr;
		void *addr = alloc_from_pool(size, &page, flags);
		if (addr)
			*dma_handle = phys_to_dma(dev, page_to_phys(page));
		return addr;
	}
	if (dev->coherent_dma_mask <= DMA_BIT_MASK(32))
		flags |= GFP_DMA;
	void *ptr = swiotlb_alloc_coherent(dev, size, dma_handle, flags);
	if (!ptr || coherent(dev))
		return ptr;
	// The device does not snoop: the CPU sees the buffer uncached.
	arm64_dcache_flush_poc(ptr, size);
	unsigned int count = (unsigned int)(size >> PAGE_SHIFT);
	struct page **pages = (struct page **)kmalloc(count * sizeof(*pages), GFP_KERNEL);
	void *coherent_ptr = nullptr;
	if (pages) {
		for (unsigned int i = 0; i < count; i++)
			pages[i] = virt_to_page((char *)ptr + i * PAGE_SIZE);
		coherent_ptr = vmap(pages, count, 0, PROT_NORMAL_NC);
		kfree(pages);
	}
	if (!coherent_ptr) {
		swiotlb_free_coherent(dev, size, ptr, *dma_handle);
		return nullptr;
	}
	return coherent_ptr;
}

void swiotlb_free(struct device *dev, size_t size, void *vaddr, dma_addr_t dma_handle,
                  unsigned long attrs)
{
	void *swiotlb_addr = lm(dma_handle, dev);
	size = PAGE_ALIGN(size);
	if (!coherent(dev)) {
		if (in_pool(vaddr, size)) {
			gen_pool_free(atomic_pool, (unsigned long)vaddr, size);
			return;
		}
		vunmap(vaddr);
	}
	swiotlb_free_coherent(dev, size, swiotlb_addr, dma_handle);
}

dma_addr_t swiotlb_map_page_op(struct device *dev, struct page *page, unsigned long offset, size_t size,
                               enum dma_data_direction dir, unsigned long attrs)
{
	dma_addr_t dev_addr = swiotlb_map_page(dev, page, offset, size, dir, attrs);
	if (!coherent(dev) && !(attrs & DMA_ATTR_SKIP_CPU_SYNC))
		arm64_dma_map_area(lm(dev_addr, dev), size, dir);
	return dev_addr;
}

void swiotlb_unmap_page_op(struct device *dev, dma_addr_t dev_addr, size_t size,
                           enum dma_data_direction dir, unsigned long attrs)
{
	if (!coherent(dev) && !(attrs & DMA_ATTR_SKIP_CPU_SYNC))
		arm64_dma_unmap_area(lm(dev_addr, dev), size, dir);
	swiotlb_unmap_page(dev, dev_addr, size, dir, attrs);
}

int swiotlb_map_sg_op(struct device *dev, struct scatterlist *sgl, int nelems,
                      enum dma_data_direction dir, unsigned long attrs)
{
	int ret = swiotlb_map_sg_attrs(dev, sgl, nelems, dir, attrs);
	if (!coherent(dev) && !(attrs & DMA_ATTR_SKIP_CPU_SYNC)) {
		struct scatterlist *sg;
		int i;
		for_each_sg(sgl, sg, ret, i)
			arm64_dma_map_area(lm(sg->dma_address, dev), sg->dma_length, dir);
	}
	return ret;
}

void swiotlb_unmap_sg_op(struct device *dev, struct scatterlist *sgl, int nelems,
                         enum dma_data_direction dir, unsigned long attrs)
{
	if (!coherent(dev) && !(attrs & DMA_ATTR_SKIP_CPU_SYNC)) {
		struct scatterlist *sg;
		int i;
		for_each_sg(sgl, sg, nelems, i)
			arm64_dma_unmap_area(lm(sg->dma_address, dev), sg->dma_length, dir);
	}
	swiotlb_unmap_sg_attrs(dev, sgl, nelems, dir, attrs);
}

void sync_single_for_cpu_op(struct device *dev, dma_addr_t dev_addr, size_t size,
                            enum dma_data_direction dir)
{
	if (!coherent(dev))
		arm64_dma_unmap_area(lm(dev_addr, dev), size, dir);
	swiotlb_sync_single_for_cpu(dev, dev_addr, size, dir);
}

void sync_single_for_device_op(struct device *dev, dma_addr_t dev_addr, size_t size,
                               enum dma_data_direction dir)
{
	swiotlb_sync_single_for_device(dev, dev_addr, size, dir);
	if (!coherent(dev))
		arm64_dma_map_area(lm(dev_addr, dev), size, dir);
}

void sync_sg_for_cpu_op(struct device *dev, struct scatterlist *sgl, int nelems,
                        enum dma_data_direction dir)
{
	struct scatterlist *sg;
	int i;
	if (!coherent(dev))
		for_each_sg(sgl, sg, nelems, i)
			arm64_dma_unmap_area(lm(sg->dma_address, dev), sg->dma_length, dir);
	swiotlb_sync_sg_for_cpu(dev, sgl, nelems, dir);
}

void sync_sg_for_device_op(struct device *dev, struct scatterlist *sgl, int nelems,
                           enum dma_data_direction dir)
{
	struct scatterlist *sg;
	int i;
	swiotlb_sync_sg_for_device(dev, sgl, nelems, dir);
	if (!coherent(dev))
		for_each_sg(sgl, sg, nelems, i)
			arm64_dma_map_area(lm(sg->dma_address, dev), sg->dma_length, dir);
}

int mapping_error_op(struct device *dev, dma_addr_t addr)
{
	return swiotlb_in_use ? swiotlb_dma_mapping_error(dev, addr) : 0;
}

int dma_supported_op(struct device *dev, u64 mask)
{
	return swiotlb_in_use ? swiotlb_dma_supported(dev, mask) : 1;
}

// The dummy table.
void *dummy_alloc(struct device *, size_t, dma_addr_t *, gfp_t, unsigned long) { return nullptr; }
void dummy_free(struct device *, size_t, void *, dma_addr_t, unsigned long) {}
int dummy_mmap(struct device *, struct vm_area_struct *, void *, dma_addr_t, size_t, unsigned long)
{
	return -ENXIO;
}
dma_addr_t dummy_map_page(struct device *, struct page *, unsigned long, size_t, enum dma_data_direction,
                          unsigned long)
{
	return 0;
}
void dummy_unmap_page(struct device *, dma_addr_t, size_t, enum dma_data_direction, unsigned long) {}
int dummy_map_sg(struct device *, struct scatterlist *, int, enum dma_data_direction, unsigned long)
{
	return 0;
}
void dummy_unmap_sg(struct device *, struct scatterlist *, int, enum dma_data_direction, unsigned long) {}
void dummy_sync_single(struct device *, dma_addr_t, size_t, enum dma_data_direction) {}
void dummy_sync_sg(struct device *, struct scatterlist *, int, enum dma_data_direction) {}
int dummy_mapping_error(struct device *, dma_addr_t) { return 1; }
int dummy_dma_supported(struct device *, u64) { return 0; }

} // namespace

early_param("coherent_pool", coherent_pool_option);

extern "C" {

const struct dma_map_ops arm64_swiotlb_dma_ops = {
	.alloc = swiotlb_alloc,
	.free = swiotlb_free,
	.mmap = nullptr,
	.get_sgtable = nullptr,
	.map_page = swiotlb_map_page_op,
	.unmap_page = swiotlb_unmap_page_op,
	.map_sg = swiotlb_map_sg_op,
	.unmap_sg = swiotlb_unmap_sg_op,
	.map_resource = nullptr,
	.unmap_resource = nullptr,
	.sync_single_for_cpu = sync_single_for_cpu_op,
	.sync_single_for_device = sync_single_for_device_op,
	.sync_sg_for_cpu = sync_sg_for_cpu_op,
	.sync_sg_for_device = sync_sg_for_device_op,
	.mapping_error = mapping_error_op,
	.dma_supported = dma_supported_op,
	.is_phys = 0,
};

const struct dma_map_ops arm64_dummy_dma_ops = {
	.alloc = dummy_alloc,
	.free = dummy_free,
	.mmap = dummy_mmap,
	.get_sgtable = nullptr,
	.map_page = dummy_map_page,
	.unmap_page = dummy_unmap_page,
	.map_sg = dummy_map_sg,
	.unmap_sg = dummy_unmap_sg,
	.map_resource = nullptr,
	.unmap_resource = nullptr,
	.sync_single_for_cpu = dummy_sync_single,
	.sync_single_for_device = dummy_sync_single,
	.sync_sg_for_cpu = dummy_sync_sg,
	.sync_sg_for_device = dummy_sync_sg,
	.mapping_error = dummy_mapping_error,
	.dma_supported = dummy_dma_supported,
	.is_phys = 0,
};

void arm64_dma_configure(struct device *dev, u64 dma_base, u64 size, bool iommu, bool coherent_dev)
{
	if (!dev->dma_ops)
		dev->dma_ops = &arm64_swiotlb_dma_ops;
	dev->dma_coherent = coherent_dev;
	if (iommu) {
		const char *name = dev_name(dev);
		printk(KERN_WARNING "Failed to set up IOMMU for device %s; retaining platform DMA ops\n",
		       name ? name : "(unnamed)");
	}
}

void arm64_dma_deconfigure(struct device *dev) { dev->dma_ops = nullptr; }

const struct dma_map_ops *get_dma_ops(struct device *dev)
{
	return dev && dev->dma_ops ? dev->dma_ops : &arm64_dummy_dma_ops;
}

// The architecture initcall: the software TLB is in use when forced or
// when memory lies beyond the DMA zone; then the atomic pool.
int __init arm64_dma_setup(void)
{
	swiotlb_in_use = swiotlb_force == SWIOTLB_FORCE || max_pfn > PHYS_PFN(arm64_dma_phys_limit);
	unsigned int order = (unsigned int)get_order(atomic_pool_size);
	struct page *page = alloc_pages(GFP_DMA | GFP_KERNEL, order);
	if (page) {
		void *addr = page_address(page);
		memset(addr, 0, atomic_pool_size);
		arm64_dcache_flush_poc(addr, atomic_pool_size);
		atomic_pool = gen_pool_create(PAGE_SHIFT, -1);
		unsigned int count = (unsigned int)(atomic_pool_size >> PAGE_SHIFT);
		struct page **pages = (struct page **)kmalloc(count * sizeof(*pages), GFP_KERNEL);
		void *mapped = nullptr;
		if (atomic_pool && pages) {
			for (unsigned int i = 0; i < count; i++)
				pages[i] = page + i;
			mapped = vmap(pages, count, 0, PROT_NORMAL_NC);
		}
		kfree(pages);
		if (mapped && !gen_pool_add_virt(atomic_pool, (unsigned long)mapped, page_to_phys(page),
		                                 atomic_pool_size, -1)) {
			gen_pool_set_algo(atomic_pool, gen_pool_first_fit_order_align, nullptr);
			printk(KERN_INFO "DMA: preallocated %zu KiB pool for atomic allocations\n",
			       atomic_pool_size / 1024);
			return 0;
		}
		if (mapped)
			vunmap(mapped);
		if (atomic_pool)
			gen_pool_destroy(atomic_pool);
		atomic_pool = nullptr;
		__free_pages(page, order);
	}
	printk(KERN_ERR "DMA: failed to allocate %zu KiB pool for atomic coherent allocation\n",
	       atomic_pool_size / 1024);
	return -ENOMEM;
}

}

arch_initcall(arm64_dma_setup);
