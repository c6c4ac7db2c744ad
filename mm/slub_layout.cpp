// Slab layout and order selection: where the free pointer, the red zones
// and the tracking records of a cache's objects go, how large an object
// slot is, which page order a slab of the cache gets and how many objects
// it holds, with the three boot options that steer the choice; and the
// per-cache tuning derived from the slot size.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/bitops.h>
#include <zorva/cpumask.h>
#include <zorva/kstrtox.h>
#include <zorva/mm.h>
#include "slab.h"

extern "C" {

int slub_min_order;
int slub_max_order = 3; // PAGE_ALLOC_COSTLY_ORDER
int slub_min_objects;

}

namespace {

// Two tracking records (allocation, free) of 152 bytes each.
constexpr unsigned int kTrackBytes = 2 * 152;
constexpr unsigned int kMaxOrder = 13;

// Each option parses one integer and always reports success.
int __init slub_min_order_setup(char *value)
{
	int v;
	if (value && !kstrtoint(value, 0, &v))
		slub_min_order = v;
	return 1;
}
__setup("slub_min_order=", slub_min_order_setup);

int __init slub_max_order_setup(char *value)
{
	int v;
	if (value && !kstrtoint(value, 0, &v))
		slub_max_order = min(v, (int)kMaxOrder);
	return 1;
}
__setup("slub_max_order=", slub_max_order_setup);

int __init slub_min_objects_setup(char *value)
{
	int v;
	if (value && !kstrtoint(value, 0, &v))
		slub_min_objects = v;
	return 1;
}
__setup("slub_min_objects=", slub_min_objects_setup);

unsigned long block_bytes(unsigned int order) { return PAGE_SIZE << order; }

} // namespace

extern "C" {

int slub_try_order(unsigned int size, unsigned int min_objects, unsigned int max_order,
                   unsigned int fraction)
{
	// Objects so small that the smallest slab would hold more than the
	// counters can count: one order below the one that holds the most.
	if (block_bytes((unsigned int)slub_min_order) / size > SLAB_MAX_OBJECTS)
		return get_order((unsigned long)size * SLAB_MAX_OBJECTS) - 1;

	unsigned int order = max((unsigned int)slub_min_order,
	                         (unsigned int)get_order((unsigned long)min_objects * size));
	for (; order <= max_order; order++) {
		unsigned long bytes = block_bytes(order);
		// Stop at the first order whose left-over is a small enough part.
		if (bytes % size <= bytes / fraction)
			break;
	}
	return (int)order;
}

int slub_choose_order(unsigned int size)
{
	unsigned int min_objects = (unsigned int)slub_min_objects;
	if (!min_objects)
		min_objects = nr_cpu_ids ? 4 * (unsigned int)(fls(nr_cpu_ids) + 1) : 4;
	unsigned int max_objects = (unsigned int)(block_bytes((unsigned int)slub_max_order) / size);
	min_objects = min(min_objects, max_objects);

	while (min_objects > 1) {
		for (unsigned int fraction = 16; fraction >= 4; fraction /= 2) {
			int order = slub_try_order(size, min_objects, (unsigned int)slub_max_order, fraction);
			if (order <= slub_max_order)
				return order;
		}
		min_objects--;
	}
	// One object per slab, within the preferred orders and then within
	// every order there is.
	int order = slub_try_order(size, 1, (unsigned int)slub_max_order, 1);
	if (order <= slub_max_order)
		return order;
	order = slub_try_order(size, 1, kMaxOrder, 1);
	if (order <= (int)kMaxOrder)
		return order;
	return -1;
}

bool slub_compute_layout(struct kmem_cache *s, int forced_order)
{
	unsigned long flags = s->flags;
	unsigned int size = ALIGN((unsigned int)s->object_size, 8u);

	// Free objects carry the poison pattern unless a constructor or RCU
	// readers need their contents.
	if ((flags & SLAB_POISON) && !(flags & SLAB_DESTROY_BY_RCU) && !s->ctor)
		s->flags |= SLAB_OBJECT_POISON;
	else
		s->flags &= ~SLAB_OBJECT_POISON;

	// A right red zone of at least one word.
	if ((flags & SLAB_RED_ZONE) && size == (unsigned int)s->object_size)
		size += 8;
	s->meta_offset = (int)size;

	// The free pointer goes behind the object when the object's contents
	// must survive while it is free.
	if ((flags & (SLAB_POISON | SLAB_DESTROY_BY_RCU)) || s->ctor) {
		s->offset = (int)size;
		size += 8;
	} else {
		s->offset = 0;
	}
	if (flags & SLAB_STORE_USER)
		size += kTrackBytes;
	if (flags & SLAB_RED_ZONE) {
		s->left_redzone = (int)ALIGN(8u, (unsigned int)s->align);
		size += 8 + (unsigned int)s->left_redzone;
	} else {
		s->left_redzone = 0;
	}
	size = ALIGN(size, (unsigned int)s->align);
	s->size = (int)size;

	int order = forced_order >= 0 ? forced_order : slub_choose_order(size);
	if (order < 0)
		return false;

	s->page_gfp = 0;
	if (order)
		s->page_gfp |= __GFP_COMP;
	if (flags & SLAB_CACHE_DMA)
		s->page_gfp |= GFP_DMA;
	if (flags & SLAB_RECLAIM_ACCOUNT)
		s->page_gfp |= __GFP_RECLAIMABLE;

	// The counters hold at most 32767 objects; a forced order may ask for
	// more slots than that, and the rest of the slab then stays unused.
	s->layout = slab_layout_make((unsigned int)order,
	                             min(block_bytes((unsigned int)order) / size, (unsigned long)SLAB_MAX_OBJECTS));
	unsigned int min_order = (unsigned int)get_order(size);
	s->min_layout = slab_layout_make(min_order,
	                                 min(block_bytes(min_order) / size, (unsigned long)SLAB_MAX_OBJECTS));
	if (slab_layout_objects(s->layout) > slab_layout_objects(s->max_layout))
		s->max_layout = s->layout;
	return slab_layout_objects(s->layout) != 0;
}

void slub_set_tuning(struct kmem_cache *s)
{
	s->min_partial = clamp((unsigned long)(ilog2((unsigned long)s->size) / 2), 5UL, 10UL);
	if (slab_is_debug(s))
		s->cpu_partial = 0;
	else if (s->size >= (int)PAGE_SIZE)
		s->cpu_partial = 2;
	else if (s->size >= 1024)
		s->cpu_partial = 6;
	else if (s->size >= 256)
		s->cpu_partial = 13;
	else
		s->cpu_partial = 30;
	s->remote_node_defrag_ratio = 1000;
}

}
