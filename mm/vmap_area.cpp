// The ranges of the vmalloc and module space: a red-black tree and an
// address-ordered list of vmap_area records, the free-range search (which
// starts from a cached node when the request is no more permissive than the
// one the cache was built for), and the lazy release: unmapped ranges stay
// in the tree, queued on a lock-free list, until the queued total passes a
// threshold; one purge then flushes the TLB over a range covering all of
// them and erases them together.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/log2.h>
#include <zorva/bitops.h>
#include <zorva/printk.h>
#include <zorva/ratelimit.h>
#include <zorva/notifier.h>
#include <zorva/cpumask.h>
#include <zorva/sched.h>
#include <zorva/kmemleak.h>
#include <asm/pgtable.h>
#include <asm/frame.h>
#include "vmalloc_internal.h"

extern "C" {

DEFINE_SPINLOCK(vmap_area_lock);
LIST_HEAD(vmap_area_list);
struct rb_tree_root vmap_area_root = RB_ROOT;
unsigned long vmap_pcpu_hole = VMALLOC_END;
DEFINE_MUTEX(vmap_purge_lock);
atomic_long_t vmap_lazy_pages;
bool vmap_initialized;

}

namespace {

// The search cache: the node the last search ended at, the largest hole
// seen below it, and the start and alignment it was computed for.
struct rb_tree_node *free_vmap_cache;
unsigned long cached_hole_size;
unsigned long cached_vstart;
unsigned long cached_align;

LLIST_HEAD(vmap_purge_list);
// Set by vmap_force_purge_next: the next lazy free purges whatever the
// count. A flag rather than an inflated count, which would stay inflated
// (purges subtract only real pages) and purge on every free after.
bool purge_next_forced;
struct blocking_notifier_head vmap_notify_list = BLOCKING_NOTIFIER_INIT(vmap_notify_list);
DEFINE_RATELIMIT_STATE(alloc_vmap_area_rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST);

inline unsigned long va_pages(const struct vmap_area *va) { return (va->va_end - va->va_start) >> PAGE_SHIFT; }

inline struct vmap_area *va_of(struct rb_tree_node *n) { return rb_entry(n, struct vmap_area, rb_node); }

// Whether rescheduling is due (the purge yields its lock then).
inline bool resched_due() { return READ_ONCE(current->thread_flags) & (1UL << TIF_NEED_RESCHED); }

void vmap_area_free_rcu(struct rcu_head *head) { kfree(container_of(head, struct vmap_area, rcu_head)); }

// Drops the search cache.
void cache_drop()
{
	free_vmap_cache = nullptr;
	cached_hole_size = 0;
}

// The lowest range whose end is at or above addr (stopping early at one
// that holds addr), or null when every range ends below addr.
struct vmap_area *first_ending_at_or_above(unsigned long addr)
{
	struct vmap_area *first = nullptr;
	for (struct rb_tree_node *n = vmap_area_root.node; n;) {
		struct vmap_area *tmp = va_of(n);
		if (tmp->va_end >= addr) {
			first = tmp;
			if (tmp->va_start <= addr)
				break;
			n = n->left;
		} else {
			n = n->right;
		}
	}
	return first;
}

// The search proper, under vmap_area_lock: the start of a free hole or
// none (wrap-around or no room below vend).
bool find_hole(unsigned long size, unsigned long align, unsigned long vstart, unsigned long vend,
               unsigned long *out)
{
	if (!free_vmap_cache || size < cached_hole_size || vstart < cached_vstart ||
	    align < cached_align)
		cache_drop();
	cached_vstart = vstart;
	cached_align = align;

	unsigned long addr;
	struct vmap_area *first;
	if (free_vmap_cache) {
		first = va_of(free_vmap_cache);
		addr = ALIGN(first->va_end, align);
		if (addr < vstart) {
			cache_drop();
			return find_hole(size, align, vstart, vend, out);
		}
		if (addr + size < addr)
			return false;
	} else {
		addr = ALIGN(vstart, align);
		if (addr + size < addr)
			return false;
		first = first_ending_at_or_above(addr);
		if (!first)
			goto found;
	}

	// Step over the ranges in the way, remembering the largest hole
	// passed below the final position.
	while (addr + size > first->va_start && addr + size <= vend) {
		if (addr + cached_hole_size < first->va_start)
			cached_hole_size = first->va_start - addr;
		addr = ALIGN(first->va_end, align);
		if (addr + size < addr)
			return false;
		if (list_is_last(&first->list, &vmap_area_list))
			break;
		first = list_next_entry(first, list);
	}
found:
	if (addr + size > vend)
		return false;
	*out = addr;
	return true;
}

// The search, falling back to a full search from vstart when one that
// started at the cache node fails: holes below the node may still fit a
// request whose end lies below it.
bool find_hole_complete(unsigned long size, unsigned long align, unsigned long vstart,
                        unsigned long vend, unsigned long *out)
{
	bool cached = free_vmap_cache && size >= cached_hole_size && vstart >= cached_vstart &&
	              align >= cached_align;
	if (find_hole(size, align, vstart, vend, out))
		return true;
	if (!cached)
		return false;
	cache_drop();
	return find_hole(size, align, vstart, vend, out);
}

} // namespace

extern "C" {

void vmap_area_insert(struct vmap_area *va)
{
	struct rb_tree_node **p = &vmap_area_root.node, *parent = nullptr;
	while (*p) {
		parent = *p;
		struct vmap_area *tmp = va_of(parent);
		if (va->va_end <= tmp->va_start)
			p = &parent->left;
		else if (va->va_start >= tmp->va_end)
			p = &parent->right;
		else
			BUG();  // ranges never overlap
	}
	rb_link_node(&va->rb_node, parent, p);
	rb_insert_color(&va->rb_node, &vmap_area_root);

	// Right after its predecessor in address order.
	struct rb_tree_node *prev = rb_prev(&va->rb_node);
	list_add_rcu(&va->list, prev ? &va_of(prev)->list : &vmap_area_list);
}

struct vmap_area *alloc_vmap_area(unsigned long size, unsigned long align, unsigned long vstart,
                                  unsigned long vend, int node, gfp_t gfp)
{
	BUG_ON(!size || (size & ~PAGE_MASK));
	BUG_ON(!is_power_of_2(align));

	struct vmap_area *va = (struct vmap_area *)kmalloc_node(sizeof(*va), gfp & GFP_RECLAIM_MASK, node);
	if (unlikely(!va))
		return (struct vmap_area *)ERR_PTR(-ENOMEM);
	// Only the links point at other records; the range is not a pointer.
	kmemleak_scan_area(&va->rb_node, ~(size_t)0, gfp & GFP_RECLAIM_MASK);

	bool purged = false;
	for (;;) {
		unsigned long addr;
		spin_lock(&vmap_area_lock);
		if (find_hole_complete(size, align, vstart, vend, &addr)) {
			va->va_start = addr;
			va->va_end = addr + size;
			va->flags = 0;
			va->vm = nullptr;
			vmap_area_insert(va);
			free_vmap_cache = &va->rb_node;
			spin_unlock(&vmap_area_lock);
			BUG_ON(!IS_ALIGNED(va->va_start, align));
			BUG_ON(va->va_start < vstart);
			BUG_ON(va->va_end > vend);
			return va;
		}
		spin_unlock(&vmap_area_lock);

		// Lazily freed ranges may be in the way: purge them once.
		if (!purged) {
			vmap_purge_all();
			purged = true;
			continue;
		}
		// Then ask the purge notifiers to give address space back.
		if (gfpflags_allow_blocking(gfp)) {
			unsigned long freed = 0;
			blocking_notifier_call_chain(&vmap_notify_list, 0, &freed);
			if (freed > 0) {
				purged = false;
				continue;
			}
		}
		break;
	}

	if (!(gfp & __GFP_NOWARN) && ___ratelimit(&alloc_vmap_area_rs, "alloc_vmap_area"))
		pr_warn("vmap allocation for size %lu failed: use vmalloc=<size> to increase size\n", size);
	kfree(va);
	return (struct vmap_area *)ERR_PTR(-EBUSY);
}

struct vmap_area *vmap_area_find_locked(unsigned long addr)
{
	for (struct rb_tree_node *n = vmap_area_root.node; n;) {
		struct vmap_area *va = va_of(n);
		if (addr < va->va_start)
			n = n->left;
		else if (addr >= va->va_end)
			n = n->right;
		else
			return va;
	}
	return nullptr;
}

struct vmap_area *vmap_area_find(unsigned long addr)
{
	spin_lock(&vmap_area_lock);
	struct vmap_area *va = vmap_area_find_locked(addr);
	spin_unlock(&vmap_area_lock);
	return va;
}

void vmap_area_erase(struct vmap_area *va)
{
	BUG_ON(RB_EMPTY_NODE(&va->rb_node));

	if (free_vmap_cache) {
		if (va->va_end < cached_vstart) {
			free_vmap_cache = nullptr;
		} else if (va->va_start <= va_of(free_vmap_cache)->va_start) {
			// The hole left behind lies at or below the cache node: the
			// next search starts below it.
			free_vmap_cache = rb_prev(&va->rb_node);
		}
	}
	rb_erase(&va->rb_node, &vmap_area_root);
	RB_CLEAR_NODE(&va->rb_node);
	list_del_rcu(&va->list);

	// A range freed high in the vmalloc space may let per-CPU sets sit
	// higher again.
	if (va->va_end > VMALLOC_START && va->va_end <= VMALLOC_END)
		vmap_pcpu_hole = max(va->va_end, vmap_pcpu_hole);

	call_rcu(&va->rcu_head, vmap_area_free_rcu);
}

void vmap_area_free(struct vmap_area *va)
{
	spin_lock(&vmap_area_lock);
	vmap_area_erase(va);
	spin_unlock(&vmap_area_lock);
}

unsigned long vmap_lazy_max_pages(void)
{
	// 32 MiB per step of the CPU count's logarithm.
	return (unsigned long)fls(num_online_cpus()) * ((32UL << 20) >> PAGE_SHIFT);
}

void vmap_force_purge_next(void) { WRITE_ONCE(purge_next_forced, true); }

bool vmap_purge_lazy(unsigned long start, unsigned long end)
{
	BUG_ON(!mutex_is_locked(&vmap_purge_lock));

	struct llist_node *valist = llist_del_all(&vmap_purge_list);
	if (!valist)
		return false;

	struct vmap_area *va;
	llist_for_each_entry(va, valist, purge_list) {
		start = min(start, va->va_start);
		end = max(end, va->va_end);
	}
	flush_tlb_kernel_range(start, end);

	spin_lock(&vmap_area_lock);
	for (struct llist_node *n = valist, *next; n; n = next) {
		next = n->next;
		va = llist_entry(n, struct vmap_area, purge_list);
		unsigned long pages = va_pages(va);
		vmap_area_erase(va);
		atomic_long_sub((long)pages, &vmap_lazy_pages);
		if (next && resched_due()) {
			spin_unlock(&vmap_area_lock);
			cond_resched();
			spin_lock(&vmap_area_lock);
		}
	}
	spin_unlock(&vmap_area_lock);
	return true;
}

void vmap_purge_all(void)
{
	mutex_lock(&vmap_purge_lock);
	vmap_block_purge_fragmented();
	vmap_purge_lazy(~0UL, 0);
	mutex_unlock(&vmap_purge_lock);
}

void vmap_area_free_lazy(struct vmap_area *va)
{
	long pages = atomic_long_add_return((long)va_pages(va), &vmap_lazy_pages);
	llist_add(&va->purge_list, &vmap_purge_list);

	// The purge only runs when no other purge is under way: whoever holds
	// the lock flushes these ranges too or leaves them to the next one.
	bool due = (unsigned long)pages > vmap_lazy_max_pages() ||
	           __atomic_exchange_n(&purge_next_forced, false, __ATOMIC_RELAXED);
	if (due && mutex_trylock(&vmap_purge_lock)) {
		vmap_purge_lazy(~0UL, 0);
		mutex_unlock(&vmap_purge_lock);
	}
}

int register_vmap_purge_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_register(&vmap_notify_list, nb);
}

int unregister_vmap_purge_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_unregister(&vmap_notify_list, nb);
}

bool addr_in_vmalloc_or_modules(const void *addr)
{
	unsigned long a = (unsigned long)addr;
	return a >= MODULES_VADDR && a < VMALLOC_END;
}

void vmalloc_sync_mappings(void) {}

}

extern "C" void vmap_area_attach(struct vmap_area *va, struct vm_kernel_area *area,
                                 unsigned long flags, const void *caller)
{
	spin_lock(&vmap_area_lock);
	area->flags = flags;
	area->addr = (void *)va->va_start;
	area->size = va->va_end - va->va_start;
	area->caller = caller;
	va->vm = area;
	va->flags |= VMAP_HAS_AREA;
	spin_unlock(&vmap_area_lock);
}
