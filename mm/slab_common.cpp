// The slab allocator's entry points: the kmalloc size classes and their
// lookup, the allocation and free entry points with the hooks every
// allocation and free passes (fault injection, cgroup accounting, zeroing,
// the leak detector, the lock and object debuggers, trace events), large
// kmalloc blocks straight from the page allocator, the bulk routines and
// the size queries and reallocation.
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/irqflags.h>
#include <zorva/lockdep.h>
#include <zorva/kmemleak.h>
#include <zorva/sched.h>
#include <zorva/topology.h>
#include <zorva/trace_events.h>
#include "slab.h"
#include <zorva/memcontrol.h>
#include "page_alloc_internal.h"

extern "C" {

const struct kmalloc_size_class kmalloc_size_table[KMALLOC_SIZE_CLASSES] = {
	{nullptr, 0},
	{"kmalloc-96", 96},
	{"kmalloc-192", 192},
	{"kmalloc-8", 8},
	{"kmalloc-16", 16},
	{"kmalloc-32", 32},
	{"kmalloc-64", 64},
	{"kmalloc-128", 128},
	{"kmalloc-256", 256},
	{"kmalloc-512", 512},
	{"kmalloc-1024", 1024},
	{"kmalloc-2048", 2048},
	{"kmalloc-4096", 4096},
	{"kmalloc-8192", 8192},
	{"kmalloc-16384", 16384},
	{"kmalloc-32768", 32768},
	{"kmalloc-65536", 65536},
	{"kmalloc-131072", 131072},
	{"kmalloc-262144", 262144},
	{"kmalloc-524288", 524288},
	{"kmalloc-1048576", 1048576},
	{"kmalloc-2097152", 2097152},
	{"kmalloc-4194304", 4194304},
	{"kmalloc-8388608", 8388608},
	{"kmalloc-16777216", 16777216},
	{"kmalloc-33554432", 33554432},
	{"kmalloc-67108864", 67108864},
};

struct kmem_cache *kmalloc_caches[KMALLOC_CACHE_SLOTS];
struct kmem_cache *kmalloc_dma_caches[KMALLOC_CACHE_SLOTS];

// The class index of sizes 1..192, by (size - 1) / 8. Start-up rewrites it
// so that every size up to 128 bytes takes the smallest class that gets a
// cache (kmalloc caches are aligned to 128 bytes).
u8 kmalloc_size_index[24] = {3, 4, 5, 5, 6, 6, 6, 6, 1, 1, 1, 1,
                             7, 7, 7, 7, 2, 2, 2, 2, 2, 2, 2, 2};

}

namespace {

// The zero-size marker and the addresses every free and size routine
// treats as "nothing".
inline bool zero_or_null(const void *p) { return (unsigned long)p <= (unsigned long)ZERO_SIZE_PTR; }

inline unsigned int size_index_of(size_t size)
{
	if (size <= 192)
		return kmalloc_size_index[(size - 1) / 8];
	return (unsigned int)fls((unsigned int)(size - 1));
}

// Steps 1-5 of every cache allocation: the allowed mask, the reclaim and
// sleep annotations, fault injection and the cgroup's child cache.
__always_inline struct kmem_cache *slab_pre_alloc(struct kmem_cache *s, gfp_t *gfp)
{
	gfp_t flags = *gfp & gfp_allowed_mask;
	*gfp = flags;
	fs_reclaim_might_enter(flags);
	if (flags & __GFP_DIRECT_RECLAIM) {
		___might_sleep("mm/slab.h", 421, 0);
		_cond_resched();
	}
	if (unlikely(slab_fault_check(s, flags)))
		return nullptr;
	if (unlikely(((flags & __GFP_ACCOUNT) || (s->flags & SLAB_MEMCG_ACCOUNT)) && memcg_kmem_enabled()))
		return memcg_kmem_child_cache(s);
	return s;
}

// Steps 7-8: zeroing and the leak detector.
__always_inline void slab_post_alloc(struct kmem_cache *s, gfp_t flags, void *object)
{
	if (unlikely(flags & __GFP_ZERO) && object)
		memset(object, 0, (size_t)s->object_size);
	if (!(s->flags & SLAB_NO_LEAK_TRACE))
		kmemleak_alloc(object, (size_t)s->object_size, 1, flags & gfp_allowed_mask);
}

// Step 9: the reference on a cgroup's child cache taken in step 5.
__always_inline void slab_put_child(struct kmem_cache *s)
{
	if (unlikely(s->memcg_params.root))
		memcg_kmem_put_child(s);
}

__always_inline void *slab_alloc(struct kmem_cache *s, gfp_t gfp, int node, unsigned long caller)
{
	struct kmem_cache *cache = slab_pre_alloc(s, &gfp);
	if (unlikely(!cache))
		return nullptr;
	void *object = slab_alloc_node(cache, gfp, node, caller);
	slab_post_alloc(cache, gfp, object);
	slab_put_child(cache);
	return object;
}

// What every freed object passes before it returns to its slab.
__always_inline void slab_free_hooks(struct kmem_cache *s, void *object)
{
	if (!(s->flags & SLAB_NO_LEAK_TRACE))
		kmemleak_free(object);
	unsigned long flags;
	local_irq_save(flags);
	debug_check_no_locks_freed(object, (unsigned long)s->object_size);
	local_irq_restore(flags);
	if (!(s->flags & SLAB_DEBUG_OBJECTS_SKIP))
		debug_objects_check_free_range(object, (unsigned long)s->object_size);
}

bool slab_equal_or_root(struct kmem_cache *s, struct kmem_cache *p)
{
	return p == s || p == s->memcg_params.root;
}

// The cache an object really belongs to, checked when accounting is on or
// the cache asks for consistency checks.
__always_inline struct kmem_cache *cache_from_obj(struct kmem_cache *s, void *x)
{
	if (!(s->flags & SLAB_SANITY_CHECKS) && !memcg_kmem_enabled())
		return s;
	struct kmem_cache *owner = slab_virt_to_head_page(x)->slab_owner;
	if (owner && slab_equal_or_root(owner, s))
		return owner;
	pr_err("%s: Wrong slab cache. %s but object is from %s\n", "cache_from_obj", s->name,
	       owner ? owner->name : "(none)");
	WARN_ON_ONCE(1);
	return s;
}

// Blocks above the largest class come straight from the page allocator.
void *kmalloc_large(size_t size, gfp_t gfp, unsigned long caller)
{
	unsigned int order = (unsigned int)get_order(size);
	struct page *page = alloc_pages_current(gfp | __GFP_COMP, order);
	void *ret = page ? page_address(page) : nullptr;
	kmemleak_alloc(ret, size, 1, gfp);
	trace_kmalloc(caller, ret, size, PAGE_SIZE << order, gfp);
	return ret;
}

void *kmalloc_large_node(size_t size, gfp_t gfp, int node, unsigned long caller)
{
	unsigned int order = (unsigned int)get_order(size);
	if (node == NUMA_NO_NODE)
		node = numa_node_id();
	struct page *page = __alloc_pages_nodemask(gfp | __GFP_COMP | __GFP_NOTRACK, order, node, nullptr);
	void *ret = page ? page_address(page) : nullptr;
	kmemleak_alloc(ret, size, 1, gfp);
	trace_kmalloc_node(caller, ret, size, PAGE_SIZE << order, gfp, node);
	return ret;
}

__always_inline void *do_kmalloc(size_t size, gfp_t gfp, unsigned long caller)
{
	if (unlikely(size > KMALLOC_MAX_CACHE_SIZE))
		return kmalloc_large(size, gfp, caller);
	struct kmem_cache *s = kmalloc_size_class_lookup(size, gfp);
	if (unlikely(zero_or_null(s)))
		return s;
	void *ret = slab_alloc(s, gfp, NUMA_NO_NODE, caller);
	trace_kmalloc(caller, ret, size, (size_t)s->size, gfp);
	return ret;
}

__always_inline void *do_kmalloc_node(size_t size, gfp_t gfp, int node, unsigned long caller)
{
	if (unlikely(size > KMALLOC_MAX_CACHE_SIZE))
		return kmalloc_large_node(size, gfp, node, caller);
	struct kmem_cache *s = kmalloc_size_class_lookup(size, gfp);
	if (unlikely(zero_or_null(s)))
		return s;
	void *ret = slab_alloc(s, gfp, node, caller);
	trace_kmalloc_node(caller, ret, size, (size_t)s->size, gfp, node);
	return ret;
}

// A non-slab block handed to kfree: it must be a compound page.
void free_large(struct page *page, const void *x)
{
	BUG_ON(!PageCompound(page));
	kmemleak_free(x);
	__free_pages(page, compound_order(page));
}

} // namespace

extern "C" {

struct kmem_cache *kmalloc_size_class_lookup(size_t size, gfp_t gfp)
{
	if (unlikely(size > KMALLOC_MAX_SIZE)) {
		WARN_ON_ONCE(!(gfp & __GFP_NOWARN));
		return nullptr;
	}
	if (unlikely(!size))
		return (struct kmem_cache *)ZERO_SIZE_PTR;
	unsigned int index = size_index_of(size);
	if (unlikely(gfp & GFP_DMA))
		return kmalloc_dma_caches[index];
	return kmalloc_caches[index];
}

void *__kmalloc(size_t size, gfp_t flags) { return do_kmalloc(size, flags, _RET_IP_); }

void *kmalloc_for_caller(size_t size, gfp_t flags, void *caller)
{
	return do_kmalloc(size, flags, (unsigned long)caller);
}

void *__kmalloc_node(size_t size, gfp_t flags, int node) { return do_kmalloc_node(size, flags, node, _RET_IP_); }

void *kmalloc_node_for_caller(size_t size, gfp_t flags, int node, void *caller)
{
	return do_kmalloc_node(size, flags, node, (unsigned long)caller);
}

void *kmalloc_order(size_t size, gfp_t flags, unsigned int order)
{
	struct page *page = alloc_pages_current(flags | __GFP_COMP, order);
	void *ret = page ? page_address(page) : nullptr;
	kmemleak_alloc(ret, size, 1, flags);
	return ret;
}

void *kmalloc_order_trace(size_t size, gfp_t flags, unsigned int order)
{
	void *ret = kmalloc_order(size, flags, order);
	trace_kmalloc(_RET_IP_, ret, size, PAGE_SIZE << order, flags);
	return ret;
}

void *kmem_cache_alloc(struct kmem_cache *s, gfp_t flags)
{
	void *ret = slab_alloc(s, flags, NUMA_NO_NODE, _RET_IP_);
	trace_kmem_cache_alloc(_RET_IP_, ret, (size_t)s->object_size, (size_t)s->size, flags);
	return ret;
}

void *kmem_cache_alloc_node(struct kmem_cache *s, gfp_t flags, int node)
{
	void *ret = slab_alloc(s, flags, node, _RET_IP_);
	trace_kmem_cache_alloc_node(_RET_IP_, ret, (size_t)s->object_size, (size_t)s->size, flags, node);
	return ret;
}

void *kmem_cache_alloc_trace(struct kmem_cache *s, gfp_t flags, size_t size)
{
	void *ret = slab_alloc(s, flags, NUMA_NO_NODE, _RET_IP_);
	trace_kmalloc(_RET_IP_, ret, size, (size_t)s->size, flags);
	return ret;
}

void *kmem_cache_alloc_node_trace(struct kmem_cache *s, gfp_t flags, int node, size_t size)
{
	void *ret = slab_alloc(s, flags, node, _RET_IP_);
	trace_kmalloc_node(_RET_IP_, ret, size, (size_t)s->size, flags, node);
	return ret;
}

void kmem_cache_free(struct kmem_cache *s, void *x)
{
	if (unlikely(!x))
		return;
	s = cache_from_obj(s, x);
	slab_free_hooks(s, x);
	slab_free(s, slab_virt_to_head_page(x), x, x, 1, _RET_IP_);
	trace_kmem_cache_free(_RET_IP_, x);
}

void kfree(const void *x)
{
	trace_kfree(_RET_IP_, x);
	// One test for the "nothing" addresses and anything outside the
	// linear map, which holds every block kmalloc hands out.
	if (unlikely((unsigned long)x < PAGE_OFFSET)) {
		BUG_ON(!zero_or_null(x));
		return;
	}
	struct page *page = slab_virt_to_head_page(x);
	if (unlikely(!PageSlab(page))) {
		free_large(page, x);
		return;
	}
	void *object = (void *)x;
	struct kmem_cache *s = page->slab_owner;
	slab_free_hooks(s, object);
	slab_free(s, page, object, object, 1, _RET_IP_);
}

size_t ksize(const void *x)
{
	if (unlikely(zero_or_null(x)))
		return 0;
	struct page *page = slab_virt_to_head_page(x);
	if (unlikely(!PageSlab(page))) {
		WARN_ON(!PageCompound(page));
		return PAGE_SIZE << compound_order(page);
	}
	struct kmem_cache *s = page->slab_owner;
	if (s->flags & (SLAB_RED_ZONE | SLAB_POISON))
		return (size_t)s->object_size;
	if (s->flags & (SLAB_STORE_USER | SLAB_DESTROY_BY_RCU))
		return (size_t)s->meta_offset;
	return (size_t)s->size;
}

unsigned int kmem_cache_size(struct kmem_cache *s) { return (unsigned int)s->object_size; }

bool kmem_is_slab_object(const void *p)
{
	// Only the linear map holds slab objects.
	if (zero_or_null(p) || (unsigned long)p < PAGE_OFFSET || !pfn_valid(virt_to_pfn(p)))
		return false;
	return PageSlab(slab_virt_to_head_page(p));
}

void *__krealloc(const void *p, size_t new_size, gfp_t flags)
{
	if (unlikely(!new_size))
		return ZERO_SIZE_PTR;
	size_t cur = p ? ksize(p) : 0;
	if (cur >= new_size)
		return (void *)p;
	void *ret = kmalloc_for_caller(new_size, flags, __builtin_return_address(0));
	if (ret && p)
		memcpy(ret, p, cur);
	return ret;
}

void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	if (unlikely(!new_size)) {
		kfree(p);
		return ZERO_SIZE_PTR;
	}
	size_t cur = p ? ksize(p) : 0;
	if (cur >= new_size)
		return (void *)p;
	void *ret = kmalloc_for_caller(new_size, flags, __builtin_return_address(0));
	if (ret && p) {
		memcpy(ret, p, cur);
		kfree(p);
	}
	return ret;
}

void kzfree(const void *p)
{
	if (unlikely(zero_or_null(p)))
		return;
	memset((void *)p, 0, ksize(p));
	kfree(p);
}

// The generic bulk routines: one by one, and on failure all back.
void __kmem_cache_free_bulk(struct kmem_cache *s, size_t count, void **array)
{
	for (size_t i = 0; i < count; i++) {
		if (s)
			kmem_cache_free(s, array[i]);
		else
			kfree(array[i]);
	}
}

int __kmem_cache_alloc_bulk(struct kmem_cache *s, gfp_t flags, size_t count, void **array)
{
	for (size_t i = 0; i < count; i++) {
		array[i] = kmem_cache_alloc(s, flags);
		if (!array[i]) {
			__kmem_cache_free_bulk(s, i, array);
			return 0;
		}
	}
	return (int)count;
}

int kmem_cache_alloc_bulk(struct kmem_cache *s, gfp_t flags, size_t count, void **array)
{
	struct kmem_cache *cache = slab_pre_alloc(s, &flags);
	if (unlikely(!cache))
		return 0;
	size_t i;
	unsigned long irq;
	local_irq_save(irq);
	struct slub_cpu_state *c = this_cpu_ptr(cache->cpu_state);
	for (i = 0; i < count; i++) {
		void *object = c->cpu_freelist;
		if (unlikely(!object)) {
			// The slow path leaves the CPU state consistent.
			array[i] = slub_alloc_slow_locked(cache, flags, NUMA_NO_NODE, _RET_IP_, c);
			if (unlikely(!array[i]))
				goto error;
			c = this_cpu_ptr(cache->cpu_state);
			continue;
		}
		c->cpu_freelist = slab_get_freepointer(cache, object);
		array[i] = object;
	}
	c->txn_id++;
	local_irq_restore(irq);

	for (size_t j = 0; j < count; j++)
		slab_post_alloc(cache, flags, array[j]);
	slab_put_child(cache);
	return (int)count;

error:
	local_irq_restore(irq);
	for (size_t j = 0; j < i; j++)
		slab_post_alloc(cache, flags & ~__GFP_ZERO, array[j]);
	slab_put_child(cache);
	__kmem_cache_free_bulk(cache, i, array);
	return 0;
}

// Frees objects in groups that share a slab: from the last entry back,
// one chain per slab, looking past at most three entries of other slabs.
void kmem_cache_free_bulk(struct kmem_cache *s, size_t count, void **array)
{
	if (WARN_ON(!count))
		return;
	while (count) {
		size_t idx = count - 1;
		while (idx > 0 && !array[idx])
			idx--;
		void *object = array[idx];
		array[idx] = nullptr;
		if (!object) {
			count = 0;
			break;
		}
		struct page *page = slab_virt_to_head_page(object);
		struct kmem_cache *cache;
		if (!s) {
			if (unlikely(!PageSlab(page))) {
				free_large(page, object);
				count = idx;
				continue;
			}
			cache = page->slab_owner;
		} else {
			cache = cache_from_obj(s, object);
		}
		void *head = object, *tail = object;
		int cnt = 1;
		slab_free_hooks(cache, object);
		slab_set_freepointer(cache, object, nullptr);
		size_t first_skipped = 0;
		bool skipped = false;
		int lookahead = 3;
		while (idx > 0) {
			idx--;
			void *other = array[idx];
			if (!other)
				continue;
			if (slab_virt_to_head_page(other) == page) {
				slab_free_hooks(cache, other);
				slab_set_freepointer(cache, other, head);
				head = other;
				cnt++;
				array[idx] = nullptr;
				continue;
			}
			if (!--lookahead)
				break;
			if (!skipped) {
				skipped = true;
				first_skipped = idx;
			}
		}
		slab_free(cache, page, head, tail, cnt, _RET_IP_);
		count = skipped ? first_skipped + 1 : 0;
	}
}

}
