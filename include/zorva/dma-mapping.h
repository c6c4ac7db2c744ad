// DMA mapping: memory a device can reach, and the bus addresses it reaches
// it at. Each device has a table of operations chosen when its bus
// configures it; the calls below go through it, and every mapping,
// unmapping and sync is checked by the DMA-API debugging.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>
#include <zorva/device.h>

struct device;
struct page;
struct scatterlist;
struct vm_area_struct;
struct sg_table;

enum dma_data_direction {
	DMA_BIDIRECTIONAL = 0,
	DMA_TO_DEVICE = 1,
	DMA_FROM_DEVICE = 2,
	DMA_NONE = 3,
};

static inline bool valid_dma_direction(int dir) { return dir >= DMA_BIDIRECTIONAL && dir <= DMA_FROM_DEVICE; }

// The bus-address boundary no DMA segment of the device may cross, less
// one: 4 GiB when the device (or its parameters) is not given.
static inline unsigned long dma_get_seg_boundary(const struct device *dev)
{
	return dev && dev->dma_parms ? dev->dma_parms->segment_boundary_mask : 0xffffffffUL;
}

// Attributes of a mapping.
#define DMA_ATTR_WRITE_COMBINE (1UL << 2)
#define DMA_ATTR_SKIP_CPU_SYNC (1UL << 5)
#define DMA_ATTR_FORCE_CONTIGUOUS (1UL << 6)

#define DMA_BIT_MASK(n) (((n) == 64) ? ~0ULL : ((1ULL << (n)) - 1))

struct dma_map_ops {
	void *(*alloc)(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t gfp,
	               unsigned long attrs);
	void (*free)(struct device *dev, size_t size, void *vaddr, dma_addr_t dma_handle,
	             unsigned long attrs);
	int (*mmap)(struct device *dev, struct vm_area_struct *vma, void *cpu_addr,
	            dma_addr_t dma_addr, size_t size, unsigned long attrs);
	int (*get_sgtable)(struct device *dev, struct sg_table *sgt, void *cpu_addr,
	                   dma_addr_t dma_addr, size_t size, unsigned long attrs);
	dma_addr_t (*map_page)(struct device *dev, struct page *page, unsigned long offset, size_t size,
	                       enum dma_data_direction dir, unsigned long attrs);
	void (*unmap_page)(struct device *dev, dma_addr_t dma_handle, size_t size,
	                   enum dma_data_direction dir, unsigned long attrs);
	int (*map_sg)(struct device *dev, struct scatterlist *sg, int nents, enum dma_data_direction dir,
	              unsigned long attrs);
	void (*unmap_sg)(struct device *dev, struct scatterlist *sg, int nents,
	                 enum dma_data_direction dir, unsigned long attrs);
	dma_addr_t (*map_resource)(struct device *dev, phys_addr_t phys_addr, size_t size,
	                           enum dma_data_direction dir, unsigned long attrs);
	void (*unmap_resource)(struct device *dev, dma_addr_t dma_handle, size_t size,
	                       enum dma_data_direction dir, unsigned long attrs);
	void (*sync_single_for_cpu)(struct device *dev, dma_addr_t dma_handle, size_t size,
	                            enum dma_data_direction dir);
	void (*sync_single_for_device)(struct device *dev, dma_addr_t dma_handle, size_t size,
	                               enum dma_data_direction dir);
	void (*sync_sg_for_cpu)(struct device *dev, struct scatterlist *sg, int nents,
	                        enum dma_data_direction dir);
	void (*sync_sg_for_device)(struct device *dev, struct scatterlist *sg, int nents,
	                           enum dma_data_direction dir);
	int (*mapping_error)(struct device *dev, dma_addr_t dma_addr);
	int (*dma_supported)(struct device *dev, u64 mask);
	int is_phys;
};

__BEGIN_C
// The architecture's tables: on the software I/O TLB, and for devices that
// must not do DMA.
extern const struct dma_map_ops arm64_swiotlb_dma_ops;
extern const struct dma_map_ops arm64_dummy_dma_ops;
// For devices that address memory by kernel virtual address.
extern const struct dma_map_ops dma_virt_ops;
// Gives a device its operations when its bus configures it (an IOMMU is
// not supported yet: such a device keeps the platform operations with a
// warning).
void arm64_dma_configure(struct device *dev, u64 dma_base, u64 size, bool iommu, bool coherent);
void arm64_dma_deconfigure(struct device *dev);
// The device's table (the dummy one when it has none).
const struct dma_map_ops *get_dma_ops(struct device *dev);

// size bytes of memory coherent between the CPU and the device (through
// its DMA operations): the CPU address with the bus address in
// *dma_handle, or null.
void *dma_coherent_alloc(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t gfp);
// Gives such memory back; warns when called with interrupts disabled.
void dma_coherent_free(struct device *dev, size_t size, void *vaddr, dma_addr_t dma_handle);

// Streaming mappings, each checked by the DMA-API debugging.
dma_addr_t dma_map_page_attrs(struct device *dev, struct page *page, size_t offset, size_t size,
                              enum dma_data_direction dir, unsigned long attrs);
void dma_unmap_page_attrs(struct device *dev, dma_addr_t addr, size_t size,
                          enum dma_data_direction dir, unsigned long attrs);
dma_addr_t dma_map_single_attrs(struct device *dev, void *ptr, size_t size,
                                enum dma_data_direction dir, unsigned long attrs);
void dma_unmap_single_attrs(struct device *dev, dma_addr_t addr, size_t size,
                            enum dma_data_direction dir, unsigned long attrs);
int dma_map_sg_attrs(struct device *dev, struct scatterlist *sg, int nents,
                     enum dma_data_direction dir, unsigned long attrs);
void dma_unmap_sg_attrs(struct device *dev, struct scatterlist *sg, int nents,
                        enum dma_data_direction dir, unsigned long attrs);
void dma_sync_single_for_cpu(struct device *dev, dma_addr_t addr, size_t size,
                             enum dma_data_direction dir);
void dma_sync_single_for_device(struct device *dev, dma_addr_t addr, size_t size,
                                enum dma_data_direction dir);
void dma_sync_sg_for_cpu(struct device *dev, struct scatterlist *sg, int nelems,
                         enum dma_data_direction dir);
void dma_sync_sg_for_device(struct device *dev, struct scatterlist *sg, int nelems,
                            enum dma_data_direction dir);
int dma_mapping_error(struct device *dev, dma_addr_t dma_addr);
__END_C
