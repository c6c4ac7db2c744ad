// vm_map_ram: fast mappings for short-lived use. Requests of up to 64 pages
// are carved, rounded up to a power of two, from the front of 8 MiB blocks
// kept per CPU, so that the common case takes neither vmap_area_lock nor the
// range tree; larger ones take a range of their own. Unmapping leaves the
// TLB alone: a block's freed part is only recorded (dirty count and range)
// and flushed by the next purge or vm_unmap_aliases; a block whose 128 pages
// are all freed goes back to the range tree lazily.
#include <zorva/percpu.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/log2.h>
#include <zorva/radix-tree.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/sched.h>
#include <asm/pgtable.h>
#include "vmalloc_internal.h"

namespace {

constexpr unsigned long kBlockPages = 128;
constexpr unsigned long kBlockSize = kBlockPages << PAGE_SHIFT;  // 8 MiB
constexpr unsigned int kMaxBlockAlloc = 64;                      // pages per request

struct vmap_block {
	spinlock_t lock;
	struct vmap_area *va;
	// Never-used pages at the end of the block, and pages freed since, with
	// the page offsets bounding the freed part.
	unsigned long free, dirty;
	unsigned long dirty_start, dirty_end;
	struct list_head free_list;
	struct rcu_head rcu_head;
	struct list_head purge;
};

// One per possible CPU: the blocks that still have free pages.
struct vmap_block_cpu_queue {
	spinlock_t lock;
	struct list_head free;
};

DEFINE_PER_CPU(struct vmap_block_cpu_queue, block_queues);
// Set once the queues are set up.
bool block_queues_ready;

// Every live block, by its index in the vmalloc range.
DEFINE_SPINLOCK(vmap_block_tree_lock);
RADIX_TREE(vmap_block_tree, GFP_ATOMIC);

inline unsigned long block_index(unsigned long addr) { return (addr - VMALLOC_START) / kBlockSize; }

inline unsigned int pages_order(unsigned int count) { return count <= 1 ? 0 : ilog2(count - 1) + 1; }

unsigned long block_addr(const struct vmap_block *vb, unsigned long page_off)
{
	unsigned long addr = vb->va->va_start + (page_off << PAGE_SHIFT);
	BUG_ON(block_index(addr) != block_index(vb->va->va_start));
	return addr;
}

void vmap_block_free_rcu(struct rcu_head *head) { kfree(container_of(head, struct vmap_block, rcu_head)); }

void vmap_block_free(struct vmap_block *vb)
{
	spin_lock(&vmap_block_tree_lock);
	void *tmp = radix_tree_delete(&vmap_block_tree, block_index(vb->va->va_start));
	spin_unlock(&vmap_block_tree_lock);
	BUG_ON(tmp != vb);

	vmap_area_free_lazy(vb->va);
	call_rcu(&vb->rcu_head, vmap_block_free_rcu);
}

// A new block on this CPU's node: its first 2^order pages are handed out.
void *vmap_block_new(unsigned int order, gfp_t gfp)
{
	int node = numa_node_id();
	auto vb = (struct vmap_block *)kmalloc_node(sizeof(struct vmap_block), gfp & GFP_RECLAIM_MASK, node);
	if (unlikely(!vb))
		return ERR_PTR(-ENOMEM);

	struct vmap_area *va = alloc_vmap_area(kBlockSize, kBlockSize, VMALLOC_START, VMALLOC_END, node, gfp);
	if (IS_ERR(va)) {
		kfree(vb);
		return va;
	}
	int err = radix_tree_preload(gfp);
	if (unlikely(err)) {
		kfree(vb);
		vmap_area_free(va);
		return ERR_PTR(err);
	}

	spin_lock_init(&vb->lock);
	vb->va = va;
	BUG_ON(kBlockPages <= (1UL << order));
	vb->free = kBlockPages - (1UL << order);
	vb->dirty = 0;
	vb->dirty_start = kBlockPages;
	vb->dirty_end = 0;
	INIT_LIST_HEAD(&vb->free_list);
	void *vaddr = (void *)block_addr(vb, 0);

	spin_lock(&vmap_block_tree_lock);
	err = radix_tree_insert(&vmap_block_tree, block_index(va->va_start), vb);
	spin_unlock(&vmap_block_tree_lock);
	BUG_ON(err);
	radix_tree_preload_end();

	preempt_disable();
	struct vmap_block_cpu_queue *vbq = this_cpu_ptr(&block_queues);
	spin_lock(&vbq->lock);
	list_add_rcu(&vb->free_list, vbq->free.prev);
	spin_unlock(&vbq->lock);
	preempt_enable();
	return vaddr;
}

// 2^order pages from the first block of this CPU's queue with room.
void *vmap_block_alloc(unsigned long size, gfp_t gfp)
{
	BUG_ON(size & ~PAGE_MASK);
	BUG_ON(size > ((unsigned long)kMaxBlockAlloc << PAGE_SHIFT));
	if (WARN_ON(size == 0))
		return nullptr;
	unsigned int order = pages_order(size >> PAGE_SHIFT);

	void *vaddr = nullptr;
	rcu_read_lock();
	preempt_disable();
	struct vmap_block_cpu_queue *vbq = this_cpu_ptr(&block_queues);
	struct vmap_block *vb;
	list_for_each_entry_rcu(vb, &vbq->free, free_list) {
		spin_lock(&vb->lock);
		if (vb->free < (1UL << order)) {
			spin_unlock(&vb->lock);
			continue;
		}
		vaddr = (void *)block_addr(vb, kBlockPages - vb->free);
		vb->free -= 1UL << order;
		if (vb->free == 0) {
			spin_lock(&vbq->lock);
			list_del_rcu(&vb->free_list);
			spin_unlock(&vbq->lock);
		}
		spin_unlock(&vb->lock);
		break;
	}
	preempt_enable();
	rcu_read_unlock();

	return vaddr ? vaddr : vmap_block_new(order, gfp);
}

void vmap_block_release(unsigned long addr, unsigned long size)
{
	BUG_ON(size & ~PAGE_MASK);
	BUG_ON(size > ((unsigned long)kMaxBlockAlloc << PAGE_SHIFT));
	unsigned int order = pages_order(size >> PAGE_SHIFT);
	unsigned long offset = (addr & (kBlockSize - 1)) >> PAGE_SHIFT;

	rcu_read_lock();
	auto vb = (struct vmap_block *)radix_tree_lookup(&vmap_block_tree, block_index(addr));
	rcu_read_unlock();
	BUG_ON(!vb);

	unmap_kernel_range_noflush(addr, size);

	spin_lock(&vb->lock);
	vb->dirty_start = min(vb->dirty_start, offset);
	vb->dirty_end = max(vb->dirty_end, offset + (1UL << order));
	vb->dirty += 1UL << order;
	if (vb->dirty == kBlockPages) {
		BUG_ON(vb->free);
		spin_unlock(&vb->lock);
		vmap_block_free(vb);
		return;
	}
	spin_unlock(&vb->lock);
}

// Releases the blocks of one CPU whose used pages have all been freed.
void purge_fragmented_blocks(unsigned int cpu)
{
	LIST_HEAD(purge);
	struct vmap_block_cpu_queue *vbq = &per_cpu(block_queues, cpu);
	struct vmap_block *vb, *n;

	rcu_read_lock();
	list_for_each_entry_rcu(vb, &vbq->free, free_list) {
		if (!(vb->free + vb->dirty == kBlockPages && vb->dirty != kBlockPages))
			continue;
		spin_lock(&vb->lock);
		if (vb->free + vb->dirty == kBlockPages && vb->dirty != kBlockPages) {
			vb->free = 0;
			vb->dirty = kBlockPages;
			vb->dirty_start = 0;
			vb->dirty_end = kBlockPages;
			spin_lock(&vbq->lock);
			list_del_rcu(&vb->free_list);
			spin_unlock(&vbq->lock);
			spin_unlock(&vb->lock);
			list_add_tail(&vb->purge, &purge);
		} else {
			spin_unlock(&vb->lock);
		}
	}
	rcu_read_unlock();

	list_for_each_entry_safe(vb, n, &purge, purge) {
		list_del(&vb->purge);
		vmap_block_free(vb);
	}
}

} // namespace

extern "C" {

int vmap_blocks_setup(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		spin_lock_init(&per_cpu(block_queues, cpu).lock);
		INIT_LIST_HEAD(&per_cpu(block_queues, cpu).free);
	}
	block_queues_ready = true;
	return 0;
}

void vmap_block_purge_fragmented(void)
{
	if (!block_queues_ready)
		return;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		purge_fragmented_blocks(cpu);
}

void *vm_map_ram(struct page **pages, unsigned int count, int node, u64 prot)
{
	unsigned long size = (unsigned long)count << PAGE_SHIFT;
	unsigned long addr;
	void *mem;

	if (likely(count <= kMaxBlockAlloc)) {
		mem = vmap_block_alloc(size, GFP_KERNEL);
		if (IS_ERR_OR_NULL(mem))
			return nullptr;
		addr = (unsigned long)mem;
	} else {
		struct vmap_area *va = alloc_vmap_area(size, PAGE_SIZE, VMALLOC_START, VMALLOC_END, node, GFP_KERNEL);
		if (IS_ERR(va))
			return nullptr;
		addr = va->va_start;
		mem = (void *)addr;
	}
	if (kernel_range_map_pages(addr, size, prot, pages) < 0) {
		vm_unmap_ram(mem, count);
		return nullptr;
	}
	return mem;
}

void vm_unmap_ram(const void *mem, unsigned int count)
{
	unsigned long size = (unsigned long)count << PAGE_SHIFT;
	unsigned long addr = (unsigned long)mem;

	BUG_ON(!addr);
	BUG_ON(addr < VMALLOC_START);
	BUG_ON(addr > VMALLOC_END);
	BUG_ON(addr & ~PAGE_MASK);

	if (likely(count <= kMaxBlockAlloc)) {
		vmap_block_release(addr, size);
		return;
	}
	struct vmap_area *va = vmap_area_find(addr);
	BUG_ON(!va);
	unmap_kernel_range_noflush(va->va_start, va->va_end - va->va_start);
	vmap_area_free_lazy(va);
}

void vm_unmap_aliases(void)
{
	if (unlikely(!vmap_initialized))
		return;

	// Every block with a freed part widens the range, full blocks (which
	// have left their CPU's queue) included: the tree holds them all.
	unsigned long start = ~0UL, end = 0;
	bool flush = false;
	struct vmap_block *batch[16];
	unsigned long index = 0;
	unsigned int found;
	do {
		rcu_read_lock();
		found = radix_tree_gang_lookup(&vmap_block_tree, (void **)batch, index, ARRAY_SIZE(batch));
		for (unsigned int i = 0; i < found; i++) {
			struct vmap_block *vb = batch[i];
			spin_lock(&vb->lock);
			if (vb->dirty) {
				unsigned long va_start = vb->va->va_start;
				start = min(start, va_start + (vb->dirty_start << PAGE_SHIFT));
				end = max(end, va_start + (vb->dirty_end << PAGE_SHIFT));
				flush = true;
			}
			index = block_index(vb->va->va_start) + 1;
			spin_unlock(&vb->lock);
		}
		rcu_read_unlock();
	} while (found == ARRAY_SIZE(batch));

	mutex_lock(&vmap_purge_lock);
	vmap_block_purge_fragmented();
	if (!vmap_purge_lazy(start, end) && flush)
		flush_tlb_kernel_range(start, end);
	mutex_unlock(&vmap_purge_lock);
}

}
