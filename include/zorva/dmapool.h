// DMA pools: fixed-size blocks carved out of device-coherent DMA pages,
// optionally never crossing a power-of-two boundary (for descriptors a
// device cannot have straddle one).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock_types.h>

struct device;

struct dma_pool {
	struct list_head page_list;
	spinlock_t lock;
	size_t size;            // block size
	struct device *dev;     // may be null
	size_t allocation;      // bytes per pool page
	size_t boundary;        // blocks never cross a multiple of it
	char name[32];
	struct list_head pools; // in the device's list
};

// One pool page: the free blocks hold the 32-bit offset of the next free
// block; an offset at or past `allocation` ends the list.
struct dma_pool_page {
	struct list_head page_list;
	void *vaddr;
	dma_addr_t dma;
	u32 in_use;
	u32 offset;
};

__BEGIN_C
// A pool of blocks of size bytes aligned to align (a power of two; 0 means
// 1), none crossing a multiple of boundary (0: the pool page size), or null.
struct dma_pool *dma_pool_create(const char *name, struct device *dev, size_t size, size_t align,
                                 size_t boundary);
// A block: its CPU address with its bus address in *handle, or null.
void *dma_pool_alloc(struct dma_pool *pool, gfp_t gfp, dma_addr_t *handle);
void dma_pool_free(struct dma_pool *pool, void *vaddr, dma_addr_t dma);
// Frees the pool and its idle pages (null is ignored); pages with blocks in
// use are reported and left to the device.
void dma_pool_destroy(struct dma_pool *pool);
// The same, destroyed with the device's managed resources.
struct dma_pool *dmam_pool_create(const char *name, struct device *dev, size_t size, size_t align,
                                  size_t allocation);
void dmam_pool_destroy(struct dma_pool *pool);
__END_C
