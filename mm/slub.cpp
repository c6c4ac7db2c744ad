// The slab engine: each CPU allocates and frees without locks through its
// own freelist of its current slab, guarded by a transaction id that every
// change of the CPU's state increases and a double-word compare-and-swap of
// the pair; slabs move between the CPU, the CPU's partial list and the
// node partial lists; new slabs come from the page allocator with a
// fallback to the smallest order that holds one object. Debug caches take
// the slow paths with their checks on every object.
#define pr_fmt(fmt) fmt

#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/spinlock.h>
#include <zorva/irqflags.h>
#include <zorva/cpumask.h>
#include <zorva/smp.h>
#include <zorva/topology.h>
#include <zorva/vmstat.h>
#include <zorva/ratelimit.h>
#include <zorva/rcupdate.h>
#include <zorva/sched.h>
#include <zorva/kmemleak.h>
#include <zorva/lockdep.h>
#include <zorva/trace_events.h>
#include <zorva/cpuhotplug.h>
#include <zorva/panic.h>
#include <asm/cmpxchg.h>
#include <asm/sysreg.h>
#include "slab.h"
#include "page_alloc_internal.h"

namespace {

// Allocation flags a slab request may carry on to the page allocator, and
// the ones that mark a caller's mistake.
constexpr gfp_t kSlabPageGfpMask = 0x14f3ee0;
constexpr gfp_t kSlabBugGfpMask = 0xfc000006;

enum slab_list_state { SLAB_NO_LIST, SLAB_ON_PARTIAL, SLAB_ON_FULL, SLAB_TO_FREE };

// ---- The slab pair: free head and counters ----

bool slab_pair_swap_locked(struct kmem_cache *s, struct page *page, void *old_free,
                           unsigned long old_counters, void *new_free, unsigned long new_counters)
{
	if (s->flags & SLAB_CMPXCHG_DOUBLE)
		return cmpxchg_double(&page->slab_free_head, old_free, old_counters, new_free, new_counters);
	slab_lock(page);
	bool same = page->slab_free_head == old_free && page->slab_counters == old_counters;
	if (same) {
		page->slab_free_head = new_free;
		page->slab_counters = new_counters;
	}
	slab_unlock(page);
	return same;
}

// The same with interrupts on at the call: the slab lock is taken with
// interrupts off.
bool slab_pair_swap(struct kmem_cache *s, struct page *page, void *old_free, unsigned long old_counters,
                    void *new_free, unsigned long new_counters)
{
	if (s->flags & SLAB_CMPXCHG_DOUBLE)
		return cmpxchg_double(&page->slab_free_head, old_free, old_counters, new_free, new_counters);
	unsigned long flags;
	local_irq_save(flags);
	bool done = slab_pair_swap_locked(s, page, old_free, old_counters, new_free, new_counters);
	local_irq_restore(flags);
	return done;
}

// ---- Node lists ----

void add_partial(struct kmem_cache_node *n, struct page *page, bool tail)
{
	n->partial_count++;
	if (tail)
		list_add_tail(&page->lru, &n->partial_list);
	else
		list_add(&page->lru, &n->partial_list);
}

void remove_partial(struct kmem_cache_node *n, struct page *page)
{
	list_del(&page->lru);
	n->partial_count--;
}

void add_full(struct kmem_cache *s, struct kmem_cache_node *n, struct page *page)
{
	if (s->flags & SLAB_STORE_USER)
		list_add(&page->lru, &n->full_list);
}

void remove_full(struct kmem_cache *s, struct kmem_cache_node *n, struct page *page)
{
	if (s->flags & SLAB_STORE_USER)
		list_del(&page->lru);
}

void count_slab(struct kmem_cache *s, int node, int objects)
{
	struct kmem_cache_node *n = slab_node_state(s, node);
	// The node cache's first slab is made before its record exists.
	if (likely(n)) {
		atomic_long_inc(&n->slab_count);
		atomic_long_add(objects, &n->total_objects);
	}
}

void uncount_slab(struct kmem_cache *s, int node, int objects)
{
	struct kmem_cache_node *n = slab_node_state(s, node);
	atomic_long_dec(&n->slab_count);
	atomic_long_sub(objects, &n->total_objects);
}

bool pfmemalloc_match(struct page *page, gfp_t gfp)
{
	return !page_slab_pfmemalloc(page) || gfp_may_use_reserves(gfp);
}

// ---- Slabs from and back to the page allocator ----

struct page *alloc_slab_page(struct kmem_cache *s, gfp_t gfp, int node, unsigned int order)
{
	gfp |= __GFP_NOTRACK;
	struct page *page = node == NUMA_NO_NODE ? alloc_pages_current(gfp, order)
	                                         : __alloc_pages_nodemask(gfp, order, node, nullptr);
	return page;
}

void setup_object(struct kmem_cache *s, void *object)
{
	if (s->flags & (SLAB_STORE_USER | SLAB_RED_ZONE | SLAB_OBJECT_POISON)) {
		slab_init_object(s, object, SLUB_RED_INACTIVE);
		if (s->flags & SLAB_STORE_USER)
			slab_init_tracks(s, object);
	}
	if (s->ctor)
		s->ctor(object);
}

struct page *allocate_slab(struct kmem_cache *s, gfp_t gfp, int node)
{
	gfp &= gfp_allowed_mask;
	bool blocking = gfpflags_allow_blocking(gfp);
	if (blocking)
		local_irq_enable();
	gfp |= s->page_gfp;

	unsigned long layout = s->layout;
	// The first try never reclaims when a smaller order could do.
	gfp_t first = (gfp | __GFP_NOWARN | __GFP_NORETRY) & ~__GFP_NOFAIL;
	if (blocking && slab_layout_order(layout) > slab_layout_order(s->min_layout))
		first = (first | __GFP_NOMEMALLOC) & ~(__GFP_RECLAIM | __GFP_NOFAIL);
	struct page *page = alloc_slab_page(s, first, node, slab_layout_order(layout));
	if (!page) {
		layout = s->min_layout;
		gfp_t fallback = gfp;
		if (!slab_layout_order(layout))
			fallback &= ~__GFP_COMP;
		page = alloc_slab_page(s, fallback, node, slab_layout_order(layout));
	}

	if (page) {
		unsigned int objects = slab_layout_objects(layout);
		bool reserve = page->index == ~0UL;
		page->slab_owner = s;
		SetPageFlag(page, PG_slab);
		if (reserve)
			SetPageFlag(page, PG_slab_pfmemalloc);
		char *start = (char *)slab_page_address(page);
		if (s->flags & SLAB_POISON)
			memset(start, POISON_INUSE, PAGE_SIZE << slab_layout_order(layout));
		void *prev = nullptr;
		for (unsigned int k = 0; k < objects; k++) {
			void *object = slab_object_at(s, page, k);
			setup_object(s, object);
			if (prev)
				slab_set_freepointer(s, prev, object);
			prev = object;
		}
		slab_set_freepointer(s, prev, nullptr);
		page->slab_free_head = slab_object_at(s, page, 0);
		page->slab_counters = slab_counters_make(page->slab_counters, objects, objects, true);
	}

	if (blocking)
		local_irq_disable();
	if (!page)
		return nullptr;
	unsigned int order = compound_order(page);
	mod_node_page_state(page_pgdat(page),
	                    (s->flags & SLAB_RECLAIM_ACCOUNT) ? NR_SLAB_RECLAIMABLE : NR_SLAB_UNRECLAIMABLE,
	                    1L << order);
	count_slab(s, page_to_nid(page), (int)page_slab_objects(page));
	return page;
}

struct page *slub_new_slab(struct kmem_cache *s, gfp_t gfp, int node)
{
	if (unlikely(gfp & kSlabBugGfpMask)) {
		gfp_t invalid = gfp & kSlabBugGfpMask;
		gfp &= ~kSlabBugGfpMask;
		pr_warn("Unexpected gfp: %#x (%pGg). Fixing up to gfp: %#x (%pGg). Fix your code!\n", invalid,
		        &invalid, gfp, &gfp);
		dump_stack();
	}
	return allocate_slab(s, gfp & kSlabPageGfpMask, node);
}

void free_slab_pages(struct kmem_cache *s, struct page *page)
{
	unsigned int order = compound_order(page);
	if (s->flags & SLAB_SANITY_CHECKS)
		slab_discard_checks(s, page);
	mod_node_page_state(page_pgdat(page),
	                    (s->flags & SLAB_RECLAIM_ACCOUNT) ? NR_SLAB_RECLAIMABLE : NR_SLAB_UNRECLAIMABLE,
	                    -(1L << order));
	ClearPageFlag(page, PG_slab_pfmemalloc);
	ClearPageFlag(page, PG_slab);
	page_mapcount_reset(page);
	page->slab_free_head = nullptr;
	page->slab_owner = nullptr;
	if (memcg_kmem_enabled())
		memcg_kmem_uncharge(page, order);
	__free_pages(page, order);
}

void rcu_free_slab(struct rcu_head *head)
{
	struct page *page = container_of(head, struct page, slab_rcu_head);
	free_slab_pages(page->slab_owner, page);
}

void discard_slab(struct kmem_cache *s, struct page *page)
{
	uncount_slab(s, page_to_nid(page), (int)page_slab_objects(page));
	if (s->flags & SLAB_DESTROY_BY_RCU)
		call_rcu(&page->slab_rcu_head, rcu_free_slab);
	else
		free_slab_pages(s, page);
}

// ---- Releasing CPU slabs ----

// Returns the CPU slab to its node: its CPU freelist goes back onto the
// slab's own list, and the slab goes to the partial list, the full list
// (store_user caches) or back to the page allocator. The node's list lock
// is taken on demand inside the retry loop: no lock analysis.
__no_lock_analysis void slub_unfreeze_cpu_slab(struct kmem_cache *s, struct page *page, void *freelist,
                            struct slub_cpu_state *c)
{
	struct kmem_cache_node *n = slab_node_state(s, page_to_nid(page));
	bool tail = page->slab_free_head != nullptr;
	bool locked = false;
	enum slab_list_state l = SLAB_NO_LIST, m = SLAB_NO_LIST;

	// Stage one: all but the last CPU object go back while the slab stays
	// frozen, so that remote frees keep working.
	void *next;
	while (freelist && (next = slab_get_freepointer(s, freelist))) {
		void *prior;
		unsigned long counters, updated;
		do {
			prior = page->slab_free_head;
			counters = page->slab_counters;
			slab_set_freepointer(s, freelist, prior);
			updated = slab_counters_make(counters, slab_inuse(counters) - 1, slab_objects(counters),
			                             slab_owned(counters));
		} while (!slab_pair_swap_locked(s, page, prior, counters, freelist, updated));
		freelist = next;
	}

	// Stage two: the last object, the end of the CPU ownership and the
	// list the slab belongs on, in one swap.
	void *old_free, *new_free;
	unsigned long old_counters, new_counters;
	do {
		old_free = page->slab_free_head;
		old_counters = page->slab_counters;
		unsigned int inuse = slab_inuse(old_counters);
		if (freelist) {
			inuse--;
			slab_set_freepointer(s, freelist, old_free);
			new_free = freelist;
		} else {
			new_free = old_free;
		}
		new_counters = slab_counters_make(old_counters, inuse, slab_objects(old_counters), false);

		if (!inuse && n->partial_count >= s->min_partial) {
			m = SLAB_TO_FREE;
		} else if (new_free) {
			m = SLAB_ON_PARTIAL;
			if (!locked) {
				locked = true;
				spin_lock(&n->list_lock);
			}
		} else {
			m = SLAB_ON_FULL;
			if (slab_is_debug(s) && !locked) {
				locked = true;
				spin_lock(&n->list_lock);
			}
		}
		if (l != m) {
			if (l == SLAB_ON_PARTIAL)
				remove_partial(n, page);
			else if (l == SLAB_ON_FULL)
				remove_full(s, n, page);
			if (m == SLAB_ON_PARTIAL)
				add_partial(n, page, tail);
			else if (m == SLAB_ON_FULL)
				add_full(s, n, page);
		}
		l = m;
	} while (!slab_pair_swap_locked(s, page, old_free, old_counters, new_free, new_counters));

	if (locked)
		spin_unlock(&n->list_lock);
	if (m == SLAB_TO_FREE)
		discard_slab(s, page);
	c->cur_slab = nullptr;
	c->cpu_freelist = nullptr;
}

// Moves a CPU's partial slabs to their nodes (interrupts off). The list
// lock follows the node of each slab: no lock analysis.
__no_lock_analysis void slub_drain_cpu_partials(struct kmem_cache *s, struct slub_cpu_state *c)
{
	struct kmem_cache_node *n = nullptr;
	struct page *page, *discard = nullptr;

	while ((page = c->partial_slabs)) {
		c->partial_slabs = page->slab_next_partial;
		struct kmem_cache_node *n2 = slab_node_state(s, page_to_nid(page));
		if (n2 != n) {
			if (n)
				spin_unlock(&n->list_lock);
			n = n2;
			spin_lock(&n->list_lock);
		}
		void *free;
		unsigned long counters, updated;
		do {
			free = page->slab_free_head;
			counters = page->slab_counters;
			updated = slab_counters_make(counters, slab_inuse(counters), slab_objects(counters), false);
		} while (!slab_pair_swap_locked(s, page, free, counters, free, updated));

		if (!slab_inuse(updated) && n->partial_count >= s->min_partial) {
			page->slab_next_partial = discard;
			discard = page;
		} else {
			add_partial(n, page, true);
		}
	}
	if (n)
		spin_unlock(&n->list_lock);
	while (discard) {
		page = discard;
		discard = page->slab_next_partial;
		discard_slab(s, page);
	}
}

// Pushes a frozen slab with free objects onto this CPU's partial list,
// lock-free; with drain, a list holding more than cpu_partial free objects
// goes to the nodes first.
void slub_push_cpu_partial(struct kmem_cache *s, struct page *page, bool drain)
{
	struct slub_cpu_state *c = this_cpu_ptr(s->cpu_state);
	struct page *old;
	do {
		unsigned int pages = 0, pobjects = 0;
		old = READ_ONCE(c->partial_slabs);
		if (old) {
			pobjects = old->slab_partial_objects;
			pages = old->slab_partial_pages;
			if (drain && (int)pobjects > s->cpu_partial) {
				unsigned long flags;
				local_irq_save(flags);
				slub_drain_cpu_partials(s, c);
				local_irq_restore(flags);
				old = nullptr;
				pobjects = 0;
				pages = 0;
			}
		}
		unsigned long counters = page->slab_counters;
		page->slab_partial_pages = pages + 1;
		page->slab_partial_objects = pobjects + slab_objects(counters) - slab_inuse(counters);
		page->slab_next_partial = old;
	} while (!__atomic_compare_exchange_n(&c->partial_slabs, &old, page, false, __ATOMIC_RELAXED,
	                                      __ATOMIC_RELAXED));
	if (!s->cpu_partial) {
		unsigned long flags;
		local_irq_save(flags);
		slub_drain_cpu_partials(s, this_cpu_ptr(s->cpu_state));
		local_irq_restore(flags);
	}
}

void slub_flush_cpu_state(struct kmem_cache *s, struct slub_cpu_state *c)
{
	if (c->cur_slab) {
		slub_unfreeze_cpu_slab(s, c->cur_slab, c->cpu_freelist, c);
		c->txn_id++;
	}
	slub_drain_cpu_partials(s, c);
}

bool cpu_has_slabs(int cpu, void *info)
{
	auto *s = (struct kmem_cache *)info;
	struct slub_cpu_state *c = per_cpu_ptr(s->cpu_state, cpu);
	return c->cur_slab || c->partial_slabs;
}

void flush_local(void *info)
{
	auto *s = (struct kmem_cache *)info;
	slub_flush_cpu_state(s, this_cpu_ptr(s->cpu_state));
}

// ---- Taking partial slabs ----

// Freezes a partial slab for this CPU with one swap attempt: the first
// slab gives up its whole freelist, later ones keep theirs. The free
// objects gained go to *gained.
void *acquire_slab(struct kmem_cache *s, struct kmem_cache_node *n, struct page *page, bool first,
                   unsigned int *gained)
{
	void *free = page->slab_free_head;
	unsigned long counters = page->slab_counters;
	*gained = slab_objects(counters) - slab_inuse(counters);
	unsigned int inuse = first ? slab_objects(counters) : slab_inuse(counters);
	unsigned long updated = slab_counters_make(counters, inuse, slab_objects(counters), true);
	if (!slab_pair_swap_locked(s, page, free, counters, first ? nullptr : free, updated))
		return nullptr;
	remove_partial(n, page);
	WARN_ON(!free);
	return free;
}

void *slub_take_node_partials(struct kmem_cache *s, struct kmem_cache_node *n,
                              struct slub_cpu_state *c, gfp_t gfp)
{
	if (!n || !READ_ONCE(n->partial_count))
		return nullptr;
	void *object = nullptr;
	unsigned int available = 0;
	struct page *page, *next;

	spin_lock(&n->list_lock);
	list_for_each_entry_safe(page, next, &n->partial_list, lru) {
		if (!pfmemalloc_match(page, gfp))
			continue;
		unsigned int gained;
		void *t = acquire_slab(s, n, page, object == nullptr, &gained);
		if (!t)
			break;
		available += gained;
		if (!object) {
			c->cur_slab = page;
			object = t;
		} else {
			slub_push_cpu_partial(s, page, false);
		}
		if (slab_is_debug(s) || (int)available > s->cpu_partial / 2)
			break;
	}
	spin_unlock(&n->list_lock);
	return object;
}

// Partial slabs of other nodes, as readily as the cache's remote ratio
// says, nearest first.
void *take_any_partials(struct kmem_cache *s, gfp_t gfp, struct slub_cpu_state *c)
{
	if (!s->remote_node_defrag_ratio ||
	    (int)(read_sysreg(cntvct_el0) % 1024) > s->remote_node_defrag_ratio)
		return nullptr;
	struct zonelist *zonelist = gfp_zonelist(numa_node_id(), gfp);
	enum zone_type highest = (enum zone_type)gfp_highest_zone(gfp);
	struct zoneref *z;
	struct zone *zone;
	for_each_zone_zonelist_nodemask(zone, z, zonelist, highest, nullptr) {
		struct kmem_cache_node *n = slab_node_state(s, zone->node);
		if (n && cpuset_zone_allowed(zone, gfp) && n->partial_count > s->min_partial) {
			void *object = slub_take_node_partials(s, n, c, gfp);
			if (object)
				return object;
		}
	}
	return nullptr;
}

void *take_partials(struct kmem_cache *s, gfp_t gfp, int node, struct slub_cpu_state *c)
{
	int search = node == NUMA_NO_NODE ? numa_node_id() : node;
	void *object = slub_take_node_partials(s, slab_node_state(s, search), c, gfp);
	if (object || node != NUMA_NO_NODE)
		return object;
	return take_any_partials(s, gfp, c);
}

// ---- Out of memory ----

DEFINE_RATELIMIT_STATE(slab_oom_state, 500, 10);

void slab_out_of_memory(struct kmem_cache *s, gfp_t gfp, int node)
{
	if ((gfp & __GFP_NOWARN) || !___ratelimit(&slab_oom_state, "slab_out_of_memory"))
		return;
	pr_warn("SLUB: Unable to allocate memory on node %d, gfp=%#x(%pGg)\n", node, gfp, &gfp);
	pr_warn("  cache: %s, object size: %d, buffer size: %d, default order: %u, min order: %u\n",
	        s->name, s->object_size, s->size, slab_layout_order(s->layout),
	        slab_layout_order(s->min_layout));
	if ((int)slab_layout_order(s->min_layout) > get_order((unsigned long)s->object_size))
		pr_warn("  %s debugging increased min order, use slub_debug=O to disable.\n", s->name);
	for (int nid = 0; nid < (int)nr_node_ids; nid++) {
		struct kmem_cache_node *n = slab_node_state(s, nid);
		if (!n)
			continue;
		pr_warn("  node %d: slabs: %ld, objs: %ld, free: %ld\n", nid,
		        atomic_long_read(&n->slab_count), atomic_long_read(&n->total_objects),
		        (long)slub_count_partial_free(n));
	}
}

// The slow allocation path, interrupts off.
void *slub_alloc_slow(struct kmem_cache *s, gfp_t gfp, int node, unsigned long addr,
                      struct slub_cpu_state *c)
{
	struct page *page = c->cur_slab;
	void *freelist;

	if (!page)
		goto new_slab;
redo:
	if (!slab_node_match(page, node) || !pfmemalloc_match(page, gfp)) {
		slub_unfreeze_cpu_slab(s, page, c->cpu_freelist, c);
		goto new_slab;
	}
	freelist = c->cpu_freelist;
	if (freelist)
		goto load_freelist;
	// The slab's own list: remote frees collected while the CPU owned it.
	{
		void *free;
		unsigned long counters, updated;
		do {
			free = page->slab_free_head;
			counters = page->slab_counters;
			updated = slab_counters_make(counters, slab_objects(counters), slab_objects(counters),
			                             free != nullptr);
		} while (!slab_pair_swap_locked(s, page, free, counters, nullptr, updated));
		freelist = free;
	}
	if (!freelist) {
		c->cur_slab = nullptr;
		goto new_slab;
	}
load_freelist:
	c->cpu_freelist = slab_get_freepointer(s, freelist);
	c->txn_id++;
	return freelist;

new_slab:
	if (c->partial_slabs) {
		page = c->cur_slab = c->partial_slabs;
		c->partial_slabs = page->slab_next_partial;
		c->cpu_freelist = nullptr;
		goto redo;
	}
	freelist = take_partials(s, gfp, node, c);
	if (!freelist) {
		struct page *fresh = slub_new_slab(s, gfp, node);
		if (!fresh) {
			slab_out_of_memory(s, gfp, node);
			return nullptr;
		}
		// Interrupts may have been on: this CPU may have a slab again.
		if (c->cur_slab) {
			slub_unfreeze_cpu_slab(s, c->cur_slab, c->cpu_freelist, c);
			c->txn_id++;
		}
		freelist = fresh->slab_free_head;
		fresh->slab_free_head = nullptr;
		c->cur_slab = fresh;
	}
	page = c->cur_slab;
	if (likely(!slab_is_debug(s))) {
		if (likely(pfmemalloc_match(page, gfp)))
			goto load_freelist;
		// A reserve slab serves this one request only.
		slub_unfreeze_cpu_slab(s, page, slab_get_freepointer(s, freelist), c);
		return freelist;
	}
	if (!slab_alloc_checks(s, page, freelist, addr)) {
		// The checks marked the slab fully used (its free objects are
		// lost); it goes back to its node like any full slab.
		if (PageSlab(page))
			slub_unfreeze_cpu_slab(s, page, nullptr, c);
		else
			c->cur_slab = nullptr;
		goto new_slab;
	}
	// Debug caches keep no CPU slab: every object passes the checks.
	slub_unfreeze_cpu_slab(s, page, slab_get_freepointer(s, freelist), c);
	return freelist;
}

} // namespace

// ---- Freeing ----

// The node's list lock is taken on demand inside the retry loop: no lock
// analysis.
extern "C" __no_lock_analysis void slub_free_slow(struct kmem_cache *s, struct page *page, void *head,
                                                  void *tail, int count, unsigned long addr)
{
	struct kmem_cache_node *n = nullptr;
	unsigned long flags = 0;
	void *prior;
	unsigned long counters, updated;
	bool was_owned;

	if (slab_is_debug(s) && !slab_free_checks(s, page, head, tail, count, addr))
		return;

	do {
		if (unlikely(n)) {
			spin_unlock_irqrestore(&n->list_lock, flags);
			n = nullptr;
		}
		prior = page->slab_free_head;
		counters = page->slab_counters;
		slab_set_freepointer(s, tail, prior);
		unsigned int inuse = slab_inuse(counters) - (unsigned int)count;
		was_owned = slab_owned(counters);
		bool owned = was_owned;
		if (!was_owned && (!inuse || !prior)) {
			if (!slab_is_debug(s) && !prior) {
				// A full slab gains its first free object: it goes to
				// this CPU's partial list.
				owned = true;
			} else {
				n = slab_node_state(s, page_to_nid(page));
				spin_lock_irqsave(&n->list_lock, flags);
			}
		}
		updated = slab_counters_make(counters, inuse, slab_objects(counters), owned);
	} while (!slab_pair_swap(s, page, prior, counters, head, updated));

	if (likely(!n)) {
		if (!was_owned && slab_owned(updated))
			slub_push_cpu_partial(s, page, true);
		return;
	}
	if (!slab_inuse(updated) && n->partial_count >= s->min_partial) {
		if (prior)
			remove_partial(n, page);
		else
			remove_full(s, n, page);
		spin_unlock_irqrestore(&n->list_lock, flags);
		discard_slab(s, page);
		return;
	}
	if (slab_is_debug(s) && !prior) {
		remove_full(s, n, page);
		add_partial(n, page, true);
	}
	spin_unlock_irqrestore(&n->list_lock, flags);
}

extern "C" {

unsigned long slub_count_partial_free(struct kmem_cache_node *n)
{
	unsigned long flags, free = 0;
	struct page *page;
	spin_lock_irqsave(&n->list_lock, flags);
	list_for_each_entry(page, &n->partial_list, lru)
		free += page_slab_objects(page) - page_slab_inuse(page);
	spin_unlock_irqrestore(&n->list_lock, flags);
	return free;
}

void *slub_alloc_slow_locked(struct kmem_cache *s, gfp_t gfp, int node, unsigned long addr,
                             struct slub_cpu_state *c)
{
	return slub_alloc_slow(s, gfp, node, addr, c);
}

void *slub_alloc_slow_irqsave(struct kmem_cache *s, gfp_t gfp, int node, unsigned long addr)
{
	unsigned long flags;
	local_irq_save(flags);
	void *object = slub_alloc_slow(s, gfp, node, addr, this_cpu_ptr(s->cpu_state));
	local_irq_restore(flags);
	return object;
}

void slub_flush_cpu_of(struct kmem_cache *s, unsigned int cpu)
{
	slub_flush_cpu_state(s, per_cpu_ptr(s->cpu_state, cpu));
}

void slub_flush_all_cpus(struct kmem_cache *s)
{
	on_each_cpu_cond(cpu_has_slabs, flush_local, s, true, GFP_ATOMIC);
}

int kmem_cache_shrink(struct kmem_cache *s)
{
	constexpr int kBuckets = 32;
	struct list_head discard, buckets[kBuckets];
	int ret = 0;

	cpus_read_lock();
	slub_flush_all_cpus(s);
	for (int node = 0; node < (int)nr_node_ids; node++) {
		struct kmem_cache_node *n = slab_node_state(s, node);
		if (!n)
			continue;
		INIT_LIST_HEAD(&discard);
		for (struct list_head &b : buckets)
			INIT_LIST_HEAD(&b);
		unsigned long flags;
		struct page *page, *next;
		spin_lock_irqsave(&n->list_lock, flags);
		list_for_each_entry_safe(page, next, &n->partial_list, lru) {
			int free = (int)page_slab_objects(page) - (int)page_slab_inuse(page);
			BUG_ON(free <= 0);
			if (free == (int)page_slab_objects(page)) {
				list_move(&page->lru, &discard);
				n->partial_count--;
			} else if (free <= kBuckets) {
				list_move(&page->lru, &buckets[free - 1]);
			}
		}
		// The fullest slabs first.
		for (int i = kBuckets - 1; i >= 0; i--)
			list_splice_init(&buckets[i], &n->partial_list);
		spin_unlock_irqrestore(&n->list_lock, flags);

		list_for_each_entry_safe(page, next, &discard, lru)
			discard_slab(s, page);
		if (atomic_long_read(&n->slab_count))
			ret = 1;
	}
	cpus_read_unlock();
	return ret;
}

int slub_cache_shutdown(struct kmem_cache *s)
{
	slub_flush_all_cpus(s);
	for (int node = 0; node < (int)nr_node_ids; node++) {
		struct kmem_cache_node *n = slab_node_state(s, node);
		if (!n)
			continue;
		struct list_head discard;
		INIT_LIST_HEAD(&discard);
		struct page *page, *next;
		spin_lock_irq(&n->list_lock);
		list_for_each_entry_safe(page, next, &n->partial_list, lru) {
			if (!page_slab_inuse(page)) {
				remove_partial(n, page);
				list_add(&page->lru, &discard);
			} else {
				slab_report_leftovers(s, page);
			}
		}
		spin_unlock_irq(&n->list_lock);
		list_for_each_entry_safe(page, next, &discard, lru)
			discard_slab(s, page);
		if (n->partial_count || atomic_long_read(&n->slab_count))
			return -EBUSY;
	}
	return 0;
}

void slub_free_state(struct kmem_cache *s)
{
	free_percpu(s->cpu_state);
	s->cpu_state = nullptr;
	for (int node = 0; node < (int)nr_node_ids; node++) {
		struct kmem_cache_node *n = s->node_state[node];
		if (!n)
			continue;
		s->node_state[node] = nullptr;
		kmem_cache_free(boot_kmem_cache_node, n);
	}
}

}

namespace {

void init_node_record(struct kmem_cache_node *n)
{
	n->partial_count = 0;
	spin_lock_init(&n->list_lock);
	INIT_LIST_HEAD(&n->partial_list);
	atomic_long_set(&n->slab_count, 0);
	atomic_long_set(&n->total_objects, 0);
	INIT_LIST_HEAD(&n->full_list);
}

// The node cache's first record on a node comes from a brand-new slab of
// the node cache itself, before the cache can serve allocations.
void early_node_record(int node)
{
	struct kmem_cache *kcn = boot_kmem_cache_node;
	struct page *page = slub_new_slab(kcn, GFP_NOWAIT, node);
	if (!page)
		panic("SLUB: Unable to allocate memory on node %d\n", node);
	if (page_to_nid(page) != node) {
		pr_err("SLUB: Unable to allocate memory from node %d\n", node);
		pr_err("SLUB: Allocating a useless per node structure in order to be able to continue\n");
	}
	auto *n = (struct kmem_cache_node *)page->slab_free_head;
	page->slab_free_head = slab_get_freepointer(kcn, n);
	unsigned long counters = page->slab_counters;
	page->slab_counters = slab_counters_make(counters, 1, slab_objects(counters), false);
	kcn->node_state[node] = n;
	if (kcn->flags & (SLAB_RED_ZONE | SLAB_STORE_USER | SLAB_OBJECT_POISON)) {
		slab_init_object(kcn, n, SLUB_RED_ACTIVE);
		if (kcn->flags & SLAB_STORE_USER)
			slab_init_tracks(kcn, n);
	}
	init_node_record(n);
	count_slab(kcn, node, (int)page_slab_objects(page));
	add_partial(n, page, false);
}

int init_node_records(struct kmem_cache *s)
{
	for (int node = 0; node < (int)nr_node_ids; node++) {
		if (!node_state(node, N_NORMAL_MEMORY))
			continue;
		if (slab_boot_state == boot_none) {
			early_node_record(node);
			continue;
		}
		auto *n = (struct kmem_cache_node *)kmem_cache_alloc_node(boot_kmem_cache_node, GFP_KERNEL, node);
		if (!n) {
			slub_free_state(s);
			return -ENOMEM;
		}
		init_node_record(n);
		s->node_state[node] = n;
	}
	return 0;
}

} // namespace

extern "C" {

int slub_cache_setup(struct kmem_cache *s, unsigned long flags)
{
	s->flags = slub_debug_flags_for((size_t)s->object_size, flags, s->name, s->ctor);
	s->reserved = 0;
	if (!slub_compute_layout(s, -1))
		goto error;
	// "o": debug metadata must not raise the order of a plain slab.
	if (slub_debug_keep_order && get_order((unsigned long)s->size) > get_order((unsigned long)s->object_size)) {
		s->flags &= ~(SLAB_RED_ZONE | SLAB_POISON | SLAB_STORE_USER);
		s->offset = 0;
		if (!slub_compute_layout(s, -1))
			goto error;
	}
	if (!(s->flags & SLAB_NO_CMPXCHG))
		s->flags |= SLAB_CMPXCHG_DOUBLE;
	slub_set_tuning(s);

	if (init_node_records(s))
		goto error;
	s->cpu_state = (struct slub_cpu_state *)__alloc_percpu(sizeof(struct slub_cpu_state),
	                                                       2 * sizeof(void *));
	if (!s->cpu_state) {
		slub_free_state(s);
		goto error;
	}
	{
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			per_cpu_ptr(s->cpu_state, cpu)->txn_id = cpu;
	}
	return 0;

error:
	if (flags & SLAB_PANIC)
		panic("Cannot create slab %s size=%lu realsize=%u order=%u offset=%u flags=%lx\n", s->name,
		      (unsigned long)s->size, s->size, slab_order(s), s->offset, flags);
	return -EINVAL;
}

}
