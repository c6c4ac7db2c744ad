// The special-memory pool allocator, for memory the normal allocators do not
// manage (on-chip SRAM, device buffers, reserved carve-outs). A pool is a
// list of chunks, each an address range with a bitmap of allocation units of
// 2^min_alloc_order bytes. Allocation and freeing take no lock (units are
// claimed and released with compare-and-exchange), so they may run in any
// context, interrupts included. Where an allocation goes is decided by a
// placement function.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock_types.h>

struct device;
struct dt_node;
struct gen_pool;

// Placement: (bitmap, size in bits, first bit to consider, bits wanted,
// placement data, pool) -> first bit of the chosen area, or a value at or
// above the size when there is none.
typedef unsigned long (*genpool_algo_t)(unsigned long *map, unsigned long size,
                                        unsigned long start, unsigned int nr, void *data,
                                        struct gen_pool *pool);

struct gen_pool {
	spinlock_t lock;           // guards adding chunks only
	struct list_head chunks;   // newest first; read under RCU
	int min_alloc_order;       // one bitmap bit stands for 2^order bytes
	genpool_algo_t algo;
	void *data;
	const char *name;          // set for device-managed pools only
};

struct gen_pool_chunk {
	struct list_head next_chunk;
	atomic_t avail;            // bytes available
	phys_addr_t phys_addr;     // physical address of the start
	unsigned long start_addr;  // virtual start
	unsigned long end_addr;    // virtual end, inclusive
	unsigned long bits[];      // allocation bitmap, one bit per unit
};

// Data of gen_pool_first_fit_align: the alignment in bytes.
struct genpool_data_align {
	int align;
};

// Data of gen_pool_fixed_alloc: the offset from the chunk start in bytes.
struct genpool_data_fixed {
	unsigned long offset;
};

__BEGIN_C
struct gen_pool *gen_pool_create(int min_alloc_order, int nid);
int gen_pool_add_virt(struct gen_pool *pool, unsigned long virt, phys_addr_t phys, size_t size,
                      int nid);
phys_addr_t gen_pool_virt_to_phys(struct gen_pool *pool, unsigned long addr);
void gen_pool_destroy(struct gen_pool *pool);
unsigned long gen_pool_alloc(struct gen_pool *pool, size_t size);
unsigned long gen_pool_alloc_algo(struct gen_pool *pool, size_t size, genpool_algo_t algo,
                                  void *data);
void *gen_pool_dma_alloc(struct gen_pool *pool, size_t size, dma_addr_t *dma);
void gen_pool_free(struct gen_pool *pool, unsigned long addr, size_t size);
void gen_pool_for_each_chunk(struct gen_pool *pool,
                             void (*func)(struct gen_pool *pool, struct gen_pool_chunk *chunk,
                                          void *data),
                             void *data);
bool gen_pool_holds_range(struct gen_pool *pool, unsigned long start, size_t size);
size_t gen_pool_avail(struct gen_pool *pool);
size_t gen_pool_size(struct gen_pool *pool);
void gen_pool_set_algo(struct gen_pool *pool, genpool_algo_t algo, void *data);

unsigned long gen_pool_first_fit(unsigned long *map, unsigned long size, unsigned long start,
                                 unsigned int nr, void *data, struct gen_pool *pool);
unsigned long gen_pool_fixed_alloc(unsigned long *map, unsigned long size, unsigned long start,
                                   unsigned int nr, void *data, struct gen_pool *pool);
unsigned long gen_pool_first_fit_align(unsigned long *map, unsigned long size,
                                       unsigned long start, unsigned int nr, void *data,
                                       struct gen_pool *pool);
unsigned long gen_pool_first_fit_order_align(unsigned long *map, unsigned long size,
                                             unsigned long start, unsigned int nr, void *data,
                                             struct gen_pool *pool);
unsigned long gen_pool_best_fit(unsigned long *map, unsigned long size, unsigned long start,
                                unsigned int nr, void *data, struct gen_pool *pool);

struct gen_pool *devm_gen_pool_create(struct device *dev, int min_alloc_order, int nid,
                                      const char *name);
struct gen_pool *gen_pool_get(struct device *dev, const char *name);
struct gen_pool *of_gen_pool_get(struct dt_node *np, const char *propname, int index);
__END_C

// A chunk whose physical address is unknown.
static inline int gen_pool_add(struct gen_pool *pool, unsigned long addr, size_t size, int nid)
{
	return gen_pool_add_virt(pool, addr, (phys_addr_t)-1, size, nid);
}
