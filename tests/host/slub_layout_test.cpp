// Slab layout and order selection on the host: the object slot with its
// red zones, free pointer and tracking records, the order and object count
// chosen for a slot size under the three settings, and the per-cache
// tuning. The host has 8 CPU ids, so a slab aims at 4 * (fls(8) + 1) = 20
// objects unless told otherwise.
#include <cstring>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "../../mm/slab.h"

namespace {

void ctor(void *) {}

struct Settings {
	int min_order = slub_min_order, max_order = slub_max_order, min_objects = slub_min_objects;
	~Settings()
	{
		slub_min_order = min_order;
		slub_max_order = max_order;
		slub_min_objects = min_objects;
	}
};

struct kmem_cache *cache(int object_size, unsigned long flags, int align, void (*c)(void *) = nullptr)
{
	static char record[sizeof(struct kmem_cache) + 64 * sizeof(void *)];
	memset(record, 0, sizeof(record));
	auto *s = (struct kmem_cache *)record;
	s->object_size = object_size;
	s->flags = flags;
	s->align = align;
	s->ctor = c;
	return s;
}

TEST(SlubLayout, ObjectSlots)
{
	static const struct {
		int object_size;
		unsigned long flags;
		bool with_ctor;
		int size, offset, meta_offset, left_redzone;
	} cases[] = {
		{128, 0, false, 128, 0, 128, 0},
		{100, 0, false, 104, 0, 104, 0},
		// A constructor, poison or RCU readers move the free pointer out.
		{100, 0, true, 112, 104, 104, 0},
		{100, SLAB_POISON, false, 112, 104, 104, 0},
		{100, SLAB_DESTROY_BY_RCU, false, 112, 104, 104, 0},
		// A red zone of at least one word on the right, one on the left.
		{64, SLAB_RED_ZONE, false, 88, 0, 72, 8},
		{60, SLAB_RED_ZONE, false, 80, 0, 64, 8},
		{64, SLAB_RED_ZONE | SLAB_STORE_USER, false, 392, 0, 72, 8},
		{64, SLAB_RED_ZONE | SLAB_STORE_USER | SLAB_POISON, false, 400, 72, 72, 8},
		{64, SLAB_STORE_USER, false, 368, 0, 64, 0},
	};
	for (const auto &c : cases) {
		struct kmem_cache *s = cache(c.object_size, c.flags, 8, c.with_ctor ? ctor : nullptr);
		ASSERT_TRUE(slub_compute_layout(s, -1));
		EXPECT_EQ(s->size, c.size) << c.object_size << " " << c.flags;
		EXPECT_EQ(s->offset, c.offset) << c.object_size << " " << c.flags;
		EXPECT_EQ(s->meta_offset, c.meta_offset) << c.object_size << " " << c.flags;
		EXPECT_EQ(s->left_redzone, c.left_redzone) << c.object_size << " " << c.flags;
	}
	// Poison of free objects only where nothing else needs their contents.
	struct kmem_cache *s = cache(64, SLAB_POISON, 8);
	slub_compute_layout(s, -1);
	EXPECT_TRUE(s->flags & SLAB_OBJECT_POISON);
	s = cache(64, SLAB_POISON, 8, ctor);
	slub_compute_layout(s, -1);
	EXPECT_FALSE(s->flags & SLAB_OBJECT_POISON);
	// The left red zone follows the alignment.
	s = cache(40, SLAB_RED_ZONE, 64);
	slub_compute_layout(s, -1);
	EXPECT_EQ(s->left_redzone, 64);
	EXPECT_EQ(s->size % 64, 0);
}

TEST(SlubLayout, OrdersAndObjects)
{
	Settings keep;
	static const struct {
		int size, min_order, max_order, min_objects;
		unsigned int order, objects;
	} cases[] = {
		{128, 0, 3, 0, 0, 512},
		// A remainder of 16 bytes is below 1/16 of the slab.
		{104, 0, 3, 0, 0, 630},
		{3000, 0, 3, 0, 0, 21},
		// 20 objects of 8 KiB need two pages.
		{8192, 0, 3, 0, 2, 32},
		{65536, 0, 3, 0, 3, 8},
		// Above the largest preferred order: the smallest order with one.
		{131072, 0, 0, 0, 1, 1},
		{131072, 0, 3, 0, 3, 4},
		{65536 * 9, 0, 3, 0, 4, 1},
		// Small objects: never more than 32767 per slab.
		{8, 3, 3, 0, 1, 16384},
		{8, 0, 3, 0, 0, 8192},
		{512, 0, 3, 4, 0, 128},
	};
	for (const auto &c : cases) {
		slub_min_order = c.min_order;
		slub_max_order = c.max_order;
		slub_min_objects = c.min_objects;
		struct kmem_cache *s = cache(c.size, 0, 8);
		ASSERT_TRUE(slub_compute_layout(s, -1)) << c.size;
		EXPECT_EQ(slab_layout_order(s->layout), c.order) << c.size;
		EXPECT_EQ(slab_layout_objects(s->layout), c.objects) << c.size;
		// The fallback is the smallest order that holds one object.
		EXPECT_EQ(slab_layout_order(s->min_layout), (unsigned int)get_order((unsigned long)s->size)) << c.size;
		EXPECT_EQ(!!(s->page_gfp & __GFP_COMP), c.order > 0) << c.size;
	}
	// No order holds it at all.
	slub_min_order = 0;
	slub_max_order = 3;
	EXPECT_EQ(slub_choose_order(65536u << 14), -1);
	EXPECT_FALSE(slub_compute_layout(cache(65536 << 14, 0, 8), -1));
	// A forced order is taken as it is.
	struct kmem_cache *s = cache(128, SLAB_CACHE_DMA | SLAB_RECLAIM_ACCOUNT, 8);
	ASSERT_TRUE(slub_compute_layout(s, 2));
	EXPECT_EQ(s->layout, slab_layout_make(2, 2048));
	EXPECT_EQ(s->page_gfp, __GFP_COMP | GFP_DMA | __GFP_RECLAIMABLE);
	EXPECT_EQ(s->max_layout, slab_layout_make(2, 2048));
	ASSERT_TRUE(slub_compute_layout(s, 0));
	EXPECT_EQ(s->max_layout, slab_layout_make(2, 2048));
}

TEST(SlubLayout, Tuning)
{
	static const struct {
		int object_size;
		unsigned long flags;
		unsigned long min_partial;
		int cpu_partial;
	} cases[] = {
		{8, 0, 5, 30},      {256, 0, 5, 13},     {1024, 0, 5, 6},
		{65536, 0, 8, 2},   {1 << 20, 0, 10, 2}, {256, SLAB_POISON, 5, 0},
	};
	for (const auto &c : cases) {
		struct kmem_cache *s = cache(c.object_size, c.flags, 8);
		ASSERT_TRUE(slub_compute_layout(s, -1));
		slub_set_tuning(s);
		EXPECT_EQ(s->min_partial, c.min_partial) << c.object_size;
		EXPECT_EQ(s->cpu_partial, c.cpu_partial) << c.object_size;
		EXPECT_EQ(s->remote_node_defrag_ratio, 1000);
	}
}

} // namespace
