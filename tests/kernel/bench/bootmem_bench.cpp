// Instructions for the hand-over of 1 GiB of boot memory: two page blocks
// taken from the page allocator are described as the only boot memory, with
// nothing reserved, and released to it again by the hand-over (the boot's
// own hand-over ran long before the suites).
#include "../ktest.h"
#include "../memblock_sandbox.h"
#include "bench.h"
#include <zorva/gfp.h>
#include "../../../mm/internal.h"

static constexpr unsigned int kOrder = pageblock_order;
static constexpr int kBlocks = 2; // 2 x 512 MiB

static void bootmem_handover_1g(struct ktest *t)
{
	struct page *blocks[kBlocks] = {};
	for (auto &block : blocks) {
		block = alloc_pages(GFP_KERNEL, kOrder);
		if (!block) {
			ktest_fail(t, __FILE__, __LINE__, "no free page block (boot with 3 GiB)");
			for (struct page *b : blocks)
				if (b)
					__free_pages(b, kOrder);
			return;
		}
	}
	unsigned long total = totalram_pages;
	bool reset_done = managed_pages_reset_done;
	// The zones' counts stay as they are.
	managed_pages_reset_done = true;
	{
		MemblockSandbox sandbox;
		memblock_remove_region(0x40000000, 0x40000000);
		for (struct page *b : blocks)
			memblock_add_on_node(PFN_PHYS(page_to_pfn(b)), PAGE_SIZE << kOrder, page_to_nid(b));

		BENCH_WINDOW_START();
		unsigned long released = bootmem_release_all();
		BENCH_WINDOW_STOP();

		KT_EXPECT_EQ(t, released, kBlocks << kOrder);
		KT_EXPECT_EQ(t, totalram_pages, total + released);
	}
	// The pages were the page allocator's all along: undo the counts.
	managed_pages_reset_done = reset_done;
	totalram_pages = total;
	for (struct page *b : blocks)
		page_zone(b)->managed_pages -= 1UL << kOrder;
}

KTEST_SUITE(bench_bootmem, "bench.bootmem",
	KTEST_CASE(bootmem_handover_1g));
