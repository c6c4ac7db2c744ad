// DMA-API debugging: every mapping a driver makes is recorded, and every
// unmap and sync is checked against the record (size, direction, function,
// address, range, whether the mapping error was checked). Errors are
// reported as warnings; checking is on unless "dma_debug=off".
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/dma-mapping.h>

__BEGIN_C
// Set-up with `num_entries` preallocated records (the file-system-level
// initcall of the architecture's DMA code passes 4096).
void dma_debug_setup_entries(u32 num_entries);
// 0 when the pool now holds `num_entries` records, 1 otherwise.
int dma_debug_resize_entries(u32 num_entries);
// The number of errors found so far.
u32 dma_debug_error_count(void);
// Non-zero: every error is printed (the "all_errors" file); else only the
// first ones.
extern u32 dma_debug_all_errors;

void debug_dma_map_page(struct device *dev, struct page *page, size_t offset, size_t size, int direction,
                        dma_addr_t dma_addr, bool map_single);
void debug_dma_mapping_error(struct device *dev, dma_addr_t dma_addr);
void debug_dma_unmap_page(struct device *dev, dma_addr_t addr, size_t size, int direction, bool map_single);
void debug_dma_map_sg(struct device *dev, struct scatterlist *sg, int nents, int mapped_ents, int direction);
void debug_dma_unmap_sg(struct device *dev, struct scatterlist *sglist, int nelems, int dir);
void debug_dma_alloc_coherent(struct device *dev, size_t size, dma_addr_t dma_addr, void *virt);
void debug_dma_free_coherent(struct device *dev, size_t size, void *virt, dma_addr_t addr);
void debug_dma_sync_single_for_cpu(struct device *dev, dma_addr_t dma_handle, size_t size, int direction);
void debug_dma_sync_single_for_device(struct device *dev, dma_addr_t dma_handle, size_t size, int direction);
void debug_dma_sync_sg_for_cpu(struct device *dev, struct scatterlist *sg, int nelems, int direction);
void debug_dma_sync_sg_for_device(struct device *dev, struct scatterlist *sg, int nelems, int direction);
void debug_dma_dump_mappings(struct device *dev);
__END_C
