// Resource trees: who owns which physical address range or I/O port range.
//
// Every change happens under the write side of `resource_tree_lock`; lookups,
// walks and checks take the read side. Records this file allocates itself
// (busy claims, boot reservations) are 64 bytes and zeroed; those made before
// the slab allocator works come from boot memory and, once released, wait on
// a free list for reuse since they cannot be handed to the slab allocator.
#include <zorva/ioport.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include <zorva/memblock.h>
#include <zorva/spinlock.h>
#include <zorva/wait.h>
#include <zorva/sched.h>
#include <zorva/kstrtox.h>
#include <zorva/device.h>
#include <asm/memory.h>
#include "resource_internal.h"

extern "C" {
struct resource ioport_resource = {
	.start = 0,
	.end = 0xffffff,
	.name = "PCI IO",
	.flags = IORESOURCE_IO,
	.desc = IORES_DESC_NONE,
	.parent = nullptr,
	.sibling = nullptr,
	.child = nullptr,
};

struct resource iomem_resource = {
	.start = 0,
	.end = ~0ULL,
	.name = "PCI mem",
	.flags = IORESOURCE_MEM,
	.desc = IORES_DESC_NONE,
	.parent = nullptr,
	.sibling = nullptr,
	.child = nullptr,
};

int iomem_strict = 1;
}

namespace {

DEFINE_RWLOCK(resource_tree_lock);
DEFINE_SPINLOCK(bootmem_resource_lock);
struct resource *bootmem_resource_free;
DECLARE_WAITQUEUE_HEAD(muxed_resource_wait);

// Holds the tree lock for the lifetime of the guard.
class TreeReadGuard {
public:
	TreeReadGuard() { read_lock(&resource_tree_lock); }
	~TreeReadGuard() { read_unlock(&resource_tree_lock); }
	TreeReadGuard(const TreeReadGuard &) = delete;
	TreeReadGuard &operator=(const TreeReadGuard &) = delete;
};

class TreeWriteGuard {
public:
	TreeWriteGuard() { write_lock(&resource_tree_lock); }
	~TreeWriteGuard() { write_unlock(&resource_tree_lock); }
	TreeWriteGuard(const TreeWriteGuard &) = delete;
	TreeWriteGuard &operator=(const TreeWriteGuard &) = delete;
};

struct resource *alloc_resource(gfp_t gfp)
{
	struct resource *res = nullptr;

	spin_lock(&bootmem_resource_lock);
	if (bootmem_resource_free) {
		res = bootmem_resource_free;
		bootmem_resource_free = res->sibling;
	}
	spin_unlock(&bootmem_resource_lock);

	if (res) {
		memset(res, 0, sizeof(*res));
		return res;
	}
	if (slab_ready())
		return (struct resource *)kzalloc(sizeof(struct resource), gfp);
	return (struct resource *)memblock_virt_alloc_try_nid(sizeof(struct resource), 0, 0,
	                                                      BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
}

void free_resource(struct resource *res)
{
	if (!res)
		return;
	if (kmem_is_slab_object(res)) {
		kfree(res);
		return;
	}
	spin_lock(&bootmem_resource_lock);
	res->sibling = bootmem_resource_free;
	bootmem_resource_free = res;
	spin_unlock(&bootmem_resource_lock);
}

// The next record after `p` in depth-first order (children first), or null
// at the end; `sibling_only` keeps the walk on p's own level.
struct resource *next_resource(struct resource *p, bool sibling_only)
{
	if (sibling_only)
		return p->sibling;
	if (p->child)
		return p->child;
	while (!p->sibling && p->parent)
		p = p->parent;
	return p->sibling;
}

// Links `new_res` under `root` when it fits there and overlaps none of
// root's children. Null on success; else the first overlapping child, or
// root itself when the range is not within root (or empty).
struct resource *request_locked(struct resource *root, struct resource *new_res)
{
	resource_size_t start = new_res->start;
	resource_size_t end = new_res->end;

	if (end < start || start < root->start || end > root->end)
		return root;
	struct resource **link = &root->child;
	for (;;) {
		struct resource *tmp = *link;
		if (!tmp || tmp->start > end) {
			new_res->sibling = tmp;
			*link = new_res;
			new_res->parent = root;
			return nullptr;
		}
		link = &tmp->sibling;
		if (tmp->end < start)
			continue;
		return tmp;
	}
}

// Unlinks `old` from its parent. Its children go with it, or, unless
// `with_children`, take its place among its former siblings.
int release_locked(struct resource *old, bool with_children)
{
	if (!old->parent)
		return -EINVAL;
	for (struct resource **link = &old->parent->child; *link; link = &(*link)->sibling) {
		if (*link != old)
			continue;
		if (with_children || !old->child) {
			*link = old->sibling;
		} else {
			struct resource *last = old->child;
			for (;;) {
				last->parent = old->parent;
				if (!last->sibling)
					break;
				last = last->sibling;
			}
			*link = old->child;
			last->sibling = old->sibling;
			old->child = nullptr;
		}
		old->parent = nullptr;
		old->sibling = nullptr;
		return 0;
	}
	return -EINVAL;
}

void release_children_locked(struct resource *r)
{
	struct resource *p = r->child;
	r->child = nullptr;
	while (p) {
		struct resource *next = p->sibling;
		p->parent = nullptr;
		p->sibling = nullptr;
		if (p->child)
			release_children_locked(p);
		resource_size_t size = resource_size(p);
		printk(KERN_DEBUG "release child resource %pR\n", p);
		p->start = 0;
		p->end = size - 1;
		p = next;
	}
}

// Like a request, but children of `parent` that lie wholly within the new
// range become its children. Null on success, else the conflict.
struct resource *insert_locked(struct resource *parent, struct resource *new_res)
{
	struct resource *first = request_locked(parent, new_res);
	if (!first || first == parent)
		return first;
	if (WARN_ON(first == new_res)) // inserted twice
		return first;

	// `first` is the first child overlapping the range; every overlapping
	// child must lie wholly inside it.
	struct resource *last = first;
	for (;;) {
		if (last->start < new_res->start || last->end > new_res->end)
			return last;
		if (!last->sibling || last->sibling->start > new_res->end)
			break;
		last = last->sibling;
	}

	struct resource **link = &parent->child;
	while (*link != first)
		link = &(*link)->sibling;
	*link = new_res;
	new_res->parent = parent;
	new_res->sibling = last->sibling;
	new_res->child = first;
	last->sibling = nullptr;
	for (struct resource *p = first; p; p = p->sibling)
		p->parent = new_res;
	return nullptr;
}

struct find_constraint {
	resource_size_t min, max, align;
	resource_alignf alignf;
	void *alignf_data;
};

resource_size_t window_start_align(void *, const struct resource *window, resource_size_t,
                                   resource_size_t)
{
	return window->start;
}

// Finds a block of `size` in the gaps between root's children (the record
// `old`, when it is being reallocated, counts as free space) and stores it
// in new_res's start and end.
int find_free_locked(struct resource *root, struct resource *old, struct resource *new_res,
                     resource_size_t size, const struct find_constraint *c)
{
	struct resource *child = root->child;
	resource_size_t gap_start = root->start;

	// A child at the very start of root leaves no gap before it (and
	// `start - 1` below would wrap).
	if (child && child->start == root->start) {
		gap_start = child == old ? old->start : child->end + 1;
		child = child->sibling;
	}
	for (;;) {
		resource_size_t gap_end;
		if (child)
			gap_end = child == old ? child->end : child->start - 1;
		else
			gap_end = root->end;

		if (gap_end >= gap_start) {
			resource_size_t lo = max(gap_start, c->min);
			resource_size_t hi = min(gap_end, c->max);
			struct resource avail = {};
			avail.start = ALIGN(lo, c->align);
			avail.end = hi;
			avail.flags = new_res->flags & ~IORESOURCE_UNSET;
			if (lo <= hi && avail.start >= lo) {
				resource_size_t start = c->alignf(c->alignf_data, &avail, size, c->align);
				resource_size_t end = start + size - 1;
				if (start <= end && start >= avail.start && end <= avail.end &&
				    (avail.flags & IORESOURCE_TYPE_BITS) == resource_type(new_res)) {
					new_res->start = start;
					new_res->end = end;
					return 0;
				}
			}
		}
		if (!child || child->end == root->end)
			break;
		if (child != old)
			gap_start = child->end + 1;
		child = child->sibling;
	}
	return -EBUSY;
}

int reallocate_locked(struct resource *root, struct resource *old, resource_size_t size,
                      const struct find_constraint *c)
{
	struct resource place = *old;
	int err = find_free_locked(root, old, &place, size, c);
	if (err)
		return err;

	if (place.start <= old->start && place.end >= old->end) {
		// The new block contains the old one: widen in place.
		old->start = place.start;
		old->end = place.end;
		return 0;
	}
	if (old->child)
		return -EBUSY;
	if (place.start >= old->start && place.end <= old->end) {
		old->start = place.start;
		old->end = place.end;
		return 0;
	}
	release_locked(old, true);
	old->start = place.start;
	old->end = place.end;
	// The block was just found free under the same lock.
	BUG_ON(request_locked(root, old));
	return 0;
}

// The first record in `root`'s memory tree (or only among root's children
// when `first_level`) that overlaps [start, end], carries every bit of
// `flags` and, unless desc is none, has that descriptor; `chunk` gets its
// range clipped to [start, end]. False when there is none.
bool find_next_iomem_locked(resource_size_t start, resource_size_t end, unsigned long flags,
                            unsigned long desc, bool first_level, struct resource *chunk)
{
	if (start > end)
		return false;
	for (struct resource *p = iomem_resource.child; p; p = next_resource(p, first_level)) {
		if (p->start > end)
			return false;
		if (p->end < start)
			continue;
		if ((p->flags & flags) != flags)
			continue;
		if (desc != IORES_DESC_NONE && desc != p->desc)
			continue;
		*chunk = *p;
		chunk->start = max(start, p->start);
		chunk->end = min(end, p->end);
		return true;
	}
	return false;
}

// Offers fn each chunk that find_next_iomem_locked selects in [start, end],
// in address order, with the tree lock dropped around the call. fn returns
// its result, or kSkipChunk to leave the walk's result as it was; the walk
// stops at the first non-zero result and returns the last one (-1 when no
// chunk counted).
constexpr int kSkipChunk = INT_MIN;

template <typename Fn>
int walk_iomem_chunks(u64 start, u64 end, unsigned long flags, unsigned long desc,
                      bool first_level, Fn fn)
{
	int ret = -1;
	struct resource chunk;

	while (start <= end) {
		{
			TreeReadGuard guard;
			if (!find_next_iomem_locked(start, end, flags, desc, first_level, &chunk))
				break;
		}
		int r = fn(&chunk);
		if (r != kSkipChunk) {
			ret = r;
			if (ret)
				break;
		}
		if (chunk.end == end)
			break;
		start = chunk.end + 1;
	}
	return ret;
}

struct region_devres {
	struct resource *parent;
	resource_size_t start;
	resource_size_t n;
};

void devm_resource_release(struct device *, void *ptr)
{
	release_resource(*(struct resource **)ptr);
}

int devm_resource_match(struct device *, void *res, void *data)
{
	return *(struct resource **)res == data;
}

void devm_region_release(struct device *, void *res)
{
	auto *dr = (struct region_devres *)res;
	__release_region(dr->parent, dr->start, dr->n);
}

int devm_region_match(struct device *, void *res, void *match_data)
{
	auto *a = (struct region_devres *)res;
	auto *b = (struct region_devres *)match_data;
	return a->parent == b->parent && a->start == b->start && a->n == b->n;
}

} // namespace

extern "C" {

struct resource *resource_request_conflict(struct resource *root, struct resource *new_res)
{
	TreeWriteGuard guard;
	return request_locked(root, new_res);
}

int request_resource(struct resource *root, struct resource *new_res)
{
	return resource_request_conflict(root, new_res) ? -EBUSY : 0;
}

struct resource *resource_insert_conflict(struct resource *parent, struct resource *new_res)
{
	TreeWriteGuard guard;
	return insert_locked(parent, new_res);
}

int insert_resource(struct resource *parent, struct resource *new_res)
{
	return resource_insert_conflict(parent, new_res) ? -EBUSY : 0;
}

void resource_insert_expand_to_fit(struct resource *root, struct resource *new_res)
{
	if (new_res->parent)
		return;
	TreeWriteGuard guard;
	for (;;) {
		struct resource *conflict = insert_locked(root, new_res);
		if (!conflict || conflict == root)
			return;
		if (conflict->start < new_res->start)
			new_res->start = conflict->start;
		if (conflict->end > new_res->end)
			new_res->end = conflict->end;
		printk("Expanded resource %s due to conflict with %s\n", new_res->name, conflict->name);
	}
}

int release_resource(struct resource *old)
{
	TreeWriteGuard guard;
	return release_locked(old, true);
}

int remove_resource(struct resource *old)
{
	TreeWriteGuard guard;
	return release_locked(old, false);
}

void resource_release_children(struct resource *r)
{
	TreeWriteGuard guard;
	release_children_locked(r);
}

int adjust_resource(struct resource *res, resource_size_t start, resource_size_t size)
{
	resource_size_t end = start + size - 1;
	TreeWriteGuard guard;
	struct resource *parent = res->parent;

	// An empty or wrapped range does not lie anywhere.
	if (end < start)
		return -EBUSY;
	if (parent) {
		if (start < parent->start || end > parent->end)
			return -EBUSY;
		if (res->sibling && res->sibling->start <= end)
			return -EBUSY;
		struct resource *prev = parent->child;
		if (prev != res) {
			while (prev->sibling != res)
				prev = prev->sibling;
			if (start <= prev->end)
				return -EBUSY;
		}
	}
	for (struct resource *c = res->child; c; c = c->sibling)
		if (c->start < start || c->end > end)
			return -EBUSY;
	res->start = start;
	res->end = end;
	return 0;
}

int allocate_resource(struct resource *root, struct resource *new_res, resource_size_t size,
                      resource_size_t min, resource_size_t max, resource_size_t align,
                      resource_alignf alignf, void *alignf_data)
{
	struct find_constraint c = {min, max, align, alignf ? alignf : window_start_align, alignf_data};
	TreeWriteGuard guard;

	if (new_res->parent)
		return reallocate_locked(root, new_res, size, &c);
	int err = find_free_locked(root, nullptr, new_res, size, &c);
	if (!err && request_locked(root, new_res))
		err = -EBUSY;
	return err;
}

struct resource *resource_lookup(struct resource *root, resource_size_t start)
{
	TreeReadGuard guard;
	struct resource *res = root->child;
	while (res && res->start != start)
		res = res->sibling;
	return res;
}

resource_size_t resource_alignment_of(struct resource *res)
{
	if (res->flags & IORESOURCE_SIZEALIGN)
		return resource_size(res);
	if (res->flags & IORESOURCE_STARTALIGN)
		return res->start;
	return 0;
}

struct resource *__request_region(struct resource *parent, resource_size_t start, resource_size_t n,
                                  const char *name, int flags)
{
	struct resource *res = alloc_resource(GFP_KERNEL);
	if (!res)
		return nullptr;
	res->name = name;
	res->start = start;
	res->end = start + n - 1;

	write_lock(&resource_tree_lock);
	for (;;) {
		res->flags = resource_type(parent) | (parent->flags & IORESOURCE_SYSRAM);
		res->flags |= IORESOURCE_BUSY | (unsigned int)flags;
		res->desc = parent->desc;

		struct resource *conflict = request_locked(parent, res);
		if (!conflict)
			break;
		if (conflict != parent && !(conflict->flags & IORESOURCE_BUSY)) {
			// A window: look for room inside it.
			parent = conflict;
			continue;
		}
		if (conflict->flags & (unsigned int)flags & IORESOURCE_MUXED) {
			// Shared by turns: wait until the holder releases it.
			DEFINE_WAIT(wait);
			prepare_to_wait(&muxed_resource_wait, &wait, TASK_UNINTERRUPTIBLE);
			write_unlock(&resource_tree_lock);
			schedule();
			finish_wait(&muxed_resource_wait, &wait);
			write_lock(&resource_tree_lock);
			continue;
		}
		free_resource(res);
		res = nullptr;
		break;
	}
	write_unlock(&resource_tree_lock);
	return res;
}

void __release_region(struct resource *parent, resource_size_t start, resource_size_t n)
{
	resource_size_t end = start + n - 1;
	struct resource **link = &parent->child;

	write_lock(&resource_tree_lock);
	for (;;) {
		struct resource *res = *link;
		if (!res)
			break;
		if (res->start <= start && res->end >= end) {
			if (!(res->flags & IORESOURCE_BUSY)) {
				link = &res->child;
				continue;
			}
			if (res->start != start || res->end != end)
				break;
			*link = res->sibling;
			write_unlock(&resource_tree_lock);
			if (res->flags & IORESOURCE_MUXED)
				__wake_up(&muxed_resource_wait, TASK_NORMAL, 0, nullptr);
			free_resource(res);
			return;
		}
		link = &res->sibling;
	}
	write_unlock(&resource_tree_lock);
	printk(KERN_WARNING "Trying to free nonexistent resource <%016llx-%016llx>\n", start, end);
}

int devm_request_resource(struct device *dev, struct resource *root, struct resource *new_res)
{
	auto **ptr = (struct resource **)devres_alloc_node(
		devm_resource_release, sizeof(struct resource *), GFP_KERNEL, NUMA_NO_NODE);
	if (!ptr)
		return -ENOMEM;
	*ptr = new_res;
	struct resource *conflict = resource_request_conflict(root, new_res);
	if (conflict) {
		dev_err(dev, "resource collision: %pR conflicts with %s %pR\n", new_res, conflict->name,
		        conflict);
		devres_free(ptr);
		return -EBUSY;
	}
	devres_add(dev, ptr);
	return 0;
}

void devm_release_resource(struct device *dev, struct resource *new_res)
{
	WARN_ON(devres_release(dev, devm_resource_release, devm_resource_match, new_res));
}

struct resource *__devm_request_region(struct device *dev, struct resource *parent,
                                       resource_size_t start, resource_size_t n, const char *name)
{
	auto *dr = (struct region_devres *)devres_alloc_node(devm_region_release, sizeof(struct region_devres),
	                                                     GFP_KERNEL, NUMA_NO_NODE);
	if (!dr)
		return nullptr;
	dr->parent = parent;
	dr->start = start;
	dr->n = n;
	struct resource *res = __request_region(parent, start, n, name, 0);
	if (res)
		devres_add(dev, dr);
	else
		devres_free(dr);
	return res;
}

void __devm_release_region(struct device *dev, struct resource *parent, resource_size_t start,
                           resource_size_t n)
{
	struct region_devres match = {parent, start, n};
	__release_region(parent, start, n);
	WARN_ON(devres_destroy(dev, devm_region_release, devm_region_match, &match));
}

int region_intersects(resource_size_t start, size_t size, unsigned long flags, unsigned long desc)
{
	resource_size_t end = start + size - 1;
	int typed = 0, other = 0;
	TreeReadGuard guard;

	for (struct resource *p = iomem_resource.child; p; p = p->sibling) {
		bool is_typed = (p->flags & flags) == flags && (desc == IORES_DESC_NONE || desc == p->desc);
		int hits = (start >= p->start && start <= p->end) + (end >= p->start && end <= p->end) +
		           (p->start >= start && p->end <= end);
		if (is_typed)
			typed += hits;
		else
			other += hits;
	}
	if (!typed)
		return REGION_DISJOINT;
	return other ? REGION_MIXED : REGION_INTERSECTS;
}

int resource_walk_iomem_desc(unsigned long desc, unsigned long flags, u64 start, u64 end, void *arg,
                             int (*func)(struct resource *chunk, void *arg))
{
	return walk_iomem_chunks(start, end, flags, desc, false,
	                         [&](struct resource *chunk) { return func(chunk, arg); });
}

int resource_walk_system_ram_res(u64 start, u64 end, void *arg,
                                 int (*func)(struct resource *chunk, void *arg))
{
	return walk_iomem_chunks(start, end, IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY, IORES_DESC_NONE,
	                         true, [&](struct resource *chunk) { return func(chunk, arg); });
}

int resource_walk_system_ram(unsigned long start_pfn, unsigned long nr_pages, void *arg,
                             int (*func)(unsigned long pfn, unsigned long nr_pages, void *arg))
{
	if (!nr_pages)
		return -1;
	u64 start = (u64)start_pfn << PAGE_SHIFT;
	u64 end = ((u64)(start_pfn + nr_pages) << PAGE_SHIFT) - 1;
	return walk_iomem_chunks(start, end, IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY, IORES_DESC_NONE,
	                         true, [&](struct resource *chunk) {
		// Only whole pages of the chunk count; a chunk without one is
		// passed over.
		unsigned long pfn = (unsigned long)((chunk->start + PAGE_SIZE - 1) >> PAGE_SHIFT);
		unsigned long end_pfn = (unsigned long)((chunk->end + 1) >> PAGE_SHIFT);
		if (chunk->end == ~0ULL)
			end_pfn = (unsigned long)(~0ULL >> PAGE_SHIFT) + 1;
		return end_pfn > pfn ? func(pfn, end_pfn - pfn, arg) : kSkipChunk;
	});
}

static int page_is_ram_found(unsigned long, unsigned long, void *)
{
	return 1;
}

int page_is_ram(unsigned long pfn)
{
	return resource_walk_system_ram(pfn, 1, nullptr, page_is_ram_found) == 1;
}

int iomem_range_sanity_check(resource_size_t addr, unsigned long size)
{
	resource_size_t last = addr + size - 1;
	TreeReadGuard guard;

	for (struct resource *p = iomem_resource.child; p; p = next_resource(p, false)) {
		if (p->start > last || p->end < addr)
			continue;
		if ((p->start >> PAGE_SHIFT) <= (addr >> PAGE_SHIFT) &&
		    (p->end >> PAGE_SHIFT) >= (last >> PAGE_SHIFT))
			continue;
		if (p->flags & IORESOURCE_BUSY)
			continue;
		printk(KERN_WARNING "resource sanity check: requesting [mem %#010llx-%#010llx], which spans "
		                    "more than %s %pR\n",
		       addr, last, p->name, p);
		return -1;
	}
	return 0;
}

int iomem_page_is_exclusive(u64 addr)
{
	if (!iomem_strict)
		return 0;
	u64 first = addr & PAGE_MASK;
	u64 last = first + PAGE_SIZE - 1;
	TreeReadGuard guard;

	for (struct resource *p = iomem_resource.child; p; p = next_resource(p, false)) {
		if (p->start > last)
			break;
		if (p->end < first)
			continue;
		if (p->flags & IORESOURCE_BUSY)
			return 1;
	}
	return 0;
}

struct resource_list_item *resource_list_create_entry(struct resource *res, size_t extra)
{
	auto *entry = (struct resource_list_item *)kzalloc(sizeof(struct resource_list_item) + extra,
	                                                   GFP_KERNEL);
	if (!entry)
		return nullptr;
	INIT_LIST_HEAD(&entry->node);
	entry->res = res ? res : &entry->__res;
	return entry;
}

void resource_list_free(struct list_head *list)
{
	while (!list_empty(list)) {
		auto *entry = list_first_entry(list, struct resource_list_item, node);
		list_del(&entry->node);
		kfree(entry);
	}
}

void __init resource_reserve_split(struct resource *root, resource_size_t start, resource_size_t end,
                                   const char *name)
{
	if (start < root->start || end > root->end) {
		printk(KERN_ERR "resource: requested range [0x%llx-0x%llx] not in root %pr\n", start, end,
		       root);
		dump_stack();
		if (end < root->start || start > root->end)
			return;
		start = max(start, root->start);
		end = min(end, root->end);
		printk(KERN_ERR "resource: fixing request to [0x%llx-0x%llx]\n", start, end);
	}

	TreeWriteGuard guard;
	unsigned long flags = resource_type(root) | IORESOURCE_BUSY;
	struct resource *res = alloc_resource(GFP_ATOMIC);
	struct resource *next_chunk = nullptr;
	if (!res)
		return;
	res->name = name;
	res->start = start;
	res->end = end;
	res->flags = flags;

	for (;;) {
		struct resource *conflict = request_locked(root, res);
		if (!conflict) {
			if (!next_chunk)
				return;
			res = next_chunk;
			next_chunk = nullptr;
			continue;
		}
		if (conflict->start <= res->start && conflict->end >= res->end) {
			// Nothing of this chunk is free.
			free_resource(res);
			WARN_ON(next_chunk);
			return;
		}
		if (conflict->start > res->start) {
			resource_size_t chunk_end = res->end;
			res->end = conflict->start - 1;
			if (conflict->end < chunk_end) {
				next_chunk = alloc_resource(GFP_ATOMIC);
				if (!next_chunk) {
					free_resource(res);
					return;
				}
				next_chunk->name = name;
				next_chunk->start = conflict->end + 1;
				next_chunk->end = chunk_end;
				next_chunk->flags = flags;
			}
		} else {
			res->start = conflict->end + 1;
		}
	}
}

// ---- /proc/iomem and /proc/ioports ----

struct resource *resource_proc_next(struct resource *root, struct resource *p, int *level)
{
	if (p->child) {
		(*level)++;
		return p->child;
	}
	while (!p->sibling && p->parent) {
		p = p->parent;
		(*level)--;
		if (p == root)
			return nullptr;
	}
	return p->sibling;
}

int resource_proc_format(char *buf, size_t size, const struct resource *root,
                         const struct resource *r, int level, bool privileged)
{
	// The root's own children are not indented.
	int depth = level - 1 > 5 ? 5 : level - 1;
	int width = root->end < 0x10000 ? 4 : 8;
	unsigned long long start = privileged ? r->start : 0;
	unsigned long long end = privileged ? r->end : 0;
	return snprintf(buf, size, "%*s%0*llx-%0*llx : %s\n", depth * 2, "", width, start, width, end,
	                r->name ? r->name : "<BAD>");
}

// ---- Boot options ----

static int __init iomem_strict_setup(char *str)
{
	if (strstr(str, "relaxed"))
		iomem_strict = 0;
	if (strstr(str, "strict"))
		iomem_strict = 1;
	return 1;
}
__setup("iomem=", iomem_strict_setup);

}

namespace {
constexpr int kMaxReserve = 4;
struct resource boot_reserve[kMaxReserve];
int boot_reserved;
} // namespace

static int __init reserve_setup(char *str)
{
	for (;;) {
		int start, count;
		if (get_option(&str, &start) != 2)
			break;
		if (get_option(&str, &count) == 0)
			break;
		if (boot_reserved >= kMaxReserve)
			continue;
		struct resource *res = &boot_reserve[boot_reserved];
		struct resource *parent = (unsigned int)start < 0x10000 ? &ioport_resource : &iomem_resource;
		memset(res, 0, sizeof(*res));
		res->name = "reserved";
		res->start = (unsigned int)start;
		res->end = (resource_size_t)(unsigned int)start + (unsigned int)count - 1;
		res->flags = resource_type(parent) | IORESOURCE_BUSY;
		res->desc = IORES_DESC_NONE;
		// A conflicting pair leaves its slot to the next one.
		if (request_resource(parent, res) == 0)
			boot_reserved++;
	}
	return 1;
}
__setup("reserve=", reserve_setup);
