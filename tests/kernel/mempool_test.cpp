// Memory pools and the small allocator helpers in the running kernel: a
// pool's reserve keeps allocations going while the page allocator refuses
// everything, string duplication keeps constants, and kvmalloc falls back
// on vmalloc.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/mmdebug.h>
#include <zorva/sprintf.h>
#include <zorva/gfp.h>
#include <zorva/list.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/mmzone.h>
#include <zorva/mempool.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>

namespace {

// Takes every page the page allocator hands out, down to its last
// reserves; gives them back.
struct page_hoard {
	struct list_head pages;
	unsigned long count = 0;

	page_hoard()
	{
		INIT_LIST_HEAD(&pages);
		for (int order = 10; order >= 0; order--) {
			struct page *page;
			while ((page = alloc_pages(GFP_ATOMIC | __GFP_NOWARN, order))) {
				page->private_ = order;
				list_add(&page->lru, &pages);
				count += 1UL << order;
			}
		}
	}
	~page_hoard()
	{
		while (!list_empty(&pages)) {
			struct page *page = list_first_entry(&pages, struct page, lru);
			list_del(&page->lru);
			__free_pages(page, (unsigned int)page->private_);
		}
	}
};

} // namespace

static void reserve_serves_when_pages_run_out(struct ktest *t)
{
	mempool_t *pool = mempool_create(3, mempool_alloc_pages, mempool_free_pages, (void *)0);
	KT_EXPECT(t, pool != nullptr);
	if (!pool)
		return;
	KT_EXPECT_EQ(t, pool->reserve_count, 3);

	struct page *got[4] = {};
	{
		page_hoard hoard;
		KT_EXPECT(t, hoard.count > 1000);
		KT_EXPECT(t, alloc_page(GFP_ATOMIC | __GFP_NOWARN) == nullptr);

		// The reserve keeps three allocations alive; then an atomic caller
		// is told no, at once.
		for (int i = 0; i < 3; i++) {
			got[i] = (struct page *)mempool_alloc(pool, GFP_ATOMIC);
			KT_EXPECT(t, got[i] != nullptr);
		}
		KT_EXPECT_EQ(t, pool->reserve_count, 0);
		KT_EXPECT(t, mempool_alloc(pool, GFP_ATOMIC) == nullptr);

		// Freed elements refill the reserve first.
		mempool_free(got[2], pool);
		KT_EXPECT_EQ(t, pool->reserve_count, 1);
		got[3] = (struct page *)mempool_alloc(pool, GFP_NOWAIT);
		KT_EXPECT(t, got[3] == got[2]);
		got[2] = nullptr;
	}
	// With pages to be had again, the allocator serves first.
	struct page *fresh = (struct page *)mempool_alloc(pool, GFP_KERNEL);
	KT_EXPECT(t, fresh != nullptr);
	KT_EXPECT_EQ(t, pool->reserve_count, 0);
	mempool_free(fresh, pool);
	for (struct page *p : got)
		mempool_free(p, pool);
	KT_EXPECT_EQ(t, pool->reserve_count, 3);

	KT_EXPECT_EQ(t, mempool_resize(pool, 1), 0);
	KT_EXPECT_EQ(t, pool->reserve_count, 1);
	KT_EXPECT_EQ(t, mempool_resize(pool, 5), 0);
	KT_EXPECT_EQ(t, pool->reserve_count, 5);
	mempool_destroy(pool);
}

static void slab_and_kmalloc_pools(struct ktest *t)
{
	struct kmem_cache *cache = kmem_cache_create("ktest_pool", 200, 0, 0, nullptr);
	mempool_t *slab_pool = mempool_create(2, mempool_alloc_slab, mempool_free_slab, cache);
	mempool_t *kmalloc_pool = mempool_create(2, mempool_kmalloc, mempool_kfree, (void *)100);
	KT_EXPECT(t, slab_pool && kmalloc_pool);
	void *a = mempool_alloc(slab_pool, GFP_KERNEL);
	void *b = mempool_alloc(kmalloc_pool, GFP_KERNEL);
	KT_EXPECT(t, a && b);
	KT_EXPECT(t, ksize(b) >= 100);
	mempool_free(a, slab_pool);
	mempool_free(b, kmalloc_pool);
	mempool_destroy(slab_pool);
	mempool_destroy(kmalloc_pool);
	kmem_cache_destroy(cache);
}

static void duplication_keeps_constants(struct ktest *t)
{
	static const char literal[] = "a constant of the image";
	const char *same = kstrdup_const(literal, GFP_KERNEL);
	KT_EXPECT(t, same == literal);
	kfree_const(same);  // nothing to free

	char on_heap[] = "not a constant";
	const char *copy = kstrdup_const(on_heap, GFP_KERNEL);
	KT_EXPECT(t, copy != on_heap);
	KT_EXPECT_STREQ(t, copy, on_heap);
	kfree_const(copy);

	char *n = kstrndup("abcdef", 3, GFP_KERNEL);
	KT_EXPECT_STREQ(t, n, "abc");
	kfree(n);
	char *m = kmemdup_nul("xyz", 2, GFP_KERNEL);
	KT_EXPECT_STREQ(t, m, "xy");
	kfree(m);
	KT_EXPECT(t, kstrdup(nullptr, GFP_KERNEL) == nullptr);
}

// Requests above one page that kmalloc cannot serve come from vmalloc;
// kvfree frees either kind.
static void kvmalloc_falls_back(struct ktest *t)
{
	void *small = kvmalloc_node(PAGE_SIZE, GFP_KERNEL, NUMA_NO_NODE);
	KT_EXPECT(t, small && !is_vmalloc_addr(small));
	kvfree(small);

	// Above kmalloc's largest block: only vmalloc can serve it.
	unsigned long size = KMALLOC_MAX_SIZE + PAGE_SIZE;
	if (totalram_pages * PAGE_SIZE > size + (64UL << 20)) {
		void *big = kvmalloc_node(size, GFP_KERNEL, NUMA_NO_NODE);
		KT_EXPECT(t, big && is_vmalloc_addr(big));
		kvfree(big);
	}
	void *medium = kvmalloc_node(PAGE_SIZE + 1, GFP_KERNEL, NUMA_NO_NODE);
	KT_EXPECT(t, medium != nullptr);
	kvfree(medium);
}

// The page report of the memory-debugging checks.
static void dump_page_reports_the_descriptor(struct ktest *t)
{
	struct page *page = alloc_page(GFP_KERNEL);
	ktest_log::start();
	dump_page(page, "testing");
	ktest_log::stop();
	char want[64];
	snprintf(want, sizeof(want), "page:%p count:1 mapcount:0 mapping:", (void *)page);
	KT_EXPECT(t, ktest_log::contains(want));
	KT_EXPECT(t, ktest_log::contains("flags: 0x"));
	KT_EXPECT(t, ktest_log::contains("raw: "));
	KT_EXPECT(t, ktest_log::contains("page dumped because: testing"));
	KT_EXPECT(t, !ktest_log::contains("compound_mapcount"));
	__free_page(page);

	struct page *head = alloc_pages(GFP_KERNEL | __GFP_COMP, 1);
	ktest_log::start();
	dump_page(head + 1, nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(" compound_mapcount: 0"));
	KT_EXPECT(t, !ktest_log::contains("page dumped because"));
	__free_pages(head, 1);
}

KTEST_SUITE(mempool, "mempool",
	KTEST_CASE(dump_page_reports_the_descriptor),
	KTEST_CASE(reserve_serves_when_pages_run_out),
	KTEST_CASE(slab_and_kmalloc_pools),
	KTEST_CASE(duplication_keeps_constants),
	KTEST_CASE(kvmalloc_falls_back));
