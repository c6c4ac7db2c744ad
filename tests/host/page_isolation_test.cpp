// Page-block isolation and contiguous range allocation on the real buddy
// allocator of a synthetic node (two sections, four page blocks, one Normal
// zone on the shared boot per-CPU sets, CPU 0 online). Compaction's range
// isolation and migration are stand-ins: the range holds no pages to move,
// and the free-range isolation takes the free blocks of the range strictly,
// as single pages.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/cpumask.h>
#include "support/host_services.h"
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/errno.h>
#include <zorva/start.h>
#include <zorva/workqueue.h>
#include "../../mm/page_alloc_internal.h"
#include "synthetic_node.h"

namespace {

constexpr unsigned long kBase = 4UL << PFN_SECTION_SHIFT;
constexpr unsigned long kFrames = 2 * PAGES_PER_SECTION;
constexpr unsigned long kBlock = pageblock_nr_pages;

struct TraceRecord {
	unsigned long start, end, fin;
};
std::vector<TraceRecord> g_traces;

} // namespace

extern "C" {
bool pfn_valid(unsigned long pfn) { return pfn >= kBase && pfn < kBase + kFrames; }
int __node_distance(int from, int to) { return from == to ? 10 : 20; }

void trace_test_pages_isolated(unsigned long start, unsigned long end, unsigned long fin)
{
	g_traces.push_back({start, end, fin});
}

bool PageHuge(struct page *) { return false; }
struct hstate *hstate_of_page(unsigned long) { return nullptr; }
struct page *hugetlb_alloc_page_nodemask(struct hstate *, int, nodemask_t *) { return nullptr; }

// Nothing in the range needs moving.
int migrate_prep_all(void) { return 0; }
unsigned long compaction_isolate_migrate_range(struct compact_job *, unsigned long, unsigned long end)
{
	return end;
}
int migrate_page_list(struct list_head *, migrate_target_alloc_t, migrate_target_free_t, unsigned long,
                      enum migrate_mode, int)
{
	return 0;
}
void migrate_putback_list(struct list_head *) {}

// Takes the free blocks of [start, end) off the lists as single pages; 0
// (with everything given back) when a frame is not free.
unsigned long compaction_isolate_free_range(struct compact_job *job, unsigned long start, unsigned long end)
{
	unsigned long pfn = start;
	unsigned long flags;
	spin_lock_irqsave(&job->zone->lock, flags);
	while (pfn < end) {
		struct page *page = pfn_to_page(pfn);
		if (!PageBuddy(page))
			break;
		unsigned int order = buddy_order(page);
		free_block_isolate(page, order);
		set_page_count(page, 1);
		split_page(page, order);
		pfn += 1UL << order;
	}
	spin_unlock_irqrestore(&job->zone->lock, flags);
	if (pfn < end) {
		free_pfn_range(start, pfn - start);
		return 0;
	}
	return pfn;
}
}

namespace {

struct IsolationFixture : ::testing::Test {
	SyntheticSections memory{kBase, kFrames};
	pglist_data *node = new pglist_data();
	cpumask saved_online, saved_possible;

	struct zone *zone() { return &node->node_zones[ZONE_NORMAL]; }
	static page *pfn(unsigned long offset) { return pfn_to_page(kBase + offset); }
	long free_pages() { return atomic_long_read(&zone()->vm_stat[NR_FREE_PAGES]); }
	int type_of(unsigned long offset) { return get_pageblock_migratetype(pfn(offset)); }

	void SetUp() override
	{
		memory.install();
		for (int z = 0; z < MAX_NR_ZONES; z++) {
			struct zone *zn = &node->node_zones[z];
			zn->owner_node = node;
			zn->pageset = &boot_pcp_set;
			zn->name = zone_names[z];
			synthetic_zone_lists_init(zn);
		}
		zone()->start_pfn = kBase;
		zone()->spanned_pages = zone()->present_pages = zone()->managed_pages = kFrames;
		for (page &p : memory.pages)
			set_page_links(&p, ZONE_NORMAL, 0);
		node_data[0] = node;
		for (unsigned long b = 0; b < kFrames; b += kBlock)
			set_pfnblock_migratetype(pfn(b), kBase + b, MIGRATE_MOVABLE);
		// The boot sets are one static record: only CPU 0's copy exists.
		saved_online = __cpu_online_mask;
		saved_possible = __cpu_possible_mask;
		cpumask_clear(&__cpu_online_mask);
		cpumask_set_cpu(0, &__cpu_online_mask);
		cpumask_clear(&__cpu_possible_mask);
		cpumask_set_cpu(0, &__cpu_possible_mask);
		boot_pcp_sets_init();
		mm_percpu_wq = system_wq;
		g_traces.clear();
		host_log().clear();
	}

	void TearDown() override
	{
		__cpu_online_mask = saved_online;
		__cpu_possible_mask = saved_possible;
		node_data[0] = nullptr;
		memory.remove();
		delete node;
	}

	void hand_over(unsigned long from, unsigned long to) { memory.hand_over(from, to); }

	// Free pages on the lists of one migrate type.
	unsigned long listed(int type)
	{
		unsigned long n = 0;
		for (unsigned int order = 0; order < MAX_ORDER; order++) {
			struct page *p;
			list_for_each_entry(p, &zone()->free_area[order].free_list[type], lru)
				n += 1UL << order;
		}
		return n;
	}
};

// Blocks 0 and 1 free except one page in use in block 1: isolating them
// moves their free pages to the Isolate lists and out of the free count;
// the range passes the test only once that page is freed too; restoring
// gives everything back, the whole free block 1 merging its way back onto
// the Movable list.
TEST_F(IsolationFixture, IsolateTestAndRestoreARange)
{
	const unsigned long used = kBlock + 77;
	hand_over(0, used);
	hand_over(used + 1, kFrames);
	const long free_before = free_pages();
	ASSERT_EQ(free_before, (long)kFrames - 1);

	ASSERT_EQ(page_range_isolate(kBase, kBase + 2 * kBlock, MIGRATE_MOVABLE, false), 0);
	EXPECT_EQ(zone()->isolated_blocks, 2u);
	EXPECT_EQ(type_of(0), MIGRATE_ISOLATE);
	EXPECT_EQ(type_of(kBlock), MIGRATE_ISOLATE);
	EXPECT_EQ(type_of(2 * kBlock), MIGRATE_MOVABLE);
	EXPECT_EQ(listed(MIGRATE_ISOLATE), 2 * kBlock - 1);
	EXPECT_EQ(free_pages(), free_before - (long)(2 * kBlock - 1));

	// The page in use stops the walk: -EBUSY, "fail" at its frame.
	EXPECT_EQ(page_range_test_isolated(kBase, kBase + 2 * kBlock, false), -EBUSY);
	ASSERT_EQ(g_traces.size(), 1u);
	EXPECT_EQ(g_traces[0].fin, kBase + used);

	// Freed while isolated: it stays on the Isolate lists, out of the count.
	__free_pages(pfn(used), 0);
	EXPECT_EQ(listed(MIGRATE_ISOLATE), 2 * kBlock);
	EXPECT_EQ(free_pages(), free_before - (long)(2 * kBlock - 1));
	EXPECT_EQ(page_range_test_isolated(kBase, kBase + 2 * kBlock, false), 0);
	EXPECT_EQ(g_traces.back().fin, kBase + 2 * kBlock);

	// A range with a block that is not isolated fails at once.
	EXPECT_EQ(page_range_test_isolated(kBase, kBase + 3 * kBlock, false), -EBUSY);

	EXPECT_EQ(page_range_unisolate(kBase, kBase + 2 * kBlock, MIGRATE_MOVABLE), 0);
	EXPECT_EQ(zone()->isolated_blocks, 0u);
	EXPECT_EQ(type_of(0), MIGRATE_MOVABLE);
	EXPECT_EQ(type_of(kBlock), MIGRATE_MOVABLE);
	EXPECT_EQ(listed(MIGRATE_ISOLATE), 0u);
	EXPECT_EQ(free_pages(), (long)kFrames);
	// Block 1 is one free order-13 block again, on the Movable list.
	EXPECT_TRUE(PageBuddy(pfn(kBlock)));
	EXPECT_EQ(buddy_order(pfn(kBlock)), 13u);
	EXPECT_EQ(listed(MIGRATE_MOVABLE), kFrames);

	// Restoring a range that is not isolated changes nothing.
	EXPECT_EQ(page_range_unisolate(kBase, kBase + kFrames, MIGRATE_UNMOVABLE), 0);
	EXPECT_EQ(type_of(0), MIGRATE_MOVABLE);
}

// The third block holds an unmovable page: the first two are restored and
// the call fails. A block isolated already is not taken over.
TEST_F(IsolationFixture, UnmovablePageInTheThirdBlockUndoesTheFirstTwo)
{
	const unsigned long slab = 2 * kBlock + 5;
	hand_over(0, slab);
	hand_over(slab + 1, kFrames);
	SetPageFlag(pfn(slab), PG_slab);
	set_pfnblock_migratetype(pfn(slab), kBase + slab, MIGRATE_UNMOVABLE);
	const long free_before = free_pages();

	EXPECT_EQ(page_range_isolate(kBase, kBase + kFrames, MIGRATE_MOVABLE, false), -EBUSY);
	EXPECT_EQ(zone()->isolated_blocks, 0u);
	for (unsigned long b = 0; b < 2 * kBlock; b += kBlock)
		EXPECT_EQ(type_of(b), MIGRATE_MOVABLE) << b;
	EXPECT_EQ(type_of(2 * kBlock), MIGRATE_UNMOVABLE);
	EXPECT_EQ(type_of(3 * kBlock), MIGRATE_MOVABLE);
	EXPECT_EQ(listed(MIGRATE_ISOLATE), 0u);
	EXPECT_EQ(free_pages(), free_before);

	ASSERT_EQ(page_range_isolate(kBase, kBase + kBlock, MIGRATE_MOVABLE, false), 0);
	EXPECT_EQ(page_range_isolate(kBase, kBase + kBlock, MIGRATE_MOVABLE, false), -EBUSY);
	EXPECT_EQ(zone()->isolated_blocks, 1u);
	EXPECT_EQ(type_of(0), MIGRATE_ISOLATE) << "the first isolation stands";
	page_range_unisolate(kBase, kBase + kBlock, MIGRATE_MOVABLE);
}

// The range starts inside a free order-5 block: the block is taken whole,
// the frames outside the range go back, and at the end only the range is
// allocated, each page on its own.
TEST_F(IsolationFixture, ContiguousRangeFromTheMiddleOfAFreeBlock)
{
	const unsigned long b = kBlock; // work in block 1
	hand_over(b + 96, b + 128);      // one free order-5 block
	hand_over(2 * kBlock, kFrames);
	ASSERT_TRUE(PageBuddy(pfn(b + 96)));
	ASSERT_EQ(buddy_order(pfn(b + 96)), 5u);
	const long free_before = free_pages();

	ASSERT_EQ(alloc_contig_range(kBase + b + 100, kBase + b + 110, MIGRATE_MOVABLE, GFP_KERNEL), 0);
	for (unsigned long i = 96; i < 128; i++) {
		bool in_range = i >= 100 && i < 110;
		EXPECT_EQ(page_ref_count(pfn(b + i)), in_range ? 1 : 0) << i;
	}
	EXPECT_EQ(free_pages(), free_before - 10);
	EXPECT_EQ(zone()->isolated_blocks, 0u);
	EXPECT_EQ(type_of(b), MIGRATE_MOVABLE);
	EXPECT_EQ(listed(MIGRATE_ISOLATE), 0u);

	free_pfn_range(kBase + b + 100, 10);
	EXPECT_EQ(free_pages(), free_before);
	EXPECT_EQ(host_log().find("still in use"), std::string::npos);
	EXPECT_TRUE(PageBuddy(pfn(b + 96)));
	EXPECT_EQ(buddy_order(pfn(b + 96)), 5u) << "merged back whole";
}

// A page in use in the range (nothing migrates it here): the range is not
// free, the call fails with -EBUSY and the block is Movable again.
TEST_F(IsolationFixture, ContiguousRangeWithABusyPageFails)
{
	const unsigned long b = kBlock;
	hand_over(b, b + 50);
	hand_over(b + 51, kFrames);
	const long free_before = free_pages();
	EXPECT_EQ(alloc_contig_range(kBase + b + 40, kBase + b + 60, MIGRATE_MOVABLE, GFP_KERNEL), -EBUSY);
	EXPECT_NE(host_log().find("alloc_contig_range: ["), std::string::npos);
	EXPECT_EQ(type_of(b), MIGRATE_MOVABLE);
	EXPECT_EQ(zone()->isolated_blocks, 0u);
	EXPECT_EQ(free_pages(), free_before);
	EXPECT_EQ(page_ref_count(pfn(b + 50)), 1);
}

} // namespace
