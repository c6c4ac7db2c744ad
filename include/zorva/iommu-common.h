// The pooled range allocator of IOMMU tables a driver owns: the table's
// entries are split into pools, each CPU allocates from the pool its number
// hashes to, and large requests come from a pool of their own.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>

struct device;

#define IOMMU_POOL_HASHBITS 4
#define IOMMU_NR_POOLS (1 << IOMMU_POOL_HASHBITS)
#define IOMMU_ERROR_CODE (~0UL)

// Table flags.
#define IOMMU_HAS_LARGE_POOL 0x1
#define IOMMU_NO_SPAN_BOUND 0x2
#define IOMMU_NEED_FLUSH 0x4

struct iommu_pool {
	unsigned long start;
	unsigned long end;
	unsigned long hint;
	spinlock_t lock;
};

struct iommu_map_table {
	unsigned long table_map_base;
	unsigned long table_shift;
	unsigned long nr_pools;
	void (*lazy_flush)(struct iommu_map_table *tbl);
	unsigned long poolsize;
	struct iommu_pool pools[IOMMU_NR_POOLS];
	u32 flags;
	struct iommu_pool large_pool;
	unsigned long *map;  // allocation bitmap, owned by the table's owner
};

__BEGIN_C
void iommu_tbl_pool_init(struct iommu_map_table *iommu, unsigned long num_entries, u32 table_shift,
                         void (*lazy_flush)(struct iommu_map_table *), bool large_pool, u32 npools,
                         bool skip_span_boundary_check);
// The first entry of `npages` free entries the device reaches under
// `mask`, or IOMMU_ERROR_CODE. `handle`, when given, is a hint in and the
// entry after the allocation out.
unsigned long iommu_tbl_range_alloc(struct device *dev, struct iommu_map_table *iommu,
                                    unsigned long npages, unsigned long *handle, u64 mask,
                                    unsigned int align_order);
// Frees `npages` entries from `entry`, or, when entry is IOMMU_ERROR_CODE,
// from the entry of bus address `dma_addr`.
void iommu_tbl_range_free(struct iommu_map_table *iommu, u64 dma_addr, unsigned long npages,
                          unsigned long entry);
__END_C
