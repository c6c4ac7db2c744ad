// The slab allocator's sysfs view: a directory per cache under
// /sys/kernel/slab with one file per statistic or tunable (mergeable caches
// under a unique id, their names as links), the aliases of merged caches,
// the late registration of the caches made before sysfs, and the removal
// of a destroyed cache's directory.
#define pr_fmt(fmt) fmt

#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <zorva/kobject.h>
#include <zorva/sysfs.h>
#include <zorva/cpumask.h>
#include <zorva/mmzone.h>
#include "slab.h"

extern "C" {

struct kset *slab_dir;
bool slub_memcg_sysfs;

}

namespace {

// Aliases made before the sysfs directory exists, newest first.
struct slab_alias {
	struct kmem_cache *cache;
	const char *name;
	struct slab_alias *next;
};
struct slab_alias *early_alias_list;

int __init slub_memcg_sysfs_setup(char *value)
{
	int v;
	if (!kstrtoint(value, 0, &v))
		slub_memcg_sysfs = v != 0;
	return 1;
}
__setup("slub_memcg_sysfs=", slub_memcg_sysfs_setup);

// ---- Attribute files ----

struct slab_attribute {
	struct attribute attr;
	ssize_t (*show)(struct kmem_cache *s, char *buf);
	ssize_t (*store)(struct kmem_cache *s, const char *buf, size_t length);
};

bool any_objects(struct kmem_cache *s)
{
	for (int node = 0; node < (int)nr_node_ids; node++)
		if (s->node_state[node] && atomic_long_read(&s->node_state[node]->total_objects))
			return true;
	return false;
}

enum count_kind { COUNT_OBJECTS, COUNT_OBJECTS_PARTIAL, COUNT_PARTIAL, COUNT_CPU_SLABS, COUNT_TOTAL, COUNT_SLABS };

// A per-node file: the total, then " N<node>=<share>" for every node with a
// share, then a newline.
ssize_t show_per_node(struct kmem_cache *s, char *buf, enum count_kind kind)
{
	auto *nodes = (unsigned long *)kzalloc(nr_node_ids * sizeof(unsigned long), GFP_KERNEL);
	if (!nodes)
		return -ENOMEM;
	unsigned long total = 0;
	if (kind == COUNT_CPU_SLABS) {
		unsigned int cpu;
		for_each_possible_cpu(cpu) {
			struct slub_cpu_state *c = per_cpu_ptr(s->cpu_state, cpu);
			struct page *page = READ_ONCE(c->cur_slab);
			if (page) {
				nodes[page_to_nid(page)]++;
				total++;
			}
			struct page *partial = READ_ONCE(c->partial_slabs);
			if (partial) {
				nodes[page_to_nid(partial)] += partial->slab_partial_pages;
				total += partial->slab_partial_pages;
			}
		}
	} else {
		for (int node = 0; node < (int)nr_node_ids; node++) {
			struct kmem_cache_node *n = s->node_state[node];
			if (!n)
				continue;
			unsigned long x = 0;
			switch (kind) {
			case COUNT_OBJECTS:
				x = (unsigned long)atomic_long_read(&n->total_objects) - slub_count_partial_free(n);
				break;
			case COUNT_OBJECTS_PARTIAL: {
				unsigned long flags;
				struct page *page;
				spin_lock_irqsave(&n->list_lock, flags);
				list_for_each_entry(page, &n->partial_list, lru)
					x += page_slab_inuse(page);
				spin_unlock_irqrestore(&n->list_lock, flags);
				break;
			}
			case COUNT_PARTIAL:
				x = n->partial_count;
				break;
			case COUNT_TOTAL:
				x = (unsigned long)atomic_long_read(&n->total_objects);
				break;
			default:
				x = (unsigned long)atomic_long_read(&n->slab_count);
				break;
			}
			nodes[node] += x;
			total += x;
		}
	}
	int len = sprintf(buf, "%lu", total);
	for (int node = 0; node < (int)nr_node_ids; node++)
		if (nodes[node])
			len += sprintf(buf + len, " N%d=%lu", node, nodes[node]);
	len += sprintf(buf + len, "\n");
	kfree(nodes);
	return len;
}

ssize_t show_flag(struct kmem_cache *s, char *buf, unsigned long flag)
{
	return sprintf(buf, "%d\n", !!(s->flags & flag));
}

void store_flag(struct kmem_cache *s, const char *buf, unsigned long flag)
{
	s->flags &= ~flag;
	if (buf[0] == '1')
		s->flags |= flag;
}

// A flag whose change alters the layout: only while the cache is empty.
ssize_t store_layout_flag(struct kmem_cache *s, const char *buf, size_t length, unsigned long flag)
{
	if (any_objects(s))
		return -EBUSY;
	store_flag(s, buf, flag);
	if (buf[0] == '1' && flag == SLAB_STORE_USER)
		s->flags &= ~SLAB_CMPXCHG_DOUBLE;
	slub_compute_layout(s, -1);
	return (ssize_t)length;
}

#define SHOW_INT(name, expr)                                                   \
	ssize_t name##_show(struct kmem_cache *s, char *buf) { return sprintf(buf, "%d\n", (int)(expr)); }

SHOW_INT(slab_size, s->size)
SHOW_INT(object_size, s->object_size)
SHOW_INT(objs_per_slab, slab_layout_objects(s->layout))
SHOW_INT(order, slab_layout_order(s->layout))
SHOW_INT(aliases, s->share_count > 1 ? s->share_count - 1 : 0)
SHOW_INT(align, s->align)
SHOW_INT(reserved, s->reserved)
SHOW_INT(remote_node_defrag_ratio, s->remote_node_defrag_ratio / 10)

ssize_t order_store(struct kmem_cache *s, const char *buf, size_t length)
{
	unsigned int order;
	int err = kstrtouint(buf, 10, &order);
	if (err)
		return err;
	if ((int)order > slub_max_order || (int)order < slub_min_order)
		return -EINVAL;
	if (!slub_compute_layout(s, (int)order))
		return -EINVAL;
	return (ssize_t)length;
}

ssize_t min_partial_show(struct kmem_cache *s, char *buf) { return sprintf(buf, "%lu\n", s->min_partial); }

ssize_t min_partial_store(struct kmem_cache *s, const char *buf, size_t length)
{
	unsigned long min;
	int err = kstrtoul(buf, 10, &min);
	if (err)
		return err;
	s->min_partial = clamp(min, 5UL, 10UL);
	return (ssize_t)length;
}

ssize_t cpu_partial_show(struct kmem_cache *s, char *buf) { return sprintf(buf, "%u\n", (unsigned int)s->cpu_partial); }

ssize_t cpu_partial_store(struct kmem_cache *s, const char *buf, size_t length)
{
	unsigned int objects;
	int err = kstrtouint(buf, 10, &objects);
	if (err)
		return err;
	if (objects && slab_is_debug(s))
		return -EINVAL;
	s->cpu_partial = (int)objects;
	slub_flush_all_cpus(s);
	return (ssize_t)length;
}

ssize_t objects_show(struct kmem_cache *s, char *buf) { return show_per_node(s, buf, COUNT_OBJECTS); }
ssize_t objects_partial_show(struct kmem_cache *s, char *buf) { return show_per_node(s, buf, COUNT_OBJECTS_PARTIAL); }
ssize_t partial_show(struct kmem_cache *s, char *buf) { return show_per_node(s, buf, COUNT_PARTIAL); }
ssize_t cpu_slabs_show(struct kmem_cache *s, char *buf) { return show_per_node(s, buf, COUNT_CPU_SLABS); }
ssize_t total_objects_show(struct kmem_cache *s, char *buf) { return show_per_node(s, buf, COUNT_TOTAL); }
ssize_t slabs_show(struct kmem_cache *s, char *buf) { return show_per_node(s, buf, COUNT_SLABS); }

ssize_t ctor_show(struct kmem_cache *s, char *buf)
{
	return s->ctor ? sprintf(buf, "%pS\n", (void *)s->ctor) : 0;
}

ssize_t hwcache_align_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_HWCACHE_ALIGN); }
ssize_t destroy_by_rcu_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_DESTROY_BY_RCU); }
ssize_t cache_dma_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_CACHE_DMA); }
ssize_t reclaim_account_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_RECLAIM_ACCOUNT); }

ssize_t reclaim_account_store(struct kmem_cache *s, const char *buf, size_t length)
{
	store_flag(s, buf, SLAB_RECLAIM_ACCOUNT);
	return (ssize_t)length;
}

ssize_t shrink_show(struct kmem_cache *, char *) { return 0; }

ssize_t shrink_store(struct kmem_cache *s, const char *buf, size_t length)
{
	if (buf[0] != '1')
		return -EINVAL;
	kmem_cache_shrink(s);
	return (ssize_t)length;
}

ssize_t slabs_cpu_partial_show(struct kmem_cache *s, char *buf)
{
	int objects = 0, pages = 0;
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		struct page *page = READ_ONCE(per_cpu_ptr(s->cpu_state, cpu)->partial_slabs);
		if (page) {
			pages += (int)page->slab_partial_pages;
			objects += (int)page->slab_partial_objects;
		}
	}
	int len = sprintf(buf, "%d(%d)", objects, pages);
	for_each_online_cpu(cpu) {
		struct page *page = READ_ONCE(per_cpu_ptr(s->cpu_state, cpu)->partial_slabs);
		if (page && len < (int)PAGE_SIZE - 20)
			len += sprintf(buf + len, " C%d=%d(%d)", cpu, (int)page->slab_partial_objects,
			               (int)page->slab_partial_pages);
	}
	return len + sprintf(buf + len, "\n");
}

ssize_t sanity_checks_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_SANITY_CHECKS); }

ssize_t sanity_checks_store(struct kmem_cache *s, const char *buf, size_t length)
{
	store_flag(s, buf, SLAB_SANITY_CHECKS);
	if (buf[0] == '1')
		s->flags &= ~SLAB_CMPXCHG_DOUBLE;
	return (ssize_t)length;
}

ssize_t trace_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_TRACE); }

ssize_t trace_store(struct kmem_cache *s, const char *buf, size_t length)
{
	// Tracing a shared cache would trace its other users as well.
	if (s->share_count > 1)
		return -EINVAL;
	store_flag(s, buf, SLAB_TRACE);
	if (buf[0] == '1')
		s->flags &= ~SLAB_CMPXCHG_DOUBLE;
	return (ssize_t)length;
}

ssize_t red_zone_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_RED_ZONE); }
ssize_t red_zone_store(struct kmem_cache *s, const char *buf, size_t length)
{
	return store_layout_flag(s, buf, length, SLAB_RED_ZONE);
}
ssize_t poison_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_POISON); }
ssize_t poison_store(struct kmem_cache *s, const char *buf, size_t length)
{
	return store_layout_flag(s, buf, length, SLAB_POISON);
}
ssize_t store_user_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_STORE_USER); }
ssize_t store_user_store(struct kmem_cache *s, const char *buf, size_t length)
{
	return store_layout_flag(s, buf, length, SLAB_STORE_USER);
}

ssize_t validate_show(struct kmem_cache *, char *) { return 0; }

ssize_t validate_store(struct kmem_cache *s, const char *buf, size_t length)
{
	if (buf[0] != '1')
		return -EINVAL;
	long ret = slab_validate_cache(s);
	return ret < 0 ? ret : (ssize_t)length;
}

ssize_t alloc_calls_show(struct kmem_cache *s, char *buf)
{
	if (!(s->flags & SLAB_STORE_USER))
		return -ENOSYS;
	return slab_list_locations(s, buf, true);
}

ssize_t free_calls_show(struct kmem_cache *s, char *buf)
{
	if (!(s->flags & SLAB_STORE_USER))
		return -ENOSYS;
	return slab_list_locations(s, buf, false);
}

ssize_t remote_node_defrag_ratio_store(struct kmem_cache *s, const char *buf, size_t length)
{
	unsigned int ratio;
	int err = kstrtouint(buf, 10, &ratio);
	if (err)
		return err;
	if (ratio <= 100)
		s->remote_node_defrag_ratio = (int)ratio * 10;
	return (ssize_t)length;
}

ssize_t failslab_show(struct kmem_cache *s, char *buf) { return show_flag(s, buf, SLAB_FAILSLAB); }

ssize_t failslab_store(struct kmem_cache *s, const char *buf, size_t length)
{
	if (s->share_count > 1)
		return -EINVAL;
	store_flag(s, buf, SLAB_FAILSLAB);
	return (ssize_t)length;
}

#define RO(name) {{#name, 0400}, name##_show, nullptr}
#define RW(name) {{#name, 0600}, name##_show, name##_store}

struct slab_attribute slab_attributes[] = {
	RO(slab_size),        RO(object_size),     RO(objs_per_slab),  RW(order),
	RW(min_partial),      RW(cpu_partial),     RO(objects),        RO(objects_partial),
	RO(partial),          RO(cpu_slabs),       RO(ctor),           RO(aliases),
	RO(align),            RO(hwcache_align),   RW(reclaim_account), RO(destroy_by_rcu),
	RW(shrink),           RO(reserved),        RO(slabs_cpu_partial), RO(total_objects),
	RO(slabs),            RW(sanity_checks),   RW(trace),          RW(red_zone),
	RW(poison),           RW(store_user),      RW(validate),       RO(alloc_calls),
	RO(free_calls),       RO(cache_dma),       RW(remote_node_defrag_ratio), RW(failslab),
};
static_assert(ARRAY_SIZE(slab_attributes) == 32, "a cache directory has 32 files");

struct attribute *slab_attr_list[ARRAY_SIZE(slab_attributes) + 1];
struct attribute_group slab_attr_group = {nullptr, nullptr, nullptr, slab_attr_list, nullptr};

struct kmem_cache *cache_of_kobj(struct kobject *kobj)
{
	return container_of(kobj, struct kmem_cache, sysfs_obj);
}

ssize_t slab_attr_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
	struct slab_attribute *a = container_of(attr, struct slab_attribute, attr);
	if (!a->show)
		return -EIO;
	return a->show(cache_of_kobj(kobj), buf);
}

ssize_t slab_attr_store(struct kobject *kobj, struct attribute *attr, const char *buf, size_t len)
{
	struct slab_attribute *a = container_of(attr, struct slab_attribute, attr);
	struct kmem_cache *s = cache_of_kobj(kobj);
	if (!a->store)
		return -EIO;
	ssize_t err = a->store(s, buf, len);
	// A root cache's settings go to its cgroup children too.
	if (slab_boot_state >= boot_full && err >= 0 && slab_is_root(s)) {
		mutex_lock(&slab_mutex);
		if (s->longest_attr < (int)len)
			s->longest_attr = (int)len;
		struct kmem_cache *child;
		list_for_each_entry(child, &s->memcg_params.child_list, memcg_params.child_link)
			a->store(child, buf, len);
		mutex_unlock(&slab_mutex);
	}
	return err;
}

// The object's last reference: the cache's final release.
void slab_kobj_release(struct kobject *kobj) { slab_release_cache(cache_of_kobj(kobj)); }

const struct sysfs_attr_ops slab_sysfs_ops = {slab_attr_show, slab_attr_store};
const struct ktype slab_ktype = {slab_kobj_release, &slab_sysfs_ops, nullptr, nullptr, nullptr};

int slab_uevent_filter(struct kset *, struct kobject *kobj) { return kobj->ktype == &slab_ktype; }
const struct kset_uevent_hooks slab_uevent_ops = {slab_uevent_filter, nullptr, nullptr};

void sysfs_slab_remove_workfn(struct work_item *work)
{
	struct kmem_cache *s = container_of(work, struct kmem_cache, kobj_remove_work);
	if (s->sysfs_obj.dir_node) {
		if (s->cgroup_dir)
			kobject_put(&s->cgroup_dir->kobj);
		kobject_uevent(&s->sysfs_obj, KOBJ_REMOVE);
		kobject_del(&s->sysfs_obj);
	}
	kobject_put(&s->sysfs_obj);
}

int sysfs_slab_link(struct kmem_cache *s, const char *name)
{
	sysfs_remove_link(&slab_dir->kobj, name);
	return sysfs_create_link(&slab_dir->kobj, &s->sysfs_obj, name);
}

} // namespace

extern "C" {

ssize_t slab_attr_read(struct kmem_cache *s, const char *name, char *buf)
{
	for (struct slab_attribute &a : slab_attributes)
		if (!strcmp(a.attr.name, name))
			return slab_attr_show(&s->sysfs_obj, &a.attr, buf);
	return -ENOENT;
}

ssize_t slab_attr_write(struct kmem_cache *s, const char *name, const char *buf, size_t len)
{
	for (struct slab_attribute &a : slab_attributes)
		if (!strcmp(a.attr.name, name))
			return slab_attr_store(&s->sysfs_obj, &a.attr, buf, len);
	return -ENOENT;
}

char *slab_unique_id(struct kmem_cache *s)
{
	char *name = (char *)kmalloc(64, GFP_KERNEL);
	BUG_ON(!name);
	char *p = name;
	*p++ = ':';
	if (s->flags & SLAB_CACHE_DMA)
		*p++ = 'd';
	if (s->flags & SLAB_RECLAIM_ACCOUNT)
		*p++ = 'a';
	if (s->flags & SLAB_SANITY_CHECKS)
		*p++ = 'F';
	*p++ = 't';
	if (s->flags & SLAB_MEMCG_ACCOUNT)
		*p++ = 'A';
	*p++ = '-';
	p += sprintf(p, "%07d", s->size);
	BUG_ON(p > name + 63);
	return name;
}

int sysfs_slab_add(struct kmem_cache *s)
{
	INIT_WORK(&s->kobj_remove_work, sysfs_slab_remove_workfn);
	struct kset *parent = slab_is_root(s) ? slab_dir : s->memcg_params.root->cgroup_dir;
	if (!parent) {
		kobject_init(&s->sysfs_obj, &slab_ktype);
		return 0;
	}
	bool unmergeable = slab_cache_unmergeable(s);
	const char *name;
	char *unique = nullptr;
	if (unmergeable) {
		// A leftover link of that name would hide the directory.
		sysfs_remove_link(&slab_dir->kobj, s->name);
		name = s->name;
	} else {
		name = unique = slab_unique_id(s);
	}
	s->sysfs_obj.kset = parent;
	int err = kobject_init_and_add(&s->sysfs_obj, &slab_ktype, nullptr, "%s", name);
	if (err)
		goto out;
	err = sysfs_create_group(&s->sysfs_obj, &slab_attr_group);
	if (err)
		goto out_del;
	if (slab_is_root(s) && slub_memcg_sysfs) {
		s->cgroup_dir = kset_create_and_add("cgroup", nullptr, &s->sysfs_obj);
		if (!s->cgroup_dir) {
			err = -ENOMEM;
			goto out_del;
		}
	}
	kobject_uevent(&s->sysfs_obj, KOBJ_ADD);
	if (!unmergeable)
		sysfs_slab_link(s, s->name);
	kfree(unique);
	return 0;
out_del:
	kobject_del(&s->sysfs_obj);
out:
	kfree(unique);
	return err;
}

int sysfs_slab_alias(struct kmem_cache *s, const char *name)
{
	if (slab_boot_state >= boot_full)
		return sysfs_slab_link(s, name);
	auto *alias = (struct slab_alias *)kmalloc(sizeof(struct slab_alias), GFP_KERNEL);
	if (!alias)
		return -ENOMEM;
	alias->cache = s;
	alias->name = name;
	alias->next = early_alias_list;
	early_alias_list = alias;
	return 0;
}

void sysfs_slab_forget_aliases(struct kmem_cache *s)
{
	for (struct slab_alias **p = &early_alias_list; *p;) {
		struct slab_alias *alias = *p;
		if (alias->cache == s) {
			*p = alias->next;
			kfree(alias);
		} else {
			p = &alias->next;
		}
	}
}

}

namespace {

int __init slab_sysfs_init(void)
{
	for (size_t i = 0; i < ARRAY_SIZE(slab_attributes); i++)
		slab_attr_list[i] = &slab_attributes[i].attr;
	mutex_lock(&slab_mutex);
	slab_dir = kset_create_and_add("slab", &slab_uevent_ops, kernel_kobj);
	if (!slab_dir) {
		mutex_unlock(&slab_mutex);
		pr_err("Cannot register slab subsystem.\n");
		return -ENOSYS;
	}
	slab_boot_state = boot_full;
	struct kmem_cache *s;
	list_for_each_entry(s, &slab_cache_list, cache_link)
		if (sysfs_slab_add(s))
			pr_err("SLUB: Unable to add boot slab %s to sysfs\n", s->name);
	while (early_alias_list) {
		struct slab_alias *alias = early_alias_list;
		early_alias_list = alias->next;
		if (sysfs_slab_alias(alias->cache, alias->name))
			pr_err("SLUB: Unable to add boot slab alias %s to sysfs\n", alias->name);
		kfree(alias);
	}
	mutex_unlock(&slab_mutex);
	return 0;
}

} // namespace

late_initcall(slab_sysfs_init);
