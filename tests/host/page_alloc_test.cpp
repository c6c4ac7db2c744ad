// The page allocator on a synthetic node: merging on free, the fallback and
// stealing rules, the high-atomic reserve, the per-CPU lists, the watermark
// test and its inputs, the zone lists, and whole allocate/free cycles.
//
// The node spans two memory sections (four page blocks) of descriptors in a
// host array; DMA covers the first half page block and Normal the rest, so
// that one buddy pair straddles the zone boundary. Frames are valid unless
// a test punches a hole (g_holes).
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_services.h"
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/cpuhotplug.h>
#include <zorva/errno.h>
#include <zorva/start.h>
#include <zorva/gfp.h>
#include <zorva/workqueue.h>
#include "../../mm/page_alloc_internal.h"
#include "synthetic_node.h"

namespace {

constexpr unsigned long kBase = 4UL << PFN_SECTION_SHIFT;   // section 4
constexpr unsigned long kFrames = 2 * PAGES_PER_SECTION;    // four page blocks
constexpr unsigned long kDmaFrames = pageblock_nr_pages / 2;
std::set<unsigned long> g_holes;
int g_distance[3][3] = {{10, 20, 20}, {20, 10, 20}, {20, 20, 10}};

} // namespace

extern "C" {
bool pfn_valid(unsigned long pfn)
{
	return pfn >= kBase && pfn < kBase + kFrames && !g_holes.count(pfn);
}

int __node_distance(int from, int to) { return g_distance[from][to]; }
}

namespace {

struct NodeFixture : ::testing::Test {
	SyntheticSections memory{kBase, kFrames};
	pglist_data *node = new pglist_data();

	struct zone *dma() { return &node->node_zones[ZONE_DMA]; }
	struct zone *normal() { return &node->node_zones[ZONE_NORMAL]; }
	static page *pfn(unsigned long offset) { return pfn_to_page(kBase + offset); }

	void zone_init(struct zone *z, int idx, unsigned long start, unsigned long frames)
	{
		z->node = node->node_id;
		z->owner_node = node;
		z->pageset = &boot_pcp_set;
		z->start_pfn = start;
		z->spanned_pages = z->present_pages = frames;
		z->managed_pages = frames;
		z->name = zone_names[idx];
		synthetic_zone_lists_init(z);
		for (unsigned long p = start; p < start + frames; p++)
			set_page_links(pfn_to_page(p), (zone_type)idx, node->node_id);
	}

	void SetUp() override
	{
		memory.install();   // every page in use until handed over
		zone_init(dma(), ZONE_DMA, kBase, kDmaFrames);
		zone_init(normal(), ZONE_NORMAL, kBase + kDmaFrames, kFrames - kDmaFrames);
		for (int z = 0; z < MAX_NR_ZONES; z++) {
			node->node_zones[z].owner_node = node;
			if (!node->node_zones[z].free_area[0].free_list[0].next)
				zone_init(&node->node_zones[z], z, 0, 0);
		}
		node_data[0] = node;
		mobility_grouping_off = false;
		for (unsigned long b = 0; b < kFrames; b += pageblock_nr_pages)
			set_pfnblock_migratetype(pfn(b), kBase + b, MIGRATE_MOVABLE);
		restrict_possible_cpus([] { page_alloc_build_zonelists(); });
		g_holes.clear();
		host_dumped_pages().clear();
		host_flush_work_hook(nullptr);
		host_log().clear();
		mobility_grouping_off = false;
		percpu_pagelist_fraction = 0;
	}

	void TearDown() override
	{
		for (int z = 0; z < MAX_NR_ZONES; z++)
			if (node->node_zones[z].pageset != &boot_pcp_set)
				zone_pcp_sets_release(&node->node_zones[z]);
		node_data[0] = node_data[1] = node_data[2] = nullptr;
		memory.remove();
		delete node;
	}

	// The boot sets are one static record: only CPU 0's copy exists here.
	template <typename Fn>
	static void restrict_possible_cpus(Fn fn)
	{
		cpumask saved = __cpu_possible_mask;
		cpumask_clear(&__cpu_possible_mask);
		cpumask_set_cpu(0, &__cpu_possible_mask);
		fn();
		__cpu_possible_mask = saved;
	}

	void hand_over(unsigned long from, unsigned long to) { memory.hand_over(from, to); }
	void hand_over_all() { hand_over(0, kDmaFrames), hand_over(kDmaFrames, kFrames); }

	// Frees the block at offset of the given order (a block in use).
	void free_block(unsigned long offset, unsigned int order)
	{
		for (unsigned long i = 1; i < (1UL << order); i++)
			set_page_count(pfn(offset + i), 0);
		__free_pages(pfn(offset), order);
	}

	static std::vector<unsigned long> list_pfns(struct zone *z, unsigned int order, int type)
	{
		std::vector<unsigned long> out;
		page *p;
		list_for_each_entry(p, &z->free_area[order].free_list[type], lru)
			out.push_back(page_to_pfn(p) - kBase);
		return out;
	}

	static unsigned long pageblock_start(page *p) { return page_to_pfn(p) & ~(pageblock_nr_pages - 1); }
	static long free_count(struct zone *z) { return (long)zone_counter_read(z, NR_FREE_PAGES); }

	static page *take(struct zone *z, unsigned int order, int type)
	{
		spin_lock(&z->lock);
		page *p = buddy_take(z, order, type);
		spin_unlock(&z->lock);
		return p;
	}

	// The whole state of a zone's free lists.
	static std::vector<std::vector<unsigned long>> lists_state(struct zone *z)
	{
		std::vector<std::vector<unsigned long>> state;
		for (unsigned int o = 0; o < MAX_ORDER; o++)
			for (int t = 0; t < MIGRATE_TYPES; t++)
				state.push_back(list_pfns(z, o, t));
		return state;
	}
};

// ---- Freeing and merging ----

TEST_F(NodeFixture, OrderOnePairMergesBackAndLeavesOrderZeroCountAsBefore)
{
	unsigned long before = normal()->free_area[0].nr_free;
	__free_pages(pfn(8192 + 6), 0);
	EXPECT_EQ(normal()->free_area[0].nr_free, before + 1);
	__free_pages(pfn(8192 + 7), 0);
	EXPECT_EQ(normal()->free_area[0].nr_free, before);
	EXPECT_EQ(list_pfns(normal(), 1, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 6});
	EXPECT_EQ(page_private(pfn(8192 + 6)), 1UL);
	EXPECT_EQ(atomic_read(&pfn(8192 + 6)->_mapcount), PAGE_BUDDY_MAPCOUNT_VALUE);
	EXPECT_EQ(atomic_read(&pfn(8192 + 7)->_mapcount), -1);   // the absorbed buddy is plain
	EXPECT_EQ(free_count(normal()), 2);
}

TEST_F(NodeFixture, BuddyInAnotherZoneIsNeverMerged)
{
	// [0, 4096) is DMA, [4096, 8192) Normal: order-12 buddies of each other.
	free_block(0, 12);
	free_block(4096, 12);
	EXPECT_EQ(list_pfns(dma(), 12, MIGRATE_MOVABLE), std::vector<unsigned long>{0});
	EXPECT_EQ(list_pfns(normal(), 12, MIGRATE_MOVABLE), std::vector<unsigned long>{4096});
	EXPECT_EQ(dma()->free_area[13].nr_free + normal()->free_area[13].nr_free, 0UL);
}

TEST_F(NodeFixture, InvalidBuddyFrameStopsTheMerge)
{
	g_holes.insert(kBase + 8192 + 9);
	free_block(8192 + 8, 0);
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 8});
}

TEST_F(NodeFixture, BlockGoesToTheTailWhenItsHigherBuddyIsFree)
{
	// Order-2 block at 16: its buddy [20, 24) is in use, the order-3 block
	// [24, 32) is free.
	free_block(8192 + 64, 2);      // some other order-2 block, at the head
	free_block(8192 + 24, 3);
	free_block(8192 + 16, 2);
	EXPECT_EQ(list_pfns(normal(), 2, MIGRATE_MOVABLE),
	          (std::vector<unsigned long>{8192 + 64, 8192 + 16}));
	// Without a free higher buddy a block goes to the head.
	free_block(8192 + 128, 2);
	EXPECT_EQ(list_pfns(normal(), 2, MIGRATE_MOVABLE).front(), 8192UL + 128);
}

TEST_F(NodeFixture, OrdersTwelveAndThirteenAlwaysGoToTheHead)
{
	free_block(16384, 13);
	free_block(8192 + 4096, 12);   // its order-13 buddy block [16384, ...) is not its pair
	free_block(24576, 12);         // [24576, 28672): order-12; buddy [28672, 32768) in use
	EXPECT_EQ(list_pfns(normal(), 12, MIGRATE_MOVABLE), (std::vector<unsigned long>{24576, 8192 + 4096}));
	free_block(8192, 12);          // merges with 12288 into an order-13 block at 8192
	EXPECT_EQ(list_pfns(normal(), 13, MIGRATE_MOVABLE), (std::vector<unsigned long>{8192, 16384}));
	EXPECT_EQ(list_pfns(normal(), 12, MIGRATE_MOVABLE), std::vector<unsigned long>{24576});
}

TEST_F(NodeFixture, CompoundPageWithABadTailIsNotFreedAtAll)
{
	hand_over_all();
	page *p = __alloc_pages_nodemask(GFP_KERNEL | __GFP_COMP, 3, 0, nullptr);
	ASSERT_NE(p, nullptr);
	EXPECT_TRUE(PageHead(p));
	EXPECT_EQ(compound_head(p + 5), p);
	EXPECT_EQ(compound_order(p), 3u);
	long free_before = free_count(normal());
	unsigned long nr_before[MAX_ORDER];
	for (int o = 0; o < MAX_ORDER; o++)
		nr_before[o] = normal()->free_area[o].nr_free;

	set_page_count(p + 3, 1);
	__free_pages(p, 3);
	ASSERT_EQ(host_dumped_pages().size(), 1u);
	EXPECT_EQ(host_dumped_pages()[0], "nonzero _refcount");
	EXPECT_EQ(free_count(normal()), free_before);
	for (int o = 0; o < MAX_ORDER; o++)
		EXPECT_EQ(normal()->free_area[o].nr_free, nr_before[o]) << o;
}

TEST_F(NodeFixture, FreeDuringIsolationUsesTheBlocksTypeReadUnderTheLock)
{
	set_pfnblock_migratetype(pfn(8192), kBase + 8192, MIGRATE_RECLAIMABLE);
	normal()->isolated_blocks = 1;
	zone_free_block(normal(), pfn(8192 + 40), kBase + 8192 + 40, 0, MIGRATE_MOVABLE);
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_RECLAIMABLE), std::vector<unsigned long>{8192 + 40});
	// With no block isolated the caller's type stands.
	normal()->isolated_blocks = 0;
	zone_free_block(normal(), pfn(8192 + 50), kBase + 8192 + 50, 0, MIGRATE_MOVABLE);
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 50});
}

// ---- Fallback, stealing and the high-atomic reserve ----

TEST_F(NodeFixture, UnmovableRequestTakesOverAWholeFreeMovableBlock)
{
	free_block(16384, 13);
	page *p = take(normal(), 0, MIGRATE_UNMOVABLE);
	ASSERT_EQ(p, pfn(16384));
	EXPECT_EQ(get_pageblock_migratetype(p), MIGRATE_UNMOVABLE);
	for (unsigned int o = 0; o < 13; o++)
		EXPECT_EQ(list_pfns(normal(), o, MIGRATE_UNMOVABLE), std::vector<unsigned long>{16384 + (1UL << o)})
			<< o;
	EXPECT_TRUE(list_pfns(normal(), 13, MIGRATE_MOVABLE).empty());
}

TEST_F(NodeFixture, MovableRequestMovesASmallFallbackBlockAlone)
{
	set_pfnblock_migratetype(pfn(8192), kBase + 8192, MIGRATE_RECLAIMABLE);
	free_block(8192 + 4, 2);
	free_block(8192 + 32, 5);
	page *p = take(normal(), 0, MIGRATE_MOVABLE);
	ASSERT_EQ(p, pfn(8192 + 4));
	EXPECT_EQ(get_pageblock_migratetype(p), MIGRATE_RECLAIMABLE);
	EXPECT_EQ(list_pfns(normal(), 5, MIGRATE_RECLAIMABLE), std::vector<unsigned long>{8192 + 32});
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 5});
	EXPECT_EQ(list_pfns(normal(), 1, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 6});
}

// A Reclaimable request steals from a Movable page block at 16384 that
// holds 1000 free pages (blocks of 512, 256, 128, 64, 32 and 8) and the
// given number of pages on LRU lists; returns the block's type afterwards.
int steal_from_block_with(NodeFixture &f, int movable)
{
	unsigned long off = 16384;
	for (unsigned int order : {9u, 8u, 7u, 6u, 5u, 3u}) {
		f.free_block(off, order);
		off += 2UL << order;   // the buddy stays in use
	}
	int marked = 0;
	for (unsigned long p = 16384; marked < movable; p++)
		if (!PageBuddy(NodeFixture::pfn(p)) && page_ref_count(NodeFixture::pfn(p))) {
			__SetPageFlag(NodeFixture::pfn(p), PG_lru);
			marked++;
		}
	EXPECT_EQ(NodeFixture::free_count(f.normal()), 1000);
	EXPECT_NE(NodeFixture::take(f.normal(), 0, MIGRATE_RECLAIMABLE), nullptr);
	// Either way every free block of the page block is on the Reclaimable
	// lists now.
	EXPECT_TRUE(NodeFixture::list_pfns(f.normal(), 5, MIGRATE_MOVABLE).empty());
	EXPECT_FALSE(NodeFixture::list_pfns(f.normal(), 5, MIGRATE_RECLAIMABLE).empty());
	return get_pageblock_migratetype(NodeFixture::pfn(16384));
}

TEST_F(NodeFixture, StealingTakesTheBlockWhenEnoughPagesAreFreeOrAlike)
{
	// 1000 + (8192 - 4000) >= 4096
	EXPECT_EQ(steal_from_block_with(*this, 3000), MIGRATE_RECLAIMABLE);
}

TEST_F(NodeFixture, StealingLeavesTheBlockWhenTooFewPagesAreFreeOrAlike)
{
	// 1000 + (8192 - 8000) < 4096
	EXPECT_EQ(steal_from_block_with(*this, 7000), MIGRATE_MOVABLE);
}

TEST_F(NodeFixture, HighAtomicReserveHasALimitAndKeepsItsLastBlock)
{
	hand_over_all();
	unsigned long limit = normal()->managed_pages / 100 + pageblock_nr_pages;
	normal()->highatomic_reserved = limit;
	highatomic_block_reserve(pfn(16384), normal(), 3);
	EXPECT_EQ(get_pageblock_migratetype(pfn(16384)), MIGRATE_MOVABLE);

	normal()->highatomic_reserved = 0;
	highatomic_block_reserve(pfn(16384), normal(), 3);
	EXPECT_EQ(get_pageblock_migratetype(pfn(16384)), MIGRATE_HIGHATOMIC);
	EXPECT_EQ(normal()->highatomic_reserved, pageblock_nr_pages);
	EXPECT_EQ(list_pfns(normal(), 13, MIGRATE_HIGHATOMIC), std::vector<unsigned long>{16384});
	// The same block again: nothing more.
	highatomic_block_reserve(pfn(16384 + 5), normal(), 3);
	EXPECT_EQ(normal()->highatomic_reserved, pageblock_nr_pages);

	alloc_request ctx = {};
	ctx.zonelist = &node->node_zonelists[ZONELIST_FALLBACK];
	ctx.highest_zoneidx = ZONE_NORMAL;
	ctx.migratetype = MIGRATE_UNMOVABLE;
	ctx.preferred_zoneref = first_zones_zonelist(ctx.zonelist, ZONE_NORMAL, nullptr);
	EXPECT_FALSE(highatomic_blocks_release(&ctx, false));
	EXPECT_EQ(get_pageblock_migratetype(pfn(16384)), MIGRATE_HIGHATOMIC);
	EXPECT_TRUE(highatomic_blocks_release(&ctx, true));
	EXPECT_EQ(get_pageblock_migratetype(pfn(16384)), MIGRATE_UNMOVABLE);
	EXPECT_EQ(normal()->highatomic_reserved, 0UL);
	EXPECT_EQ(list_pfns(normal(), 13, MIGRATE_UNMOVABLE), std::vector<unsigned long>{16384});
}

TEST_F(NodeFixture, HarderOrderThreeAllocationReservesItsBlock)
{
	hand_over_all();
	alloc_request ctx = {};
	ctx.zonelist = &node->node_zonelists[ZONELIST_FALLBACK];
	ctx.highest_zoneidx = ZONE_NORMAL;
	ctx.migratetype = MIGRATE_UNMOVABLE;
	ctx.preferred_zoneref = first_zones_zonelist(ctx.zonelist, ZONE_NORMAL, nullptr);
	page *p = zonelist_try_alloc(GFP_ATOMIC, 3, AF_WMARK_MIN | AF_HARDER, &ctx);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(get_pageblock_migratetype(p), MIGRATE_HIGHATOMIC);
	EXPECT_EQ(normal()->highatomic_reserved, pageblock_nr_pages);
	// An ordinary request's watermark test no longer counts the reserve.
	long free = free_count(normal());
	EXPECT_FALSE(zone_watermark_check(normal(), 0, free - 8192, ZONE_NORMAL, 0, free));
	EXPECT_TRUE(zone_watermark_check(normal(), 0, free - 8192, ZONE_NORMAL, AF_HARDER, free));
	// A later harder request is served from the reserve first.
	page *q = zonelist_try_alloc(GFP_ATOMIC, 3, AF_WMARK_MIN | AF_HARDER, &ctx);
	EXPECT_EQ(pageblock_start(q), pageblock_start(p));
}

TEST_F(NodeFixture, IsolatingAFreeBlockRespectsTheMinWatermark)
{
	free_block(8192 + 8, 3);
	normal()->watermark[WMARK_MIN] = 0;
	// 8 free pages: the min watermark plus the block is 8, not below.
	EXPECT_EQ(free_block_isolate(pfn(8192 + 8), 3), 0UL);
	EXPECT_EQ(list_pfns(normal(), 3, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 8});
	free_block(8192 + 64, 6);
	EXPECT_EQ(free_block_isolate(pfn(8192 + 8), 3), 8UL);
	EXPECT_TRUE(list_pfns(normal(), 3, MIGRATE_MOVABLE).empty());
	EXPECT_EQ(free_count(normal()), 64);
}

// ---- Per-CPU lists ----

TEST(PcpSizing, BatchRuleAndFraction)
{
	struct Case {
		int fraction;
		unsigned long managed;
		int high, batch;
	} cases[] = {
		{0, 8192, 6, 1}, {0, 4096, 0, 1}, {0, 1000000, 6, 1}, {0, 100, 0, 1},
		{8, 4096, 512, 128}, {8, 1000, 125, 31}, {8, 40000, 5000, 128}, {10, 5, 0, 1},
	};
	for (const Case &c : cases) {
		struct zone z = {};
		z.managed_pages = c.managed;
		zone_pcp_set set = {};
		percpu_pagelist_fraction = c.fraction;
		pcp_set_high_and_batch(&z, &set);
		EXPECT_EQ(set.pcp.high, c.high) << c.fraction << " " << c.managed;
		EXPECT_EQ(set.pcp.batch, c.batch) << c.fraction << " " << c.managed;
	}
	percpu_pagelist_fraction = 0;
}

TEST_F(NodeFixture, BootSetsReturnEveryFreeAndRefillOnePage)
{
	free_block(8192 + 16, 4);
	page *p = __alloc_pages_nodemask(__GFP_MOVABLE, 0, 0, nullptr);
	ASSERT_EQ(p, pfn(8192 + 16));
	EXPECT_EQ(boot_pcp_set.pcp.count, 0);
	EXPECT_EQ(free_count(normal()), 15);
	__free_pages(p, 0);
	EXPECT_EQ(boot_pcp_set.pcp.count, 0);
	EXPECT_EQ(list_pfns(normal(), 4, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 16});
}

TEST_F(NodeFixture, PerCpuListsRefillInPhysicalOrderAndReturnTheOldestPages)
{
	hand_over_all();
	zone_pcp_sets_setup(normal());
	ASSERT_NE(normal()->pageset, &boot_pcp_set);
	per_cpu_pages *pcp = &this_cpu_ptr(normal()->pageset)->pcp;
	pcp->high = 8;
	pcp->batch = 4;
	long free = free_count(normal());

	std::vector<page *> got;
	for (int i = 0; i < 8; i++)
		got.push_back(__alloc_pages_nodemask(__GFP_MOVABLE, 0, 0, nullptr));
	for (int i = 1; i < 8; i++)
		EXPECT_EQ(got[i], got[i - 1] + 1);   // ascending, one refill after the other
	EXPECT_EQ(free_count(normal()), free - 8);
	EXPECT_EQ(pcp->count, 0);

	for (int i = 0; i < 7; i++)
		__free_pages(got[i], 0);
	EXPECT_EQ(pcp->count, 7);
	__free_pages(got[7], 0);
	// The eighth free reaches high: the four pages freed first go back.
	EXPECT_EQ(pcp->count, 4);
	EXPECT_EQ(free_count(normal()), free - 4);
	page *p;
	std::vector<page *> left;
	list_for_each_entry(p, &pcp->lists[MIGRATE_MOVABLE], lru)
		left.push_back(p);
	EXPECT_EQ(left, (std::vector<page *>{got[7], got[6], got[5], got[4]}));

	// A cold allocation takes from the tail.
	EXPECT_EQ(__alloc_pages_nodemask(__GFP_MOVABLE | __GFP_COLD, 0, 0, nullptr), got[4]);
}

TEST_F(NodeFixture, BulkReturnEmptiesTheOnlyNonEmptyList)
{
	zone_pcp_sets_setup(normal());
	per_cpu_pages *pcp = &this_cpu_ptr(normal()->pageset)->pcp;
	pcp->high = 100;
	set_pfnblock_migratetype(pfn(8192), kBase + 8192, MIGRATE_RECLAIMABLE);
	for (int i = 0; i < 5; i++)
		__free_pages(pfn(8192 + 2 * i), 0);
	ASSERT_EQ(pcp->count, 5);
	pcp_free_bulk(normal(), 5, pcp);
	pcp->count -= 5;
	EXPECT_TRUE(list_empty(&pcp->lists[MIGRATE_RECLAIMABLE]));
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_RECLAIMABLE).size(), 5u);
	EXPECT_EQ(free_count(normal()), 5);
}

TEST_F(NodeFixture, IsolatedPagesNeverReachAPerCpuList)
{
	zone_pcp_sets_setup(normal());
	per_cpu_pages *pcp = &this_cpu_ptr(normal()->pageset)->pcp;
	pcp->high = 100;
	set_pfnblock_migratetype(pfn(8192), kBase + 8192, MIGRATE_ISOLATE);
	__free_pages(pfn(8192 + 3), 0);
	EXPECT_EQ(pcp->count, 0);
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_ISOLATE), std::vector<unsigned long>{8192 + 3});
	EXPECT_EQ(free_count(normal()), 0);   // isolated pages are not counted free
}

TEST_F(NodeFixture, AllCpuDrainPicksCpusWithPagesAndRunsOneAtATime)
{
	zone_pcp_sets_setup(normal());
	per_cpu_pages *pcp0 = &per_cpu_ptr(normal()->pageset, 0)->pcp;
	per_cpu_pages *pcp3 = &per_cpu_ptr(normal()->pageset, 3)->pcp;
	pcp0->high = pcp3->high = 100;
	__free_pages(pfn(8192 + 1), 0);
	list_add(&pfn(8192 + 3)->lru, &pcp3->lists[MIGRATE_MOVABLE]);
	set_page_count(pfn(8192 + 3), 0);
	pfn(8192 + 3)->index = MIGRATE_MOVABLE;
	pcp3->count = 1;

	// Before the workqueue exists: a warning, and nothing happens.
	unsigned long flushes = host_flush_work_calls();
	mm_percpu_wq = nullptr;
	pcp_drain_all_cpus(nullptr);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	EXPECT_EQ(host_flush_work_calls() - flushes, 0u);

	mm_percpu_wq = system_wq;
	static long nested_flushes;
	nested_flushes = -1;
	// Another CPU drains all zones while the first drain flushes.
	host_flush_work_hook([] {
		if (nested_flushes < 0) {
			unsigned long before = host_flush_work_calls();
			pcp_drain_all_cpus(nullptr);
			nested_flushes = (long)(host_flush_work_calls() - before);
		}
	});
	pcp_drain_all_cpus(normal());
	EXPECT_EQ(host_flush_work_calls() - flushes, 2u);   // CPUs 0 and 3
	EXPECT_EQ(nested_flushes, 0);      // the concurrent drain returned at once
	EXPECT_EQ(pcp0->count, 0);         // the work items ran on this CPU
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 1});
	pcp_drain_zone(3, normal());       // as for a dead CPU
	EXPECT_EQ(pcp3->count, 0);
	mm_percpu_wq = nullptr;
}

TEST_F(NodeFixture, FractionControlRefusesSmallValuesAndResizes)
{
	zone_pcp_sets_setup(normal());
	EXPECT_EQ(percpu_pagelist_fraction_store(7), -EINVAL);
	EXPECT_EQ(percpu_pagelist_fraction_store(-1), -EINVAL);
	EXPECT_EQ(percpu_pagelist_fraction, 0);
	EXPECT_EQ(percpu_pagelist_fraction_store(8), 0);
	EXPECT_EQ(per_cpu_ptr(normal()->pageset, 5)->pcp.high, (int)(normal()->managed_pages / 8));
	EXPECT_EQ(per_cpu_ptr(normal()->pageset, 5)->pcp.batch, 128);
	// The shared boot sets keep returning every page at once.
	EXPECT_EQ(boot_pcp_set.pcp.high, 0);
	EXPECT_EQ(percpu_pagelist_fraction_store(0), 0);
	EXPECT_EQ(per_cpu_ptr(normal()->pageset, 5)->pcp.high, 6);
}

TEST_F(NodeFixture, CpuDeathCallbackIsRegisteredAndDrainsTheCpu)
{
	page_alloc_hotplug_setup();
	EXPECT_STREQ(host_cpuhp_name(CPUHP_PAGE_ALLOC_DEAD), "mm/page_alloc:dead");
	zone_pcp_sets_setup(normal());
	per_cpu_pages *pcp2 = &per_cpu_ptr(normal()->pageset, 2)->pcp;
	set_page_count(pfn(8192 + 9), 0);
	pfn(8192 + 9)->index = MIGRATE_MOVABLE;
	list_add(&pfn(8192 + 9)->lru, &pcp2->lists[MIGRATE_MOVABLE]);
	pcp2->count = 1;
	EXPECT_EQ(host_cpuhp_teardown(CPUHP_PAGE_ALLOC_DEAD, 2), 0);
	EXPECT_EQ(pcp2->count, 0);
	EXPECT_EQ(list_pfns(normal(), 0, MIGRATE_MOVABLE), std::vector<unsigned long>{8192 + 9});
}

// ---- Watermarks ----

TEST_F(NodeFixture, WatermarkTestArithmetic)
{
	struct zone *z = normal();
	z->lowmem_reserve[ZONE_NORMAL] = 10;
	struct Case {
		unsigned int flags;
		long free;
		bool pass;
	} cases[] = {
		{0, 110, false},                      // free == mark + reserve
		{0, 111, true},
		{AF_HIGH, 60, false},                 // min 50
		{AF_HIGH, 61, true},
		{AF_HIGH | AF_HARDER, 48, false},     // min 38
		{AF_HIGH | AF_HARDER, 49, true},
		{AF_HIGH | AF_OOM_VICTIM, 35, false}, // min 25
		{AF_HIGH | AF_OOM_VICTIM, 36, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(zone_watermark_check(z, 0, 100, ZONE_NORMAL, c.flags, c.free), c.pass)
			<< c.flags << " " << c.free;
	// The fast path's first test fails at equality too, and so does the walk.
	z->watermark[WMARK_LOW] = 100;
	free_block(8192, 6);
	free_block(8192 + 64, 5);
	free_block(8192 + 96, 4);
	free_block(8192 + 112, 3);
	free_block(8192 + 120, 1);
	free_block(8192 + 122, 1);   // 64 + 32 + 16 + 8 + 2 + 2
	ASSERT_EQ(free_count(z), 124);
	z->lowmem_reserve[ZONE_NORMAL] = 24;
	EXPECT_EQ(__alloc_pages_nodemask(GFP_KERNEL, 0, 0, nullptr), nullptr);
	z->lowmem_reserve[ZONE_NORMAL] = 23;
	EXPECT_NE(__alloc_pages_nodemask(GFP_KERNEL, 0, 0, nullptr), nullptr);
}

TEST_F(NodeFixture, HigherOrderNeedsAUsableBlock)
{
	struct zone *z = normal();
	set_pfnblock_migratetype(pfn(16384), kBase + 16384, MIGRATE_ISOLATE);
	free_block(16384 + 64, 6);   // on the Isolate lists, not counted
	free_block(8192 + 4, 2);
	free_block(8192 + 8, 0);
	long free = 100;
	EXPECT_FALSE(zone_watermark_check(z, 3, 0, ZONE_NORMAL, 0, free));
	EXPECT_TRUE(zone_watermark_check(z, 3, 0, ZONE_NORMAL, AF_HARDER, free));
	EXPECT_TRUE(zone_watermark_check(z, 2, 0, ZONE_NORMAL, 0, free));
}

TEST_F(NodeFixture, WatermarksFromMinFreeKbytesAndScaleFactor)
{
	EXPECT_EQ(min_free_kbytes_store(-5), -EINVAL);
	ASSERT_EQ(min_free_kbytes_store(64 * 1000), 0);   // 1000 pages
	EXPECT_EQ(min_free_kbytes_user, 64000);
	// Shared in proportion to size: DMA has 4096 of 32768 pages.
	EXPECT_EQ(min_wmark_pages(dma()), 125UL);
	EXPECT_EQ(min_wmark_pages(normal()), 875UL);
	// step = max(min / 4, 10 * 28672 / 10000) = 218
	EXPECT_EQ(low_wmark_pages(normal()), 875UL + 218);
	EXPECT_EQ(high_wmark_pages(normal()), 875UL + 436);

	ASSERT_EQ(min_free_kbytes_store(0), 0);
	EXPECT_EQ(min_wmark_pages(dma()), 0UL);
	EXPECT_EQ(min_wmark_pages(normal()), 0UL);
	EXPECT_EQ(watermark_scale_factor_store(0), -EINVAL);
	EXPECT_EQ(watermark_scale_factor_store(1001), -EINVAL);
	normal()->managed_pages = 100000;
	ASSERT_EQ(watermark_scale_factor_store(1000), 0);
	EXPECT_EQ(low_wmark_pages(normal()) - min_wmark_pages(normal()), 10000UL);
	ASSERT_EQ(min_free_kbytes_store(64 * 20000), 0);   // min 19213: a quarter is smaller
	EXPECT_EQ(min_wmark_pages(normal()), 19213UL);
	EXPECT_EQ(high_wmark_pages(normal()) - low_wmark_pages(normal()), 10000UL);
	watermark_scale_factor_store(10);
	min_free_kbytes_store(1024);
	min_free_kbytes_user = -1;
}

TEST_F(NodeFixture, LowmemReservesAndReserveTotal)
{
	dma()->managed_pages = 4000;
	normal()->managed_pages = 25600;
	int ratios[] = {256, 0};
	ASSERT_EQ(lowmem_reserve_ratio_store(ratios), 0);
	EXPECT_EQ(lowmem_reserve_ratio[1], 1);   // a ratio below 1 counts as 1
	EXPECT_EQ(dma()->lowmem_reserve[ZONE_NORMAL], 100);
	EXPECT_EQ(dma()->lowmem_reserve[ZONE_DMA], 0);
	EXPECT_EQ(normal()->lowmem_reserve[ZONE_NORMAL], 0);
	EXPECT_EQ(dma()->lowmem_reserve[ZONE_MOVABLE], 100);   // Movable has no pages
	EXPECT_EQ(normal()->lowmem_reserve[ZONE_MOVABLE], 0);
	// The total: each zone's high watermark plus its largest reserve.
	normal()->watermark[WMARK_HIGH] = 50;
	dma()->watermark[WMARK_HIGH] = 7;
	reserve_total_recompute();
	EXPECT_EQ(node->reserve_pages, 107UL + 50);
	EXPECT_EQ(total_reserved_pages, 157UL);
	int defaults[] = {256, 32};
	lowmem_reserve_ratio_store(defaults);

	ASSERT_EQ(min_unmapped_ratio_store(10), 0);
	EXPECT_EQ(node->min_unmapped_pages, 400UL + 2560);
	EXPECT_EQ(min_slab_ratio_store(101), -EINVAL);
	min_unmapped_ratio_store(1);
}

TEST_F(NodeFixture, BootMinimumIsClampedAndYieldsToTheUser)
{
	// nr_free_buffer_pages() reads 0 until the memory report exists.
	min_free_kbytes_user = -1;
	watermark_boot_init();
	EXPECT_EQ(min_free_kbytes, 128);
	min_free_kbytes_user = 5000;
	min_free_kbytes = 5000;
	watermark_boot_init();
	EXPECT_EQ(min_free_kbytes, 5000);
	EXPECT_NE(host_log().find(
	              "min_free_kbytes is not updated to 0 because user defined value 5000 is preferred"),
	          std::string::npos);
	min_free_kbytes_user = -1;
	min_free_kbytes = 1024;
}

// ---- Whole cycles ----

TEST_F(NodeFixture, EveryOrderUntilExhaustionAndBackToTheInitialLists)
{
	hand_over_all();
	auto dma_lists = lists_state(dma());
	auto normal_lists = lists_state(normal());
	long total = free_count(dma()) + free_count(normal());
	ASSERT_EQ(total, (long)kFrames);

	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		std::vector<page *> got;
		while (page *p = __alloc_pages_nodemask(__GFP_MOVABLE, order, 0, nullptr)) {
			EXPECT_EQ((page_to_pfn(p)) & ((1UL << order) - 1), 0UL);
			EXPECT_EQ(page_ref_count(p), 1);
			got.push_back(p);
		}
		// Every page is taken unless the zones cannot hold blocks this large.
		long left = free_count(dma()) + free_count(normal());
		EXPECT_EQ((long)got.size() * (1L << order) + left, total) << order;
		if (order <= 12) {
			EXPECT_EQ(left, 0) << order;
		}
		std::sort(got.begin(), got.end());
		EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
		for (page *p : got)
			__free_pages(p, order);
		EXPECT_EQ(lists_state(dma()), dma_lists) << order;
		EXPECT_EQ(lists_state(normal()), normal_lists) << order;
	}
}

TEST_F(NodeFixture, UnmovableCycleStealsButReturnsEveryPage)
{
	hand_over_all();
	unsigned long nr[2][MAX_ORDER];
	for (int o = 0; o < MAX_ORDER; o++) {
		nr[0][o] = dma()->free_area[o].nr_free;
		nr[1][o] = normal()->free_area[o].nr_free;
	}
	std::vector<page *> got;
	while (page *p = __alloc_pages_nodemask(GFP_KERNEL, 0, 0, nullptr))
		got.push_back(p);
	EXPECT_EQ(got.size(), kFrames);
	for (page *p : got)
		__free_pages(p, 0);
	for (int o = 0; o < MAX_ORDER; o++) {
		EXPECT_EQ(dma()->free_area[o].nr_free, nr[0][o]) << o;
		EXPECT_EQ(normal()->free_area[o].nr_free, nr[1][o]) << o;
	}
	EXPECT_EQ(get_pageblock_migratetype(pfn(8192)), MIGRATE_UNMOVABLE);
}

// ---- Zone lists ----

TEST_F(NodeFixture, OneNodeListsRunFromNormalDownToDma)
{
	page_alloc_build_zonelists();
	for (int list = 0; list < MAX_ZONELISTS; list++) {
		zoneref *refs = node->node_zonelists[list]._zonerefs;
		EXPECT_EQ(refs[0].zone, normal());
		EXPECT_EQ(refs[0].zone_idx, ZONE_NORMAL);
		EXPECT_EQ(refs[1].zone, dma());
		EXPECT_EQ(refs[2].zone, nullptr);
	}
	EXPECT_EQ(policy_zone, ZONE_NORMAL);
	EXPECT_NE(host_log().find("Policy zone: Normal"), std::string::npos);
}

TEST_F(NodeFixture, MobilityGroupingThreshold)
{
	struct Case {
		unsigned long pages;
		const char *line;
	} cases[] = {
		{40959, "Built 1 zonelists, mobility grouping off.  Total pages: 40959"},
		{40960, "Built 1 zonelists, mobility grouping on.  Total pages: 40960"},
	};
	for (const Case &c : cases) {
		host_log().clear();
		dma()->managed_pages = 1000;
		dma()->watermark[WMARK_HIGH] = 1001;   // no excess: not counted
		normal()->managed_pages = c.pages + 100;
		normal()->watermark[WMARK_HIGH] = 100;
		page_alloc_build_zonelists();
		EXPECT_NE(host_log().find(c.line), std::string::npos) << host_log();
		EXPECT_EQ(mobility_grouping_off, c.pages < 40960);
	}
	mobility_grouping_off = false;
}

TEST_F(NodeFixture, ThisNodeRequestsStayOnTheirNode)
{
	// Node 1 has a Normal zone that is all in use.
	pglist_data *other = new pglist_data();
	other->node_id = 1;
	for (int z = 0; z < MAX_NR_ZONES; z++) {
		other->node_zones[z].node = 1;
		other->node_zones[z].owner_node = other;
		other->node_zones[z].pageset = &boot_pcp_set;
		spin_lock_init(&other->node_zones[z].lock);
		for (free_area &area : other->node_zones[z].free_area)
			for (list_head &list : area.free_list)
				INIT_LIST_HEAD(&list);
	}
	other->node_zones[ZONE_NORMAL].managed_pages = other->node_zones[ZONE_NORMAL].present_pages = 100;
	node_data[1] = other;
	node_set_state(1, N_ONLINE);
	node_set_state(1, N_MEMORY);
	nr_online_nodes = 2;
	zonelist_build_all(nullptr);
	hand_over_all();

	EXPECT_EQ(__alloc_pages_nodemask(GFP_KERNEL | __GFP_THISNODE, 0, 1, nullptr), nullptr);
	zone *preferred = &other->node_zones[ZONE_NORMAL];
	auto numa = [](zone *z, numa_stat_item item) { return atomic_long_read(&z->vm_numa_stat[item]); };
	long foreign_before = numa(preferred, NUMA_FOREIGN);
	page *p = __alloc_pages_nodemask(GFP_KERNEL, 0, 1, nullptr);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(page_to_nid(p), 0);
	// Zones on the shared boot set count their outcomes directly: the miss
	// on the zone that served, the foreign allocation on the preferred one.
	zone *served = page_zone(p);
	EXPECT_EQ(numa(served, NUMA_MISS), 1);
	EXPECT_EQ(numa(served, NUMA_HIT), 0);
	EXPECT_EQ(numa(preferred, NUMA_FOREIGN) - foreign_before, 1);

	node_clear_state(1, N_ONLINE);
	node_clear_state(1, N_MEMORY);
	nr_online_nodes = 1;
	node_data[1] = nullptr;
	delete other;
}

struct ThreeNodes : ::testing::Test {
	pglist_data nodes[3] = {};

	void SetUp() override
	{
		for (int n = 0; n < 3; n++) {
			nodes[n].node_id = n;
			for (int z = 0; z < MAX_NR_ZONES; z++) {
				nodes[n].node_zones[z].node = n;
				nodes[n].node_zones[z].owner_node = &nodes[n];
			}
			nodes[n].node_zones[ZONE_NORMAL].managed_pages = 1000;
			nodes[n].node_zones[ZONE_DMA].managed_pages = n == 0 ? 500 : 0;
			node_data[n] = &nodes[n];
			node_set_state(n, N_ONLINE);
			node_set_state(n, N_MEMORY);
		}
		nr_online_nodes = 3;
	}
	void TearDown() override
	{
		for (int n = 1; n < 3; n++) {
			node_clear_state(n, N_ONLINE);
			node_clear_state(n, N_MEMORY);
		}
		for (int n = 0; n < 3; n++)
			node_data[n] = nullptr;
		nr_online_nodes = 1;
		static const int defaults[3][3] = {{10, 20, 20}, {20, 10, 20}, {20, 20, 10}};
		std::memcpy(g_distance, defaults, sizeof(g_distance));
	}
	std::vector<int> node_order(int n, int list = ZONELIST_FALLBACK)
	{
		std::vector<int> out;
		for (zoneref *z = nodes[n].node_zonelists[list]._zonerefs; z->zone; z++)
			out.push_back(z->zone->node * 10 + z->zone_idx);
		return out;
	}
};

TEST_F(ThreeNodes, EqualDistancesAreSpreadOverTheNodes)
{
	zonelist_build_all(nullptr);
	// Entries: node * 10 + zone index.
	EXPECT_EQ(node_order(0), (std::vector<int>{1, 0, 11, 21}));
	EXPECT_EQ(node_order(1), (std::vector<int>{11, 21, 1, 0}));
	EXPECT_EQ(node_order(2), (std::vector<int>{21, 1, 0, 11}));
	EXPECT_EQ(node_order(2, ZONELIST_NOFALLBACK), (std::vector<int>{21}));
}

TEST_F(ThreeNodes, NearerNodesComeFirstAndEmptyNodesAddNothing)
{
	g_distance[0][2] = g_distance[2][0] = 15;
	nodes[1].node_zones[ZONE_NORMAL].managed_pages = 0;
	zonelist_build_all(nullptr);
	EXPECT_EQ(node_order(0), (std::vector<int>{1, 0, 21}));
	EXPECT_TRUE(node_order(1, ZONELIST_NOFALLBACK).empty());
	EXPECT_EQ(node_order(1), (std::vector<int>{21, 1, 0}));
}

TEST(ZonelistOrder, OnlyTheNodeOrderIsAccepted)
{
	host_log().clear();
	const char zone_word[] = "zone";
	EXPECT_EQ(numa_zonelist_order_write(zone_word, 4), -EINVAL);
	EXPECT_NE(host_log().find("Ignoring unsupported numa_zonelist_order value:  zone"),
	          std::string::npos);
	const char def[] = "default";
	EXPECT_EQ(numa_zonelist_order_write(def, 7), 0);
	// Only the bytes written are read: a short word just before an
	// unreadable address is still accepted.
	static char buf[64];
	memcpy(buf + 32, "Node", 4);
	host_uaccess_fault_from(buf + 36);
	EXPECT_EQ(numa_zonelist_order_write(buf + 32, 4), 0);
	EXPECT_EQ(numa_zonelist_order_write(buf + 32, 5), -EFAULT);
	host_uaccess_fault_from(nullptr);
	EXPECT_STREQ(numa_zonelist_order, "Node");
}

} // namespace
