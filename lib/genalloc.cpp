// The special-memory pool allocator.
//
// Units are claimed and released word by word with compare-and-exchange: a
// run of bits either all goes from clear to set (or set to clear), or the
// operation stops at the first word where some bit was already in the wanted
// state and reports how much of the run it did not reach. An allocation that
// loses a race that way gives back what it had set and searches again, so
// allocation and freeing never take a lock. Chunks are only ever added (at
// the list head, under the pool's lock, published for RCU readers) until the
// pool is destroyed.
#include <zorva/genalloc.h>
#include <zorva/spinlock.h>
#include <zorva/list.h>
#include <zorva/bitmap.h>
#include <zorva/find_bit.h>
#include <zorva/log2.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/bug.h>
#include <zorva/start.h>
#include <zorva/rcupdate.h>
#include <zorva/device.h>
#include <zorva/of.h>
#include <zorva/of_platform.h>

namespace {


// Sets (or clears) the bits of mask in one word, all or nothing: -EBUSY when
// any of them already was set (or clear).
int set_bits_ll(unsigned long *addr, unsigned long mask)
{
	unsigned long val = __atomic_load_n(addr, __ATOMIC_RELAXED);

	do {
		if (val & mask)
			return -EBUSY;
	} while (!__atomic_compare_exchange_n(addr, &val, val | mask, false, __ATOMIC_SEQ_CST,
	                                      __ATOMIC_RELAXED));
	return 0;
}

int clear_bits_ll(unsigned long *addr, unsigned long mask)
{
	unsigned long val = __atomic_load_n(addr, __ATOMIC_RELAXED);

	do {
		if ((val & mask) != mask)
			return -EBUSY;
	} while (!__atomic_compare_exchange_n(addr, &val, val & ~mask, false, __ATOMIC_SEQ_CST,
	                                      __ATOMIC_RELAXED));
	return 0;
}

// Sets (clears) the run of nr bits from start word by word; returns the
// number of bits of the run not reached when a word failed, else 0.
template <int (*op)(unsigned long *, unsigned long)>
unsigned long bitmap_run_ll(unsigned long *map, unsigned long start, unsigned long nr)
{
	unsigned long *p = map + start / BITS_PER_LONG;
	const unsigned long end = start + nr;
	unsigned long bits_in_word = BITS_PER_LONG - start % BITS_PER_LONG;
	unsigned long mask = ~0UL << (start % BITS_PER_LONG);

	while (nr >= bits_in_word) {
		if (op(p, mask))
			return nr;
		nr -= bits_in_word;
		bits_in_word = BITS_PER_LONG;
		mask = ~0UL;
		p++;
	}
	if (nr) {
		// The last word: only the bits below the run's end.
		mask &= ~0UL >> (-end & (BITS_PER_LONG - 1));
		if (op(p, mask))
			return nr;
	}
	return 0;
}

unsigned long bitmap_set_ll(unsigned long *map, unsigned long start, unsigned long nr)
{
	return bitmap_run_ll<set_bits_ll>(map, start, nr);
}

unsigned long bitmap_clear_ll(unsigned long *map, unsigned long start, unsigned long nr)
{
	return bitmap_run_ll<clear_bits_ll>(map, start, nr);
}

size_t chunk_size(const struct gen_pool_chunk *chunk)
{
	return chunk->end_addr - chunk->start_addr + 1;
}

int avail_read(const struct gen_pool_chunk *chunk)
{
	return __atomic_load_n(&chunk->avail.counter, __ATOMIC_RELAXED);
}

void avail_add(struct gen_pool_chunk *chunk, int bytes)
{
	__atomic_fetch_add(&chunk->avail.counter, bytes, __ATOMIC_SEQ_CST);
}

} // namespace

extern "C" {

struct gen_pool *gen_pool_create(int min_alloc_order, int nid)
{
	struct gen_pool *pool = (struct gen_pool *)kmalloc_node(sizeof(*pool), GFP_KERNEL, nid);

	if (pool) {
		spin_lock_init(&pool->lock);
		INIT_LIST_HEAD(&pool->chunks);
		pool->min_alloc_order = min_alloc_order;
		pool->algo = gen_pool_first_fit;
		pool->data = nullptr;
		pool->name = nullptr;
	}
	return pool;
}

int gen_pool_add_virt(struct gen_pool *pool, unsigned long virt, phys_addr_t phys, size_t size,
                      int nid)
{
	unsigned long nbits = size >> pool->min_alloc_order;
	size_t nbytes = sizeof(struct gen_pool_chunk) +
	                DIV_ROUND_UP(nbits, BITS_PER_LONG) * sizeof(unsigned long);
	struct gen_pool_chunk *chunk =
		(struct gen_pool_chunk *)kzalloc_node(nbytes, GFP_KERNEL, nid);

	if (unlikely(!chunk))
		return -ENOMEM;

	chunk->phys_addr = phys;
	chunk->start_addr = virt;
	chunk->end_addr = virt + size - 1;
	chunk->avail.counter = (int)size;

	spin_lock(&pool->lock);
	list_add_rcu(&chunk->next_chunk, &pool->chunks);
	spin_unlock(&pool->lock);
	return 0;
}

phys_addr_t gen_pool_virt_to_phys(struct gen_pool *pool, unsigned long addr)
{
	struct gen_pool_chunk *chunk;
	phys_addr_t paddr = (phys_addr_t)-1;

	rcu_read_lock();
	list_for_each_entry_rcu(chunk, &pool->chunks, next_chunk) {
		if (addr >= chunk->start_addr && addr <= chunk->end_addr) {
			paddr = chunk->phys_addr + (addr - chunk->start_addr);
			break;
		}
	}
	rcu_read_unlock();
	return paddr;
}

// Nobody else may use the pool any more; a chunk with units still allocated
// is a BUG.
void gen_pool_destroy(struct gen_pool *pool)
{
	struct gen_pool_chunk *chunk, *next;
	int order = pool->min_alloc_order;

	list_for_each_entry_safe(chunk, next, &pool->chunks, next_chunk) {
		list_del(&chunk->next_chunk);
		unsigned long end_bit = chunk_size(chunk) >> order;
		BUG_ON(find_next_bit(chunk->bits, end_bit, 0) < end_bit);
		kfree(chunk);
	}
	kfree_const(pool->name);
	kfree(pool);
}

unsigned long gen_pool_alloc(struct gen_pool *pool, size_t size)
{
	return gen_pool_alloc_algo(pool, size, pool->algo, pool->data);
}

unsigned long gen_pool_alloc_algo(struct gen_pool *pool, size_t size, genpool_algo_t algo,
                                  void *data)
{
	struct gen_pool_chunk *chunk;
	unsigned long addr = 0;
	int order = pool->min_alloc_order;

	if (size == 0)
		return 0;

	unsigned long nbits = (size + (1UL << order) - 1) >> order;

	rcu_read_lock();
	list_for_each_entry_rcu(chunk, &pool->chunks, next_chunk) {
		if (size > (size_t)avail_read(chunk))
			continue;

		unsigned long start_bit = 0;
		unsigned long end_bit = chunk_size(chunk) >> order;
		for (;;) {
			start_bit = algo(chunk->bits, end_bit, start_bit, (unsigned int)nbits, data, pool);
			if (start_bit >= end_bit)
				break;
			unsigned long remain = bitmap_set_ll(chunk->bits, start_bit, nbits);
			if (!remain)
				break;
			// A racing allocation took part of the area: give back what was
			// set here and search again.
			remain = bitmap_clear_ll(chunk->bits, start_bit, nbits - remain);
			BUG_ON(remain);
		}
		if (start_bit >= end_bit)
			continue;

		addr = chunk->start_addr + (start_bit << order);
		avail_add(chunk, -(int)(nbits << order));
		break;
	}
	rcu_read_unlock();
	return addr;
}

void *gen_pool_dma_alloc(struct gen_pool *pool, size_t size, dma_addr_t *dma)
{
	if (!pool)
		return nullptr;

	unsigned long vaddr = gen_pool_alloc(pool, size);
	if (!vaddr)
		return nullptr;
	if (dma)
		*dma = gen_pool_virt_to_phys(pool, vaddr);
	return (void *)vaddr;
}

void gen_pool_free(struct gen_pool *pool, unsigned long addr, size_t size)
{
	struct gen_pool_chunk *chunk;
	int order = pool->min_alloc_order;
	unsigned long nbits = (size + (1UL << order) - 1) >> order;

	rcu_read_lock();
	list_for_each_entry_rcu(chunk, &pool->chunks, next_chunk) {
		if (addr >= chunk->start_addr && addr <= chunk->end_addr) {
			BUG_ON(addr + size - 1 > chunk->end_addr);
			unsigned long start_bit = (addr - chunk->start_addr) >> order;
			unsigned long remain = bitmap_clear_ll(chunk->bits, start_bit, nbits);
			BUG_ON(remain);
			avail_add(chunk, (int)(nbits << order));
			rcu_read_unlock();
			return;
		}
	}
	rcu_read_unlock();
	BUG();
}

void gen_pool_for_each_chunk(struct gen_pool *pool,
                             void (*func)(struct gen_pool *pool, struct gen_pool_chunk *chunk,
                                          void *data),
                             void *data)
{
	struct gen_pool_chunk *chunk;

	rcu_read_lock();
	list_for_each_entry_rcu(chunk, &pool->chunks, next_chunk)
		func(pool, chunk, data);
	rcu_read_unlock();
}

bool gen_pool_holds_range(struct gen_pool *pool, unsigned long start, size_t size)
{
	struct gen_pool_chunk *chunk;
	unsigned long end = start + size - 1;
	bool found = false;

	rcu_read_lock();
	list_for_each_entry_rcu(chunk, &pool->chunks, next_chunk) {
		if (start >= chunk->start_addr && start <= chunk->end_addr) {
			found = end <= chunk->end_addr;
			break;
		}
	}
	rcu_read_unlock();
	return found;
}

size_t gen_pool_avail(struct gen_pool *pool)
{
	struct gen_pool_chunk *chunk;
	size_t avail = 0;

	rcu_read_lock();
	list_for_each_entry_rcu(chunk, &pool->chunks, next_chunk)
		avail += avail_read(chunk);
	rcu_read_unlock();
	return avail;
}

size_t gen_pool_size(struct gen_pool *pool)
{
	struct gen_pool_chunk *chunk;
	size_t size = 0;

	rcu_read_lock();
	list_for_each_entry_rcu(chunk, &pool->chunks, next_chunk)
		size += chunk_size(chunk);
	rcu_read_unlock();
	return size;
}

void gen_pool_set_algo(struct gen_pool *pool, genpool_algo_t algo, void *data)
{
	rcu_read_lock();
	pool->algo = algo ? algo : gen_pool_first_fit;
	pool->data = data;
	rcu_read_unlock();
}

unsigned long gen_pool_first_fit(unsigned long *map, unsigned long size, unsigned long start,
                                 unsigned int nr, void *data, struct gen_pool *pool)
{
	return bitmap_find_next_zero_area(map, size, start, nr, 0);
}

unsigned long gen_pool_first_fit_align(unsigned long *map, unsigned long size,
                                       unsigned long start, unsigned int nr, void *data,
                                       struct gen_pool *pool)
{
	struct genpool_data_align *alignment = (struct genpool_data_align *)data;
	int order = pool->min_alloc_order;
	unsigned long align_mask = ((alignment->align + (1UL << order) - 1) >> order) - 1;

	return bitmap_find_next_zero_area(map, size, start, nr, align_mask);
}

unsigned long gen_pool_fixed_alloc(unsigned long *map, unsigned long size, unsigned long start,
                                   unsigned int nr, void *data, struct gen_pool *pool)
{
	struct genpool_data_fixed *fixed_data = (struct genpool_data_fixed *)data;
	int order = pool->min_alloc_order;
	unsigned long offset_bit = fixed_data->offset >> order;

	if (WARN_ON(fixed_data->offset & ((1UL << order) - 1)))
		return size;

	unsigned long start_bit = bitmap_find_next_zero_area(map, size, start + offset_bit, nr, 0);
	return start_bit == offset_bit ? start_bit : size;
}

unsigned long gen_pool_first_fit_order_align(unsigned long *map, unsigned long size,
                                             unsigned long start, unsigned int nr, void *data,
                                             struct gen_pool *pool)
{
	unsigned long align_mask = roundup_pow_of_two(nr) - 1;

	return bitmap_find_next_zero_area(map, size, start, nr, align_mask);
}

// The smallest free area that fits; an exact fit ends the search at once.
unsigned long gen_pool_best_fit(unsigned long *map, unsigned long size, unsigned long start,
                                unsigned int nr, void *data, struct gen_pool *pool)
{
	unsigned long start_bit = size;
	unsigned long len = size + 1;
	unsigned long index = bitmap_find_next_zero_area(map, size, start, nr, 0);

	while (index < size) {
		unsigned long next_bit = find_next_bit(map, size, index + nr);
		if (next_bit - index < len) {
			len = next_bit - index;
			start_bit = index;
			if (len == nr)
				return start_bit;
		}
		index = bitmap_find_next_zero_area(map, size, next_bit + 1, nr, 0);
	}
	return start_bit;
}

}

// Device-managed pools: the managed record holds the pool pointer.

namespace {

void devm_gen_pool_release(struct device *dev, void *res)
{
	gen_pool_destroy(*(struct gen_pool **)res);
}

// A null name matches only a pool without a name.
int devm_gen_pool_match(struct device *dev, void *res, void *data)
{
	struct gen_pool **p = (struct gen_pool **)res;
	const char *name = (const char *)data;

	if (!name && !(*p)->name)
		return 1;
	if (!name || !(*p)->name)
		return 0;
	return !strcmp(name, (*p)->name);
}

} // namespace

extern "C" {

struct gen_pool *gen_pool_get(struct device *dev, const char *name)
{
	struct gen_pool **p = (struct gen_pool **)devres_find(dev, devm_gen_pool_release,
	                                                      devm_gen_pool_match, (void *)name);

	return p ? *p : nullptr;
}

struct gen_pool *devm_gen_pool_create(struct device *dev, int min_alloc_order, int nid,
                                      const char *name)
{
	const char *pool_name = nullptr;

	// A device's pools are told apart by name.
	if (gen_pool_get(dev, name))
		return (struct gen_pool *)ERR_PTR(-EINVAL);

	if (name) {
		pool_name = kstrdup_const(name, GFP_KERNEL);
		if (!pool_name)
			return (struct gen_pool *)ERR_PTR(-ENOMEM);
	}

	struct gen_pool **ptr =
		(struct gen_pool **)devres_alloc_node(devm_gen_pool_release, sizeof(*ptr), GFP_KERNEL, nid);
	if (ptr) {
		struct gen_pool *pool = gen_pool_create(min_alloc_order, nid);
		if (pool) {
			*ptr = pool;
			pool->name = pool_name;
			devres_add(dev, ptr);
			return pool;
		}
		devres_free(ptr);
	}
	kfree_const(pool_name);
	return (struct gen_pool *)ERR_PTR(-ENOMEM);
}

// The pool a device-tree property refers to: the unnamed pool of the
// referenced node's own platform device, or else the pool that the parent
// node's device created under the node's "label" (or its name).
struct gen_pool *of_gen_pool_get(struct dt_node *np, const char *propname, int index)
{
	const char *name = nullptr;
	struct gen_pool *pool = nullptr;
	struct dt_node *np_pool = of_parse_phandle(np, propname, index);

	if (!np_pool)
		return nullptr;

	struct platform_device *pdev = of_find_device_by_node(np_pool);
	if (!pdev) {
		struct dt_node *parent = of_get_parent(np_pool);
		pdev = of_find_device_by_node(parent);
		of_node_put(parent);

		of_property_read_string(np_pool, "label", &name);
		if (!name)
			name = np_pool->name;
	}
	if (pdev)
		pool = gen_pool_get(&pdev->dev, name);
	of_node_put(np_pool);
	return pool;
}

}
