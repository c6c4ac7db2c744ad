// Instructions per vmalloc and vfree of 1 MiB (16 pages and a guard page),
// after one pair that warms the path up (tables in place, the record
// caches filled). The frees are lazy: the window includes the purges that
// fall into it.
#include "../ktest.h"
#include "bench.h"
#include <zorva/vmalloc.h>

static constexpr int kPairs = 100;

static void vmalloc_1m_pairs(struct ktest *t)
{
	vfree(vmalloc(1UL << 20));
	int failed = 0;
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++) {
		void *p = vmalloc(1UL << 20);
		failed += !p;
		vfree(p);
	}
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, failed, 0);
}

KTEST_SUITE(bench_vmalloc, "bench.vmalloc",
	KTEST_CASE(vmalloc_1m_pairs));
