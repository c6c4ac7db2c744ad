// The slab allocator's records, shared by its files: the cache record with
// its per-node and per-CPU parts, the slab fields of a page descriptor, the
// allocator's global state and the functions its files call of each other.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/atomic.h>
#include <zorva/spinlock_types.h>
#include <zorva/mutex.h>
#include <zorva/kobject.h>
#include <zorva/workqueue.h>
#include <zorva/percpu.h>
#include <zorva/gfp.h>
#include <zorva/slab.h>
#include <zorva/mmzone.h>
#include <zorva/mm.h>
#include <zorva/seq_file.h>
#include <zorva/fault-inject.h>
#include <asm/cmpxchg.h>

// Flags only the allocator sets.
#define SLAB_CMPXCHG_DOUBLE 0x40000000UL // freelist and counters change as a pair
#define SLAB_OBJECT_POISON 0x80000000UL  // free objects carry the poison pattern

// A cache is a debug cache when any of these is set; the default set of a
// bare "slub_debug"; what kmem_cache_create accepts and keeps; what prevents
// merging; what merged caches must agree on; what rules out the lock-free
// slab updates.
#define SLAB_DEBUG_FLAGS 0x210d00UL
#define SLAB_DEBUG_DEFAULT 0x10d00UL
#define SLAB_CREATE_MASK 0x04ff6d00UL
#define SLAB_KEEP_MASK 0x04ef6d00UL
#define SLAB_NEVER_MERGE 0x2a90c00UL
#define SLAB_MERGE_SAME 0x4024000UL
#define SLAB_NO_CMPXCHG 0x210100UL

// Byte patterns of the debug checks.
#define POISON_FREE 0x6b
#define POISON_END 0xa5
#define POISON_INUSE 0x5a
#define SLUB_RED_INACTIVE 0xbb
#define SLUB_RED_ACTIVE 0xcc

// A slab layout: (order << 16) | objects per slab.
#define SLAB_LAYOUT_SHIFT 16
#define SLAB_LAYOUT_OBJECTS 0xffffUL
#define SLAB_MAX_OBJECTS 32767

static inline unsigned long slab_layout_make(unsigned int order, unsigned long objects)
{
	return ((unsigned long)order << SLAB_LAYOUT_SHIFT) | objects;
}
static inline unsigned int slab_layout_order(unsigned long layout)
{
	return (unsigned int)(layout >> SLAB_LAYOUT_SHIFT);
}
static inline unsigned int slab_layout_objects(unsigned long layout)
{
	return (unsigned int)(layout & SLAB_LAYOUT_OBJECTS);
}

// One CPU's state of a cache; 16-byte aligned so that the first two words
// change together.
struct slub_cpu_state {
	void *cpu_freelist;         // next object to hand out, or null
	unsigned long txn_id;       // +1 on every change of this CPU's state
	struct page *cur_slab;      // the CPU slab (frozen), or null
	struct page *partial_slabs; // frozen slabs with free objects
};

struct kmem_cache_node {
	spinlock_t list_lock;
	unsigned long partial_count;
	struct list_head partial_list;
	atomic_long_t slab_count;
	atomic_long_t total_objects;
	struct list_head full_list; // store_user caches only
};

struct mem_cgroup;

// The per-memory-cgroup part of a cache. A root cache has no root; a child
// cache belongs to one cgroup.
struct memcg_cache_params {
	struct kmem_cache *root;
	// Root caches.
	struct kmem_cache **child_array;
	struct list_head root_link;
	struct list_head child_list;
	// Child caches.
	struct mem_cgroup *owner_memcg;
	struct list_head child_link;
	struct list_head memcg_link;
};

struct kmem_cache {
	struct slub_cpu_state __percpu *cpu_state;
	unsigned long flags;
	unsigned long min_partial;
	int size;        // bytes one object takes in a slab, metadata included
	int object_size; // bytes the user asked for
	int offset;      // of the free pointer; 0: over the object's first word
	int cpu_partial; // free objects the CPU partial list may hold
	unsigned long layout;
	unsigned long max_layout;
	unsigned long min_layout;
	gfp_t page_gfp;
	int share_count; // kmem_cache_create users; -1 for a boot cache
	void (*ctor)(void *object);
	int meta_offset; // end of the object plus its right red zone
	int align;
	int reserved;
	int left_redzone;
	const char *name;
	struct list_head cache_link;
	struct kobject sysfs_obj;
	struct work_item kobj_remove_work;
	struct memcg_cache_params memcg_params;
	int longest_attr;
	struct kset *cgroup_dir;
	int remote_node_defrag_ratio;
	struct kmem_cache_node *node_state[]; // nr_node_ids entries
};

static inline bool slab_is_debug(const struct kmem_cache *s) { return s->flags & SLAB_DEBUG_FLAGS; }
static inline bool slab_is_root(const struct kmem_cache *s) { return !s->memcg_params.root; }
static inline unsigned int slab_order(const struct kmem_cache *s) { return slab_layout_order(s->layout); }
static inline struct kmem_cache_node *slab_node_state(const struct kmem_cache *s, int node)
{
	return s->node_state[node];
}

// ---- The slab fields of a page descriptor ----
// The low half of the counters word: inuse (16 bits), objects (15 bits) and
// cpu_owned (1 bit); the high half is the page's reference count, written
// back unchanged.
static inline unsigned int slab_inuse(unsigned long counters) { return counters & 0xffff; }
static inline unsigned int slab_objects(unsigned long counters) { return (counters >> 16) & 0x7fff; }
static inline bool slab_owned(unsigned long counters) { return (counters >> 31) & 1; }
static inline unsigned long slab_counters_make(unsigned long old, unsigned int inuse,
                                               unsigned int objects, bool owned)
{
	return (old & 0xffffffff00000000UL) | (inuse & 0xffff) | ((unsigned long)(objects & 0x7fff) << 16) |
	       ((unsigned long)owned << 31);
}
static inline unsigned long slab_counters_read(const struct page *page)
{
	return READ_ONCE(page->slab_counters);
}
static inline unsigned int page_slab_inuse(const struct page *page)
{
	return slab_inuse(slab_counters_read(page));
}
static inline unsigned int page_slab_objects(const struct page *page)
{
	return slab_objects(slab_counters_read(page));
}

// The head page of the block behind a linear-map address. The linear map
// starts at a 1 GiB aligned physical address, so its page descriptors
// start at the memory map's base.
static inline struct page *slab_virt_to_head_page(const void *addr)
{
	return compound_head((struct page *)VMEMMAP_START + (((unsigned long)addr - PAGE_OFFSET) >> PAGE_SHIFT));
}

static inline void *slab_page_address(const struct page *page)
{
	return page_address(page);
}

// Page flag bit 6 marks a slab taken from the emergency reserves; bit 0 is
// the slab lock of caches that do not use the double-word swap.
#define PG_slab_pfmemalloc PG_active
#define PG_slab_locked PG_locked

static inline bool page_slab_pfmemalloc(const struct page *page) { return PageFlag(page, PG_slab_pfmemalloc); }

// The free pointer of an object: the next free object of its slab.
static inline void *slab_get_freepointer(const struct kmem_cache *s, void *object)
{
	return *(void **)((char *)object + s->offset);
}
static inline void slab_set_freepointer(const struct kmem_cache *s, void *object, void *fp)
{
	*(void **)((char *)object + s->offset) = fp;
}

// The start of the first object of a slab (after the left red zone).
static inline char *slab_objects_start(const struct kmem_cache *s, const struct page *page)
{
	return (char *)slab_page_address(page) + s->left_redzone;
}

// The address of object slot k of a slab.
static inline void *slab_object_at(const struct kmem_cache *s, const struct page *page, unsigned int k)
{
	return slab_objects_start(s, page) + (unsigned long)k * (unsigned int)s->size;
}

// ---- Allocator state ----
enum slab_boot_states {
	boot_none = 0,
	boot_nodes = 1,
	boot_up = 3,
	boot_full = 4,
};

__BEGIN_C
extern enum slab_boot_states slab_boot_state;
extern struct mutex slab_mutex;
extern struct list_head slab_cache_list;
extern struct list_head slab_root_list;
extern bool slab_nomerge;
// The kmalloc class index of sizes 1..192 by (size - 1) / 8.
extern u8 kmalloc_size_index[24];
// The two boot caches: records of caches, records of nodes.
extern struct kmem_cache *boot_kmem_cache;
extern struct kmem_cache *boot_kmem_cache_node;

// Layout and order (mm/slub_layout.cpp).
extern int slub_min_order;
extern int slub_max_order;
extern int slub_min_objects;
int slub_try_order(unsigned int size, unsigned int min_objects, unsigned int max_order,
                   unsigned int fraction);
int slub_choose_order(unsigned int size);
bool slub_compute_layout(struct kmem_cache *s, int forced_order);
// Tuning set at creation: min_partial, cpu_partial, the remote ratio.
void slub_set_tuning(struct kmem_cache *s);
unsigned int slab_cache_align(unsigned long flags, unsigned int align, unsigned int size);

// The engine (mm/slub.cpp): the slow paths of allocation (interrupts off;
// c is this CPU's state, or with interrupts saved and disabled around it)
// and of free; the fast paths are below.
void *slub_alloc_slow_locked(struct kmem_cache *s, gfp_t gfp, int node, unsigned long addr,
                             struct slub_cpu_state *c);
void *slub_alloc_slow_irqsave(struct kmem_cache *s, gfp_t gfp, int node, unsigned long addr);
void slub_free_slow(struct kmem_cache *s, struct page *page, void *head, void *tail, int count,
                    unsigned long addr);
int slub_cache_setup(struct kmem_cache *s, unsigned long flags);
void slub_cache_release(struct kmem_cache *s);
void slub_flush_all_cpus(struct kmem_cache *s);
int slub_cache_shutdown(struct kmem_cache *s);
// Frees a cache's per-CPU and node records.
void slub_free_state(struct kmem_cache *s);
// Objects in use per node and partial counts (for the listings).
unsigned long slub_count_partial_free(struct kmem_cache_node *n);
// Flushes one CPU's slabs of the cache (interrupts off).
void slub_flush_cpu_of(struct kmem_cache *s, unsigned int cpu);

// Debug checks (mm/slub_debug.cpp).
extern unsigned long slub_debug;
extern const char *slub_debug_only_prefix;
extern bool slub_debug_keep_order;
unsigned long slub_debug_flags_for(size_t object_size, unsigned long flags, const char *name,
                                   void (*ctor)(void *));
void slab_init_object(struct kmem_cache *s, void *object, u8 red);
void slab_init_tracks(struct kmem_cache *s, void *object);
bool slab_alloc_checks(struct kmem_cache *s, struct page *page, void *object, unsigned long addr);
bool slab_free_checks(struct kmem_cache *s, struct page *page, void *head, void *tail, int count,
                      unsigned long addr);
void slab_discard_checks(struct kmem_cache *s, struct page *page);
// Reports the objects left in a slab when its cache is shut down.
void slab_report_leftovers(struct kmem_cache *s, struct page *page);
long slab_validate_cache(struct kmem_cache *s);
void slab_lock(struct page *page);
void slab_unlock(struct page *page);
bool slab_object_start_ok(struct kmem_cache *s, struct page *page, const void *p);

// Fault injection (mm/failslab.cpp): the generic attribute record and
// which requests it may fail.
struct fault_attr;
struct failslab_control {
	struct fault_attr *attr;
	bool ignore_gfp_reclaim; // never fail requests that may reclaim
	bool cache_filter;       // only fail caches marked failslab
};
extern struct failslab_control failslab;

// Creation and merging (mm/slab_create.cpp).
bool slab_cache_unmergeable(struct kmem_cache *s);
// The final release of a cache record, and dropping the reference that
// leads to it.
void slab_release_cache(struct kmem_cache *s);
void slab_put_cache(struct kmem_cache *s);
// The sysfs view (mm/slab_sysfs.cpp): registration, aliases (queued until
// the directory exists), the unique id of a mergeable cache, and reading
// and writing a cache's files by name.
extern struct kset *slab_dir;
extern bool slub_memcg_sysfs;
int sysfs_slab_add(struct kmem_cache *s);
int sysfs_slab_alias(struct kmem_cache *s, const char *name);
void sysfs_slab_forget_aliases(struct kmem_cache *s);
char *slab_unique_id(struct kmem_cache *s);
ssize_t slab_attr_read(struct kmem_cache *s, const char *name, char *buf);
ssize_t slab_attr_write(struct kmem_cache *s, const char *name, const char *buf, size_t len);
// The allocation or free call sites of a store_user cache (mm/slub_debug.cpp).
ssize_t slab_list_locations(struct kmem_cache *s, char *buf, bool alloc);
// /proc/slabinfo (mm/slabinfo.cpp): the header and one cache's line.
extern const char slabinfo_header[];
extern const struct seq_operations slabinfo_op;
int slabinfo_line(struct kmem_cache *s, char *buf, size_t size);
struct kmem_cache *slub_merge_alias(const char *name, size_t size, size_t align, unsigned long flags,
                                    void (*ctor)(void *));
void slab_link_cache(struct kmem_cache *s);
void slab_kmalloc_caches_create(void);
__END_C

// ---- Fast paths ----

// Whether fault injection fails this allocation. The cache of cache
// records and __GFP_NOFAIL requests never fail; by default neither do
// requests that may reclaim; with the filter, only caches marked failslab.
static __always_inline bool slab_fault_check(struct kmem_cache *s, gfp_t gfp)
{
	if (s == boot_kmem_cache || (gfp & __GFP_NOFAIL))
		return false;
	if (failslab.ignore_gfp_reclaim && (gfp & __GFP_RECLAIM))
		return false;
	if (failslab.cache_filter && !(s->flags & SLAB_FAILSLAB))
		return false;
	return should_fail(failslab.attr, s->object_size);
}

static __always_inline bool slab_node_match(const struct page *page, int node)
{
	return node == NUMA_NO_NODE || page_to_nid(page) == node;
}

// Takes the next object of this CPU's freelist with one swap of the pair
// (freelist, transaction id): an interrupt that changes this CPU's state in
// between makes the swap fail and the path start again.
static __always_inline void *slab_alloc_node(struct kmem_cache *s, gfp_t gfp, int node,
                                             unsigned long addr)
{
	for (;;) {
		struct slub_cpu_state *c = this_cpu_ptr(s->cpu_state);
		unsigned long tid = READ_ONCE(c->txn_id);
		barrier();
		void *object = READ_ONCE(c->cpu_freelist);
		struct page *page = READ_ONCE(c->cur_slab);
		if (unlikely(!object || !page || !slab_node_match(page, node)))
			return slub_alloc_slow_irqsave(s, gfp, node, addr);
		void *next = slab_get_freepointer(s, object);
		if (likely(cmpxchg_double_local(&c->cpu_freelist, object, tid, next, tid + 1))) {
			__builtin_prefetch((char *)next + s->offset);
			return object;
		}
	}
}

// Frees a chain of objects of one slab: onto this CPU's freelist when the
// slab is this CPU's slab, else through the slow path.
static __always_inline void slab_free(struct kmem_cache *s, struct page *page, void *head, void *tail,
                                      int count, unsigned long addr)
{
	for (;;) {
		struct slub_cpu_state *c = this_cpu_ptr(s->cpu_state);
		unsigned long tid = READ_ONCE(c->txn_id);
		barrier();
		if (unlikely(page != READ_ONCE(c->cur_slab))) {
			slub_free_slow(s, page, head, tail, count, addr);
			return;
		}
		void *old = READ_ONCE(c->cpu_freelist);
		slab_set_freepointer(s, tail, old);
		if (likely(cmpxchg_double_local(&c->cpu_freelist, old, tid, head, tid + 1)))
			return;
	}
}
