// The software I/O TLB: bounce buffers in a boot-time area below the DMA
// limit, for devices that cannot reach all of memory. A mapping the device
// cannot reach borrows 2 KiB slots of the area; data is copied between the
// caller's buffer and the slots at map, sync and unmap time.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/dma-mapping.h>

enum swiotlb_force {
	SWIOTLB_NORMAL,   // bounce what a device cannot reach
	SWIOTLB_FORCE,    // every mapping bounces
	SWIOTLB_NO_FORCE, // never bounce: such mappings fail
};

#define IO_TLB_SHIFT 11
#define IO_TLB_SEGSIZE 128
#define IO_TLB_DEFAULT_SLOTS 32768
#define IO_TLB_OVERFLOW 32768

// Targets of a sync.
enum dma_sync_target { SYNC_FOR_CPU = 0, SYNC_FOR_DEVICE = 1 };

__BEGIN_C
extern enum swiotlb_force swiotlb_force;

// Called by the architecture at boot: takes the area from boot memory
// (verbose: report it).
void swiotlb_boot_setup(int verbose);
int swiotlb_setup_with_area(char *tlb, unsigned long nslabs, int verbose);
void swiotlb_report(void);
unsigned long swiotlb_nr_tbl(void);
unsigned int swiotlb_max_segment(void);
// Whether the physical address lies in the area.
bool is_swiotlb_buffer(phys_addr_t paddr);

phys_addr_t swiotlb_tbl_map_single(struct device *hwdev, dma_addr_t tbl_dma_addr, phys_addr_t orig_addr,
                                   size_t size, enum dma_data_direction dir, unsigned long attrs);
void swiotlb_tbl_unmap_single(struct device *hwdev, phys_addr_t tlb_addr, size_t size,
                              enum dma_data_direction dir, unsigned long attrs);
void swiotlb_tbl_sync_single(struct device *hwdev, phys_addr_t tlb_addr, size_t size,
                             enum dma_data_direction dir, enum dma_sync_target target);
phys_addr_t map_single(struct device *hwdev, phys_addr_t phys, size_t size, enum dma_data_direction dir,
                       unsigned long attrs);

dma_addr_t swiotlb_map_page(struct device *dev, struct page *page, unsigned long offset, size_t size,
                            enum dma_data_direction dir, unsigned long attrs);
void swiotlb_unmap_page(struct device *hwdev, dma_addr_t dev_addr, size_t size,
                        enum dma_data_direction dir, unsigned long attrs);
int swiotlb_map_sg_attrs(struct device *hwdev, struct scatterlist *sgl, int nelems,
                         enum dma_data_direction dir, unsigned long attrs);
void swiotlb_unmap_sg_attrs(struct device *hwdev, struct scatterlist *sgl, int nelems,
                            enum dma_data_direction dir, unsigned long attrs);
void swiotlb_sync_single_for_cpu(struct device *hwdev, dma_addr_t dev_addr, size_t size,
                                 enum dma_data_direction dir);
void swiotlb_sync_single_for_device(struct device *hwdev, dma_addr_t dev_addr, size_t size,
                                    enum dma_data_direction dir);
void swiotlb_sync_sg_for_cpu(struct device *hwdev, struct scatterlist *sg, int nelems,
                             enum dma_data_direction dir);
void swiotlb_sync_sg_for_device(struct device *hwdev, struct scatterlist *sg, int nelems,
                                enum dma_data_direction dir);
void *swiotlb_alloc_coherent(struct device *hwdev, size_t size, dma_addr_t *dma_handle, gfp_t flags);
void swiotlb_free_coherent(struct device *hwdev, size_t size, void *vaddr, dma_addr_t dev_addr);
int swiotlb_dma_mapping_error(struct device *hwdev, dma_addr_t dma_addr);
int swiotlb_dma_supported(struct device *hwdev, u64 mask);

// Bus and physical addresses of a device (its DMA offset applied), and
// whether it reaches [addr, addr + size).
dma_addr_t phys_to_dma(struct device *dev, phys_addr_t paddr);
phys_addr_t dma_to_phys(struct device *dev, dma_addr_t daddr);
bool dma_capable(struct device *dev, dma_addr_t addr, size_t size);
__END_C
