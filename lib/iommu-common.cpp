// The pooled range allocator for IOMMU tables that drivers own. The table's
// entries are cut into up to 16 pools (and optionally a large pool for
// requests above 15 entries); each CPU starts in the pool its number hashes
// to, so concurrent allocations rarely meet on one lock. Each pool keeps a
// hint where the next search starts; wrapping back to the start of a pool
// means entries freed since the last flush may be reused, so the owner's
// lazy flush runs first.
#include <zorva/iommu-common.h>
#include <zorva/iommu-helper.h>
#include <zorva/bitmap.h>
#include <zorva/bug.h>
#include <zorva/cpumask.h>
#include <zorva/dma-mapping.h>
#include <zorva/kernel.h>
#include <zorva/once.h>
#include <zorva/percpu.h>

namespace {

// Requests above this many entries come from the large pool, when there is one.
constexpr unsigned long kLargeAlloc = 15;

DEFINE_PER_CPU(unsigned int, iommu_hash_common);

void setup_iommu_pool_hash()
{
	unsigned int cpu;
	// The 32-bit golden-ratio hash of the CPU number, top bits kept.
	for_each_possible_cpu(cpu)
		per_cpu(iommu_hash_common, cpu) = (u32)(cpu * 0x61c88647u) >> (32 - IOMMU_POOL_HASHBITS);
}

void set_flush(struct iommu_map_table *iommu) { iommu->flags |= IOMMU_NEED_FLUSH; }
void clear_flush(struct iommu_map_table *iommu) { iommu->flags &= ~IOMMU_NEED_FLUSH; }
bool need_flush(const struct iommu_map_table *iommu) { return iommu->flags & IOMMU_NEED_FLUSH; }

} // namespace

extern "C" {

void iommu_tbl_pool_init(struct iommu_map_table *iommu, unsigned long num_entries, u32 table_shift,
                         void (*lazy_flush)(struct iommu_map_table *), bool large_pool, u32 npools,
                         bool skip_span_boundary_check)
{
	DO_ONCE(setup_iommu_pool_hash);
	iommu->nr_pools = npools ? npools : IOMMU_NR_POOLS;
	BUG_ON(iommu->nr_pools > IOMMU_NR_POOLS);
	iommu->table_shift = table_shift;
	iommu->lazy_flush = lazy_flush;
	unsigned long start = 0;
	if (skip_span_boundary_check)
		iommu->flags |= IOMMU_NO_SPAN_BOUND;
	if (large_pool)
		iommu->flags |= IOMMU_HAS_LARGE_POOL;
	iommu->poolsize = (large_pool ? num_entries * 3 / 4 : num_entries) / iommu->nr_pools;
	// Empty pools would end before they start.
	BUG_ON(iommu->poolsize == 0);
	for (unsigned int i = 0; i < iommu->nr_pools; i++) {
		spin_lock_init(&(iommu->pools[i].lock));
		iommu->pools[i].start = start;
		iommu->pools[i].hint = start;
		start += iommu->poolsize;
		iommu->pools[i].end = start - 1;
	}
	if (!large_pool)
		return;
	// The large pool takes what the others leave.
	struct iommu_pool *p = &(iommu->large_pool);
	spin_lock_init(&(p->lock));
	p->start = start;
	p->hint = start;
	p->end = num_entries;
}

unsigned long iommu_tbl_range_alloc(struct device *dev, struct iommu_map_table *iommu,
                                    unsigned long npages, unsigned long *handle, u64 mask,
                                    unsigned int align_order)
{
	if (unlikely(npages == 0)) {
		WARN_ON_ONCE(1);
		return IOMMU_ERROR_CODE;
	}
	unsigned long align_mask = align_order > 0 ? ~0UL >> (BITS_PER_LONG - align_order) : 0;
	unsigned long table_base = iommu->table_map_base >> iommu->table_shift;
	// A device that reaches no entry of the table gets none.
	if (mask < table_base)
		return IOMMU_ERROR_CODE;

	unsigned int npools = iommu->nr_pools;
	bool largealloc = (iommu->flags & IOMMU_HAS_LARGE_POOL) && npages > kLargeAlloc;
	unsigned int pool_nr = 0;
	struct iommu_pool *pool;
	if (largealloc) {
		pool = &iommu->large_pool;
	} else {
		pool_nr = per_cpu(iommu_hash_common, smp_processor_id()) & (npools - 1);
		pool = &iommu->pools[pool_nr];
	}

	unsigned long flags;
	spin_lock_irqsave(&pool->lock, flags);
	unsigned long n;
	for (int pass = 0;; pass++) {
		unsigned long start = pool->hint;
		if (pass == 0 && handle && *handle && *handle >= pool->start && *handle < pool->end)
			start = *handle;
		unsigned long limit = pool->end;
		// A small pool after a large one, or a last allocation at the very
		// end: start over at the pool's start.
		if (start >= limit)
			start = pool->start;
		unsigned long shift = table_base;
		if (limit + shift > mask) {
			limit = mask - shift + 1;
			// Constrained to low entries: try the masked hint first, then
			// the low end of pool 0.
			if ((start & mask) >= limit || pass > 0) {
				spin_unlock(&pool->lock);
				pool = &iommu->pools[0];
				spin_lock(&pool->lock);
				start = pool->start;
			} else {
				start &= mask;
			}
		}

		unsigned long boundary_size;
		if (iommu->flags & IOMMU_NO_SPAN_BOUND) {
			// Only the end of the table bounds a run.
			shift = 0;
			boundary_size = iommu->poolsize * iommu->nr_pools;
		} else {
			boundary_size = ALIGN(dma_get_seg_boundary(dev) + 1, 1UL << iommu->table_shift) >>
			                iommu->table_shift;
		}
		n = iommu_area_alloc(iommu->map, limit, start, (unsigned int)npages, shift, boundary_size,
		                     align_mask);
		if (n != IOMMU_ERROR_CODE)
			break;
		if (pass == 0) {
			// Rescan this pool from its start.
			pool->hint = pool->start;
			set_flush(iommu);
		} else if (!largealloc && pass <= (int)npools) {
			spin_unlock(&pool->lock);
			pool_nr = (pool_nr + 1) & (npools - 1);
			pool = &iommu->pools[pool_nr];
			spin_lock(&pool->lock);
			pool->hint = pool->start;
			set_flush(iommu);
		} else {
			spin_unlock_irqrestore(&pool->lock, flags);
			return IOMMU_ERROR_CODE;
		}
	}

	if (iommu->lazy_flush && (n < pool->hint || need_flush(iommu))) {
		clear_flush(iommu);
		iommu->lazy_flush(iommu);
	}
	pool->hint = n + npages;
	if (handle)
		*handle = n + npages;
	spin_unlock_irqrestore(&pool->lock, flags);
	return n;
}

void iommu_tbl_range_free(struct iommu_map_table *iommu, u64 dma_addr, unsigned long npages,
                          unsigned long entry)
{
	if (entry == IOMMU_ERROR_CODE)
		entry = (dma_addr - iommu->table_map_base) >> iommu->table_shift;

	struct iommu_pool *pool;
	if ((iommu->flags & IOMMU_HAS_LARGE_POOL) && entry >= iommu->large_pool.start) {
		pool = &iommu->large_pool;
	} else {
		unsigned long pool_nr = entry / iommu->poolsize;
		BUG_ON(pool_nr >= iommu->nr_pools);
		pool = &iommu->pools[pool_nr];
	}
	unsigned long flags;
	spin_lock_irqsave(&pool->lock, flags);
	__bitmap_clear(iommu->map, (unsigned int)entry, (int)npages);
	spin_unlock_irqrestore(&pool->lock, flags);
}

}
