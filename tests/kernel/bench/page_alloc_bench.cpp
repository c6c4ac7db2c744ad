// Instructions per allocate-and-free pair of the page allocator: order 0
// through the per-CPU lists, and order 3 through the buddy lists. Each
// window covers kPairs pairs after one pair that warms the path up.
#include "../ktest.h"
#include "bench.h"
#include <zorva/gfp.h>
#include <zorva/mm_types.h>

static constexpr int kPairs = 100;

static void run_pairs(struct ktest *t, unsigned int order)
{
	struct page *page = __alloc_pages_nodemask(GFP_KERNEL, order, 0, nullptr);
	KT_EXPECT(t, page);
	if (!page)
		return;
	__free_pages(page, order);

	int failed = 0;
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++) {
		page = __alloc_pages_nodemask(GFP_KERNEL, order, 0, nullptr);
		if (!page) {
			failed++;
			continue;
		}
		__free_pages(page, order);
	}
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, failed, 0);
}

static void order0_pairs(struct ktest *t) { run_pairs(t, 0); }
static void order3_pairs(struct ktest *t) { run_pairs(t, 3); }

KTEST_SUITE(bench_page_alloc, "bench.page_alloc",
	KTEST_CASE(order0_pairs),
	KTEST_CASE(order3_pairs));
