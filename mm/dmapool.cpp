// DMA pools: each pool page is one coherent DMA buffer cut into blocks; the
// free blocks of a page form a list threaded through the blocks themselves
// (each holds the offset of the next), laid out so that no block crosses the
// pool's boundary. A device's pools are listed in its "pools" file.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/log2.h>
#include <zorva/mutex.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/device.h>
#include <zorva/dma-mapping.h>
#include <zorva/dmapool.h>
#include <asm/memory.h>

namespace {

// Guards every device's pool list; pools_reg_lock serialises creation and
// destruction with the "pools" file coming and going.
DEFINE_MUTEX(pools_lock);
DEFINE_MUTEX(pools_reg_lock);

// A device record the driver core has not initialised yet has a zeroed
// list head: treat it as empty and initialise it (caller holds pools_lock).
struct list_head *device_pools(struct device *dev)
{
	if (!dev->dma_pools.next)
		INIT_LIST_HEAD(&dev->dma_pools);
	return &dev->dma_pools;
}

ssize_t pools_show(struct device *dev, struct device_attribute *attr, char *buf);

const struct device_attribute dev_attr_pools = {{"pools", 0444}, pools_show, nullptr};

ssize_t pools_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	size_t size = PAGE_SIZE;
	char *next = buf;
	int n = scnprintf(next, size, "poolinfo - 0.1\n");
	size -= n;
	next += n;

	mutex_lock(&pools_lock);
	struct dma_pool *pool;
	list_for_each_entry(pool, device_pools(dev), pools) {
		unsigned pages = 0;
		unsigned blocks = 0;
		unsigned long flags;
		struct dma_pool_page *page;
		spin_lock_irqsave(&pool->lock, flags);
		list_for_each_entry(page, &pool->page_list, page_list) {
			pages++;
			blocks += page->in_use;
		}
		spin_unlock_irqrestore(&pool->lock, flags);

		n = scnprintf(next, size, "%-16s %4u %4zu %4zu %2u\n", pool->name, blocks,
		              pages * (pool->allocation / pool->size), pool->size, pages);
		size -= n;
		next += n;
	}
	mutex_unlock(&pools_lock);
	return (ssize_t)(PAGE_SIZE - size);
}

void report(struct dma_pool *pool, const char *fmt, ...) __printf(2, 3);

void report(struct dma_pool *pool, const char *fmt, ...)
{
	char msg[128];
	va_list args;
	va_start(args, fmt);
	vsnprintf(msg, sizeof(msg), fmt, args);
	va_end(args);
	if (pool->dev)
		dev_err(pool->dev, "%s", msg);
	else
		pr_err("%s", msg);
}

// Threads the free list of a new page: each block's first word holds the
// offset of the next, and a block that would reach the next boundary
// starts at it instead.
void page_thread_blocks(struct dma_pool *pool, struct dma_pool_page *page)
{
	unsigned int offset = 0;
	unsigned int next_boundary = pool->boundary;
	do {
		unsigned int next = offset + pool->size;
		if (unlikely(next + pool->size >= next_boundary)) {
			next = next_boundary;
			next_boundary += pool->boundary;
		}
		*(u32 *)((char *)page->vaddr + offset) = next;
		offset = next;
	} while (offset < pool->allocation);
}

struct dma_pool_page *page_alloc(struct dma_pool *pool, gfp_t gfp)
{
	auto page = (struct dma_pool_page *)kmalloc(sizeof(struct dma_pool_page), gfp);
	if (!page)
		return nullptr;
	page->vaddr = dma_coherent_alloc(pool->dev, pool->allocation, &page->dma, gfp);
	if (!page->vaddr) {
		kfree(page);
		return nullptr;
	}
	page_thread_blocks(pool, page);
	page->in_use = 0;
	page->offset = 0;
	return page;
}

// The page holding the bus address, or null (caller holds the pool lock).
struct dma_pool_page *page_of(struct dma_pool *pool, dma_addr_t dma)
{
	struct dma_pool_page *page;
	list_for_each_entry(page, &pool->page_list, page_list) {
		if (dma < page->dma)
			continue;
		if (dma - page->dma < pool->allocation)
			return page;
	}
	return nullptr;
}

} // namespace

extern "C" {

struct dma_pool *dma_pool_create(const char *name, struct device *dev, size_t size, size_t align,
                                 size_t boundary)
{
	if (align == 0)
		align = 1;
	else if (!is_power_of_2(align))
		return nullptr;

	if (size == 0)
		return nullptr;
	if (size < 4)
		size = 4;
	if (size % align)
		size = ALIGN(size, align);

	size_t allocation = max(size, PAGE_SIZE);
	if (!boundary)
		boundary = allocation;
	else if (boundary < size || !is_power_of_2(boundary))
		return nullptr;
	// No block may run past the end of its page either.
	boundary = min(boundary, allocation);

	auto pool = (struct dma_pool *)kmalloc_node(sizeof(struct dma_pool), GFP_KERNEL, dev_to_node(dev));
	if (!pool)
		return nullptr;
	strscpy(pool->name, name, sizeof(pool->name));
	pool->dev = dev;
	INIT_LIST_HEAD(&pool->page_list);
	spin_lock_init(&pool->lock);
	pool->size = size;
	pool->boundary = boundary;
	pool->allocation = allocation;
	INIT_LIST_HEAD(&pool->pools);

	// A pool without a device is listed nowhere.
	if (!dev)
		return pool;

	mutex_lock(&pools_reg_lock);
	mutex_lock(&pools_lock);
	bool first = list_empty(device_pools(dev));
	list_add(&pool->pools, &dev->dma_pools);
	mutex_unlock(&pools_lock);
	if (first && device_create_file(dev, &dev_attr_pools)) {
		mutex_lock(&pools_lock);
		list_del(&pool->pools);
		mutex_unlock(&pools_lock);
		mutex_unlock(&pools_reg_lock);
		kfree(pool);
		return nullptr;
	}
	mutex_unlock(&pools_reg_lock);
	return pool;
}

void *dma_pool_alloc(struct dma_pool *pool, gfp_t gfp, dma_addr_t *handle)
{
	unsigned long flags;
	struct dma_pool_page *page;

	spin_lock_irqsave(&pool->lock, flags);
	list_for_each_entry(page, &pool->page_list, page_list) {
		if (page->offset < pool->allocation)
			goto ready;
	}
	spin_unlock_irqrestore(&pool->lock, flags);

	// A new page outside the lock: it may sleep.
	page = page_alloc(pool, gfp & ~__GFP_ZERO);
	if (!page)
		return nullptr;
	spin_lock_irqsave(&pool->lock, flags);
	list_add(&page->page_list, &pool->page_list);
ready:
	page->in_use++;
	unsigned int offset = page->offset;
	page->offset = *(u32 *)((char *)page->vaddr + offset);
	void *block = (char *)page->vaddr + offset;
	*handle = page->dma + offset;
	spin_unlock_irqrestore(&pool->lock, flags);

	if (gfp & __GFP_ZERO)
		memset(block, 0, pool->size);
	return block;
}

void dma_pool_free(struct dma_pool *pool, void *vaddr, dma_addr_t dma)
{
	unsigned long flags;
	spin_lock_irqsave(&pool->lock, flags);
	struct dma_pool_page *page = page_of(pool, dma);
	if (!page) {
		spin_unlock_irqrestore(&pool->lock, flags);
		report(pool, "dma_pool_free %s, %p/%lx (bad dma)\n", pool->name, vaddr, (unsigned long)dma);
		return;
	}
	// The CPU address must name the same block as the bus address: the
	// free list is written through it.
	unsigned long offset = (unsigned long)((char *)vaddr - (char *)page->vaddr);
	if (offset != dma - page->dma) {
		spin_unlock_irqrestore(&pool->lock, flags);
		report(pool, "dma_pool_free %s, %p (bad vaddr)/%lx\n", pool->name, vaddr, (unsigned long)dma);
		return;
	}
	page->in_use--;
	*(u32 *)vaddr = page->offset;
	page->offset = (u32)offset;
	spin_unlock_irqrestore(&pool->lock, flags);
}

void dma_pool_destroy(struct dma_pool *pool)
{
	if (!pool)
		return;

	if (pool->dev) {
		mutex_lock(&pools_reg_lock);
		mutex_lock(&pools_lock);
		list_del(&pool->pools);
		bool empty = list_empty(&pool->dev->dma_pools);
		mutex_unlock(&pools_lock);
		if (empty)
			device_remove_file(pool->dev, &dev_attr_pools);
		mutex_unlock(&pools_reg_lock);
	}

	struct dma_pool_page *page, *next;
	list_for_each_entry_safe(page, next, &pool->page_list, page_list) {
		list_del(&page->page_list);
		if (page->in_use) {
			// The device may still write there: leave the buffer alone.
			report(pool, "dma_pool_destroy %s, %p busy\n", pool->name, page->vaddr);
		} else {
			dma_coherent_free(pool->dev, pool->allocation, page->vaddr, page->dma);
		}
		kfree(page);
	}
	kfree(pool);
}

}

// ---- Device-managed pools ----

namespace {

void dmam_pool_release(struct device *dev, void *res) { dma_pool_destroy(*(struct dma_pool **)res); }

int dmam_pool_match(struct device *dev, void *res, void *match_data)
{
	return *(struct dma_pool **)res == match_data;
}

} // namespace

extern "C" {

struct dma_pool *dmam_pool_create(const char *name, struct device *dev, size_t size, size_t align,
                                  size_t allocation)
{
	auto ptr = (struct dma_pool **)devres_alloc(dmam_pool_release, sizeof(struct dma_pool *), GFP_KERNEL);
	if (!ptr)
		return nullptr;
	struct dma_pool *pool = *ptr = dma_pool_create(name, dev, size, align, allocation);
	if (pool)
		devres_add(dev, ptr);
	else
		devres_free(ptr);
	return pool;
}

void dmam_pool_destroy(struct dma_pool *pool)
{
	struct device *dev = pool->dev;
	WARN_ON(devres_release(dev, dmam_pool_release, dmam_pool_match, pool));
}

}
