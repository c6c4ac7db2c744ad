// Instructions per allocate-and-free pair of the slab allocator through the
// per-CPU fast path: kmalloc of 64 bytes, and a cache of 256-byte objects.
// Each window covers kPairs pairs after one pair that warms the path up.
#include "../ktest.h"
#include "bench.h"
#include <zorva/slab.h>

static constexpr int kPairs = 100;

static void kmalloc64_pairs(struct ktest *t)
{
	kfree(kmalloc(64, GFP_KERNEL));
	int failed = 0;
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++) {
		void *p = kmalloc(64, GFP_KERNEL);
		failed += !p;
		kfree(p);
	}
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, failed, 0);
}

static void cache256_pairs(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("bench_256", 256, 0, 0, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	kmem_cache_free(s, kmem_cache_alloc(s, GFP_KERNEL));
	int failed = 0;
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++) {
		void *p = kmem_cache_alloc(s, GFP_KERNEL);
		failed += !p;
		kmem_cache_free(s, p);
	}
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, failed, 0);
	kmem_cache_destroy(s);
}

KTEST_SUITE(bench_slab, "bench.slab",
	KTEST_CASE(kmalloc64_pairs),
	KTEST_CASE(cache256_pairs));
