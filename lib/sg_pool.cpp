// Pools of scatter-gather entry arrays ("sgpool-8" to "sgpool-128"), each a
// slab cache with a reserve of two arrays, from which the block and SCSI
// layers build chained tables without sleeping.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/log2.h>
#include <zorva/bitops.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/mempool.h>
#include <zorva/scatterlist.h>

namespace {

struct sg_pool {
	unsigned int size; // entries per array
	const char *name;
	struct kmem_cache *slab;
	mempool_t *pool;
};

constexpr int kPoolCount = 5;
struct sg_pool sg_pools[kPoolCount] = {
	{8, "sgpool-8", nullptr, nullptr},     {16, "sgpool-16", nullptr, nullptr},
	{32, "sgpool-32", nullptr, nullptr},   {64, "sgpool-64", nullptr, nullptr},
	{128, "sgpool-128", nullptr, nullptr},
};
static_assert(SG_CHUNK_SIZE == 128, "the largest pool is the chunk size");

// The pool of arrays of at least nents entries.
unsigned int pool_index(unsigned int nents)
{
	BUG_ON(nents > SG_CHUNK_SIZE);
	if (nents <= 8)
		return 0;
	return (unsigned int)ilog2(roundup_pow_of_two(nents)) - 3;
}

struct scatterlist *sg_pool_alloc(unsigned int nents, gfp_t gfp)
{
	return (struct scatterlist *)mempool_alloc(sg_pools[pool_index(nents)].pool, gfp);
}

void sg_pool_free(struct scatterlist *sgl, unsigned int nents)
{
	mempool_free(sgl, sg_pools[pool_index(nents)].pool);
}

void sg_pools_teardown()
{
	for (struct sg_pool &sgp : sg_pools) {
		mempool_destroy(sgp.pool);
		kmem_cache_destroy(sgp.slab);
		sgp.pool = nullptr;
		sgp.slab = nullptr;
	}
}

} // namespace

extern "C" {

const char *sg_pool_name(unsigned int nents) { return sg_pools[pool_index(nents)].name; }

int sg_alloc_table_chained(struct sg_table *table, int nents, struct scatterlist *first_chunk)
{
	BUG_ON(!nents);
	// The caller's array (already the table's first entry) holds it all.
	if (first_chunk && nents <= SG_CHUNK_SIZE) {
		table->nents = table->orig_nents = nents;
		sg_init_table(table->sgl, nents);
		return 0;
	}
	int ret = __sg_alloc_table(table, nents, SG_CHUNK_SIZE, first_chunk, GFP_ATOMIC, sg_pool_alloc);
	if (unlikely(ret))
		sg_free_table_chained(table, first_chunk != nullptr);
	return ret;
}

void sg_free_table_chained(struct sg_table *table, bool first_chunk)
{
	if (first_chunk && table->orig_nents <= SG_CHUNK_SIZE)
		return;
	__sg_free_table(table, SG_CHUNK_SIZE, first_chunk, sg_pool_free);
}

int __init sg_pool_setup(void)
{
	for (struct sg_pool &sgp : sg_pools) {
		sgp.slab = kmem_cache_create(sgp.name, sgp.size * sizeof(struct scatterlist), 0,
		                             SLAB_HWCACHE_ALIGN, nullptr);
		if (!sgp.slab) {
			pr_err("SG_POOL: can't init sg slab %s\n", sgp.name);
			sg_pools_teardown();
			return -ENOMEM;
		}
		sgp.pool = mempool_create(2, mempool_alloc_slab, mempool_free_slab, sgp.slab);
		if (!sgp.pool) {
			pr_err("SG_POOL: can't init sg mempool %s\n", sgp.name);
			sg_pools_teardown();
			return -ENOMEM;
		}
	}
	return 0;
}

}

device_initcall(sg_pool_setup);
