// How caches come into being and go away: creation with its flag checks,
// merging of a request into a compatible existing cache (the extra name
// kept as an alias), destruction with the report of objects left behind,
// and the allocator's start-up, which makes its own two record caches
// before it can allocate anything and then the kmalloc caches.
#define pr_fmt(fmt) fmt

#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/panic.h>
#include <zorva/sprintf.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/irqflags.h>
#include <zorva/rcupdate.h>
#include <zorva/start.h>
#include <zorva/workqueue.h>
#include <asm/cpufeature.h>
#include "slab.h"

extern "C" {

enum slab_boot_states slab_boot_state;
DEFINE_MUTEX(slab_mutex);
LIST_HEAD(slab_cache_list);
LIST_HEAD(slab_root_list);
bool slab_nomerge;
struct kmem_cache *boot_kmem_cache;
struct kmem_cache *boot_kmem_cache_node;

}

namespace {

// Caches with destroy_by_rcu wait here until pending RCU callbacks ran.
LIST_HEAD(slab_rcu_release_list);

// The two boot caches start as static records with room for one node
// pointer per possible node.
constexpr size_t kBootRecordBytes = sizeof(struct kmem_cache) + MAX_NUMNODES * sizeof(void *);
alignas(struct kmem_cache) char static_kmem_cache[kBootRecordBytes];
alignas(struct kmem_cache) char static_kmem_cache_node[kBootRecordBytes];

int __init slab_nomerge_setup(char *)
{
	slab_nomerge = true;
	return 1;
}
__setup("slab_nomerge", slab_nomerge_setup);

int __init slub_nomerge_setup(char *value) { return slab_nomerge_setup(value); }
__setup("slub_nomerge", slub_nomerge_setup);

struct kmem_cache *find_mergeable(size_t size, size_t align, unsigned long flags, const char *name,
                                  void (*ctor)(void *))
{
	if (slab_nomerge || ctor)
		return nullptr;
	size = ALIGN(size, (size_t)8);
	align = slab_cache_align(flags, (unsigned int)align, (unsigned int)size);
	size = ALIGN(size, align);
	flags = slub_debug_flags_for(size, flags, name, ctor);
	if (flags & SLAB_NEVER_MERGE)
		return nullptr;

	// Oldest first.
	struct kmem_cache *s;
	list_for_each_entry_reverse(s, &slab_root_list, memcg_params.root_link) {
		if (slab_cache_unmergeable(s))
			continue;
		if (size > (size_t)s->size)
			continue;
		if ((flags & SLAB_MERGE_SAME) != (s->flags & SLAB_MERGE_SAME))
			continue;
		if ((size_t)s->size & (align - 1))
			continue;
		if ((size_t)s->size - size >= 8)
			continue;
		return s;
	}
	return nullptr;
}

void slab_rcu_release_run(struct work_item *)
{
	LIST_HEAD(to_release);
	mutex_lock(&slab_mutex);
	list_splice_init(&slab_rcu_release_list, &to_release);
	mutex_unlock(&slab_mutex);
	if (list_empty(&to_release))
		return;
	// The slabs of these caches are freed by RCU callbacks: let them run.
	rcu_barrier();
	struct kmem_cache *s, *next;
	list_for_each_entry_safe(s, next, &to_release, cache_link)
		slab_put_cache(s);
}
DECLARE_WORK(slab_caches_to_rcu_destroy_work, slab_rcu_release_run);

int shutdown_cache(struct kmem_cache *s)
{
	if (slub_cache_shutdown(s))
		return -EBUSY;
	if (slab_is_root(s)) {
		list_del(&s->memcg_params.root_link);
	} else {
		list_del(&s->memcg_params.child_link);
		list_del(&s->memcg_params.memcg_link);
	}
	list_del(&s->cache_link);
	if (slab_boot_state >= boot_full) {
		// The directory goes in a work item; the last reference releases.
		kobject_get(&s->sysfs_obj);
		queue_work_on(WORK_CPU_UNBOUND, system_wq, &s->kobj_remove_work);
	}
	if (s->flags & SLAB_DESTROY_BY_RCU) {
		list_add_tail(&s->cache_link, &slab_rcu_release_list);
		queue_work_on(WORK_CPU_UNBOUND, system_wq, &slab_caches_to_rcu_destroy_work);
	} else {
		slab_put_cache(s);
	}
	return 0;
}

void memcg_params_init(struct kmem_cache *s, struct kmem_cache *root)
{
	s->memcg_params.root = root;
	s->memcg_params.child_array = nullptr;
	INIT_LIST_HEAD(&s->memcg_params.root_link);
	INIT_LIST_HEAD(&s->memcg_params.child_list);
	INIT_LIST_HEAD(&s->memcg_params.child_link);
	INIT_LIST_HEAD(&s->memcg_params.memcg_link);
}

struct kmem_cache *slab_create_cache(const char *name, size_t object_size, size_t size, size_t align,
                                     unsigned long flags, void (*ctor)(void *))
{
	auto *s = (struct kmem_cache *)kmem_cache_alloc(boot_kmem_cache, GFP_KERNEL | __GFP_ZERO);
	if (!s)
		return (struct kmem_cache *)ERR_PTR(-ENOMEM);
	s->name = name;
	s->object_size = (int)object_size;
	s->size = (int)size;
	s->align = (int)align;
	s->ctor = ctor;
	memcg_params_init(s, nullptr);
	int err = slub_cache_setup(s, flags);
	if (!err && slab_boot_state >= boot_full) {
		err = sysfs_slab_add(s);
		if (err)
			slub_free_state(s);
	}
	if (err) {
		kmem_cache_free(boot_kmem_cache, s);
		return (struct kmem_cache *)ERR_PTR(err);
	}
	s->share_count = 1;
	list_add(&s->cache_link, &slab_cache_list);
	slab_link_cache(s);
	return s;
}

// A cache the allocator makes for itself: never merged into.
void boot_cache_create(struct kmem_cache *s, const char *name, size_t size, unsigned long flags)
{
	s->name = name;
	s->size = s->object_size = (int)size;
	s->align = (int)slab_cache_align(flags, 128, (unsigned int)size);
	memcg_params_init(s, nullptr);
	int err = slub_cache_setup(s, flags);
	if (err)
		panic("Creation of kmalloc slab %s size=%zu failed. Reason %d\n", name, size, err);
	s->share_count = -1;
}

struct kmem_cache *__init kmalloc_cache_create(const char *name, size_t size, unsigned long flags)
{
	auto *s = (struct kmem_cache *)kmem_cache_alloc(boot_kmem_cache, GFP_NOWAIT | __GFP_ZERO);
	if (!s)
		panic("Out of memory when creating slab %s\n", name);
	boot_cache_create(s, name, size, flags);
	list_add(&s->cache_link, &slab_cache_list);
	slab_link_cache(s);
	s->share_count = 1;
	return s;
}

// Moves a static boot cache into an object of the record cache.
struct kmem_cache *__init bootstrap(struct kmem_cache *static_cache)
{
	auto *s = (struct kmem_cache *)kmem_cache_alloc(boot_kmem_cache, GFP_NOWAIT | __GFP_ZERO);
	BUG_ON(!s);
	memcpy(s, static_cache, (size_t)boot_kmem_cache->object_size);
	// Its CPU slab goes to the node lists, where every slab learns its new
	// owner. Only the boot CPU runs, with interrupts off: it flushes its
	// own state (no cross-CPU call may be made yet).
	slub_flush_cpu_of(s, smp_processor_id());
	for (int node = 0; node < (int)nr_node_ids; node++) {
		struct kmem_cache_node *n = slab_node_state(s, node);
		if (!n)
			continue;
		struct page *page;
		list_for_each_entry(page, &n->partial_list, lru)
			page->slab_owner = s;
		if (s->flags & SLAB_STORE_USER)
			list_for_each_entry(page, &n->full_list, lru)
				page->slab_owner = s;
	}
	memcg_params_init(s, nullptr);
	list_add(&s->cache_link, &slab_cache_list);
	slab_link_cache(s);
	return s;
}

// Flushes a CPU that went away out of every cache.
int slub_cpu_dead(unsigned int cpu)
{
	mutex_lock(&slab_mutex);
	struct kmem_cache *s;
	list_for_each_entry(s, &slab_cache_list, cache_link) {
		unsigned long flags;
		local_irq_save(flags);
		slub_flush_cpu_of(s, cpu);
		local_irq_restore(flags);
	}
	mutex_unlock(&slab_mutex);
	return 0;
}

} // namespace

extern "C" {

bool slab_cache_unmergeable(struct kmem_cache *s)
{
	return slab_nomerge || (s->flags & SLAB_NEVER_MERGE) || !slab_is_root(s) || s->ctor ||
	       s->share_count < 0;
}

void slab_release_cache(struct kmem_cache *s)
{
	sysfs_slab_forget_aliases(s);
	slub_free_state(s);
	kfree(s->memcg_params.child_array);
	kfree_const(s->name);
	kmem_cache_free(boot_kmem_cache, s);
}

void slab_put_cache(struct kmem_cache *s)
{
	// Once in sysfs the object's last reference releases the record;
	// before, nothing else holds it.
	if (slab_boot_state >= boot_full)
		kobject_put(&s->sysfs_obj);
	else
		slab_release_cache(s);
}

unsigned int slab_cache_align(unsigned long flags, unsigned int align, unsigned int size)
{
	if (flags & SLAB_HWCACHE_ALIGN) {
		unsigned int ralign = (unsigned int)cache_line_size();
		while (size <= ralign / 2)
			ralign /= 2;
		align = max(align, ralign);
	}
	if (align < 8)
		align = 8;
	return ALIGN(align, 8u);
}

void slab_link_cache(struct kmem_cache *s)
{
	if (slab_is_root(s)) {
		list_add(&s->memcg_params.root_link, &slab_root_list);
	} else {
		struct kmem_cache *root = s->memcg_params.root;
		list_add(&s->memcg_params.child_link, &root->memcg_params.child_list);
	}
}

struct kmem_cache *slub_merge_alias(const char *name, size_t size, size_t align, unsigned long flags,
                                    void (*ctor)(void *))
{
	struct kmem_cache *s = find_mergeable(size, align, flags, name, ctor);
	if (!s)
		return nullptr;
	s->share_count++;
	// The shared cache now serves the larger of the two object sizes.
	int rounded = (int)ALIGN(size, (size_t)8);
	s->object_size = max(s->object_size, (int)size);
	s->meta_offset = max(s->meta_offset, rounded);
	struct kmem_cache *child;
	list_for_each_entry(child, &s->memcg_params.child_list, memcg_params.child_link) {
		child->object_size = s->object_size;
		child->meta_offset = max(child->meta_offset, rounded);
	}
	if (sysfs_slab_alias(s, name)) {
		s->share_count--;
		return nullptr;
	}
	return s;
}

struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align, unsigned long flags,
                                     void (*ctor)(void *object))
{
	struct kmem_cache *s = nullptr;
	int err = 0;

	cpus_read_lock();
	mutex_lock(&slab_mutex);
	// A cache needs a name, and its objects' sizes must fit the record.
	if (!name || size > KMALLOC_MAX_SIZE || (flags & ~SLAB_CREATE_MASK)) {
		err = -EINVAL;
		goto out_unlock;
	}
	flags &= SLAB_KEEP_MASK;
	s = slub_merge_alias(name, size, align, flags, ctor);
	if (s)
		goto out_unlock;
	{
		const char *cache_name = kstrdup_const(name, GFP_KERNEL);
		if (!cache_name) {
			err = -ENOMEM;
			goto out_unlock;
		}
		s = slab_create_cache(cache_name, size, size,
		                      slab_cache_align(flags, (unsigned int)align, (unsigned int)size), flags, ctor);
		if (IS_ERR(s)) {
			err = (int)PTR_ERR(s);
			s = nullptr;
			kfree_const(cache_name);
		}
	}
out_unlock:
	mutex_unlock(&slab_mutex);
	cpus_read_unlock();
	if (err) {
		if (flags & SLAB_PANIC)
			panic("kmem_cache_create: Failed to create slab '%s'. Error %d\n", name, err);
		pr_warn("kmem_cache_create(%s) failed with error %d\n", name, err);
		dump_stack();
		return nullptr;
	}
	return s;
}

void kmem_cache_destroy(struct kmem_cache *s)
{
	if (!s)
		return;
	cpus_read_lock();
	mutex_lock(&slab_mutex);
	s->share_count--;
	if (s->share_count) {
		mutex_unlock(&slab_mutex);
		cpus_read_unlock();
		return;
	}
	BUG_ON(!slab_is_root(s));
	{
		// Child caches first; those still busy stay on the list.
		LIST_HEAD(busy);
		struct kmem_cache *child, *next;
		list_for_each_entry_safe(child, next, &s->memcg_params.child_list, memcg_params.child_link) {
			if (shutdown_cache(child))
				list_move(&child->memcg_params.child_link, &busy);
		}
		list_splice(&busy, &s->memcg_params.child_list);
		if (!list_empty(&s->memcg_params.child_list) || shutdown_cache(s)) {
			pr_err("kmem_cache_destroy %s: Slab cache still has objects\n", s->name);
			dump_stack();
		}
	}
	mutex_unlock(&slab_mutex);
	cpus_read_unlock();
}

bool slab_ready(void) { return slab_boot_state >= boot_up; }

void __init slub_boot_setup(void)
{
	boot_kmem_cache_node = (struct kmem_cache *)static_kmem_cache_node;
	boot_kmem_cache = (struct kmem_cache *)static_kmem_cache;

	boot_cache_create(boot_kmem_cache_node, "kmem_cache_node", sizeof(struct kmem_cache_node),
	                  SLAB_HWCACHE_ALIGN);
	slab_boot_state = boot_nodes;
	boot_cache_create(boot_kmem_cache, "kmem_cache",
	                  offsetof(struct kmem_cache, node_state) + nr_node_ids * sizeof(void *),
	                  SLAB_HWCACHE_ALIGN);

	boot_kmem_cache = bootstrap(boot_kmem_cache);
	boot_kmem_cache_node = bootstrap(boot_kmem_cache_node);

	// Every size up to 128 bytes takes kmalloc-128, 129..192 kmalloc-256.
	for (int i = 0; i <= 14; i++)
		kmalloc_size_index[i] = 7;
	for (int i = 16; i <= 23; i++)
		kmalloc_size_index[i] = 8;
	for (int i = 7; i < KMALLOC_CACHE_SLOTS; i++)
		if (!kmalloc_caches[i])
			kmalloc_caches[i] = kmalloc_cache_create(kmalloc_size_table[i].name,
			                                         kmalloc_size_table[i].size, 0);
	slab_boot_state = boot_up;
	for (int i = 0; i < KMALLOC_CACHE_SLOTS; i++) {
		struct kmem_cache *s = kmalloc_caches[i];
		if (!s)
			continue;
		char *name = kasprintf(GFP_NOWAIT, "dma-kmalloc-%d", (int)kmalloc_size_table[i].size);
		BUG_ON(!name);
		kmalloc_dma_caches[i] = kmalloc_cache_create(name, kmalloc_size_table[i].size, SLAB_CACHE_DMA);
	}

	int ret = __cpuhp_setup_state(CPUHP_SLUB_DEAD, "slub:dead", false, nullptr, slub_cpu_dead, false);
	WARN_ON(ret < 0);
	pr_info("SLUB: HWalign=%d, Order=%d-%d, MinObjects=%d, CPUs=%u, Nodes=%d\n", cache_line_size(),
	        slub_min_order, slub_max_order, slub_min_objects, nr_cpu_ids, nr_node_ids);
}

// The late step after the start-up: nothing is left to do at that point
// (the sysfs directories come with the slab late initcall).
void slab_late_setup(void) {}

}
