// Contiguous range allocation on a synthetic memory map, with page-block
// isolation, compaction's range isolation, migration and the drains played
// by stand-ins: the steps and their order, the outer block that holds the
// first frame, the retry limit of busy pages, the error paths, the release
// of a range, and the unmovable-page test of a page block.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_shims.h"
#include <zorva/mm.h>
#include <zorva/errno.h>
#include "../../mm/internal.h"

namespace {

constexpr unsigned long kFrames = 1UL << 15;
std::vector<struct page> g_memmap(kFrames);

std::vector<std::string> g_calls;
std::vector<unsigned long> g_freed;
std::map<unsigned long, int> g_block_types; // page block -> migrate type
std::set<unsigned long> g_huge;
int g_isolate_result;
int g_test_isolated_result;
unsigned long g_free_range_end; // 0: fail
int g_migrate_results_left;     // pinned pages stay on the list this often
int g_migrate_result;
bool g_migrate_range_fails;
struct page g_pinned;

std::string fmt(const char *f, unsigned long a, unsigned long b)
{
	char buf[96];
	snprintf(buf, sizeof(buf), f, a, b);
	return buf;
}

// The memory map is the test's array.
const bool g_map_installed = (host_vmemmap = g_memmap.data(), true);

} // namespace

extern "C" {
bool pfn_valid(unsigned long pfn) { return pfn < kFrames; }
struct pglist_data *node_data[MAX_NUMNODES];
nodemask_t node_states[NR_NODE_STATES];
gfp_t gfp_scope_adjust(gfp_t gfp) { return gfp; }

int get_pfnblock_migratetype(const struct page *, unsigned long pfn)
{
	auto it = g_block_types.find(pfn >> pageblock_order);
	return it == g_block_types.end() ? MIGRATE_UNMOVABLE : it->second;
}

bool PageHuge(struct page *page) { return g_huge.count(page_to_pfn(page)); }

int page_range_isolate(unsigned long start, unsigned long end, int migratetype, bool skip)
{
	g_calls.push_back(fmt("isolate %lx-%lx", start, end) + " type " + std::to_string(migratetype) +
	                  (skip ? " skip" : ""));
	return g_isolate_result;
}

int page_range_unisolate(unsigned long start, unsigned long end, int migratetype)
{
	g_calls.push_back(fmt("unisolate %lx-%lx", start, end) + " type " + std::to_string(migratetype));
	return 0;
}

int page_range_test_isolated(unsigned long start, unsigned long end, bool skip)
{
	g_calls.push_back(fmt("test %lx-%lx", start, end));
	return g_test_isolated_result;
}

struct page *isolate_target_alloc(struct page *, unsigned long, int **) { return nullptr; }

int migrate_prep_all(void)
{
	g_calls.push_back("prep");
	return 0;
}

// Isolates the range at once; with pinned pages one page goes on the list.
unsigned long compaction_isolate_migrate_range(struct compact_job *job, unsigned long start, unsigned long end)
{
	g_calls.push_back(fmt("isolate-migrate %lx-%lx", start, end));
	EXPECT_EQ(job->mode, MIGRATE_SYNC);
	EXPECT_TRUE(job->ignore_skip);
	EXPECT_EQ(job->order, -1);
	if (g_migrate_range_fails)
		return 0;
	if (g_migrate_results_left) {
		list_add(&g_pinned.lru, &job->migrate_list);
		job->migrate_count = 1;
	}
	return end;
}

unsigned long reclaim_clean_page_list(struct zone *, struct list_head *) { return 0; }

int migrate_page_list(struct list_head *list, migrate_target_alloc_t alloc, migrate_target_free_t release,
                      unsigned long, enum migrate_mode mode, int reason)
{
	g_calls.push_back("migrate");
	EXPECT_EQ(alloc, isolate_target_alloc);
	EXPECT_EQ(mode, MIGRATE_SYNC);
	EXPECT_EQ(reason, MR_CMA);
	if (g_migrate_result < 0)
		return g_migrate_result;
	if (g_migrate_results_left) {
		g_migrate_results_left--;
		return 1; // still pinned
	}
	if (!list_empty(list))
		list_del_init(&g_pinned.lru);
	return 0;
}

void migrate_putback_list(struct list_head *list)
{
	g_calls.push_back("putback");
	INIT_LIST_HEAD(list);
}

void lru_drain_all_cpus(void) { g_calls.push_back("lru-drain"); }
void pcp_drain_all_cpus(struct zone *zone) { g_calls.push_back("pcp-drain"); }

unsigned long compaction_isolate_free_range(struct compact_job *, unsigned long start, unsigned long end)
{
	g_calls.push_back(fmt("isolate-free %lx-%lx", start, end));
	return g_free_range_end;
}

void __free_pages(struct page *page, unsigned int order)
{
	EXPECT_EQ(order, 0u);
	g_freed.push_back(page_to_pfn(page));
	atomic_dec(&page->_refcount);
}
}

namespace {

class ContigTest : public ::testing::Test {
protected:
	pg_data_t node;

	void SetUp() override
	{
		memset(g_memmap.data(), 0, kFrames * sizeof(struct page));
		memset(&node, 0, sizeof(node));
		memset(node_states, 0, sizeof(node_states));
		for (int z = 0; z < MAX_NR_ZONES; z++) {
			node.node_zones[z].owner_node = &node;
		}
		node.node_zones[ZONE_NORMAL].start_pfn = 0;
		node.node_zones[ZONE_NORMAL].spanned_pages = kFrames;
		node_data[0] = &node;
		node_set_state(0, N_ONLINE);
		for (unsigned long pfn = 0; pfn < kFrames; pfn++) {
			set_page_links(&g_memmap[pfn], ZONE_NORMAL, 0);
			atomic_set(&g_memmap[pfn]._mapcount, -1);
		}
		g_calls.clear();
		g_freed.clear();
		g_block_types.clear();
		g_huge.clear();
		g_isolate_result = 0;
		g_test_isolated_result = 0;
		g_free_range_end = 0;
		g_migrate_results_left = 0;
		g_migrate_result = 0;
		host_fatal_signal_set(false);
		g_migrate_range_fails = false;
		INIT_LIST_HEAD(&g_pinned.lru);
		host_log().clear();
	}

	void free_block(unsigned long pfn, unsigned int order)
	{
		atomic_set(&g_memmap[pfn]._mapcount, PAGE_BUDDY_MAPCOUNT_VALUE);
		set_page_private(&g_memmap[pfn], order);
	}
};

// The first frame lies inside a free order-5 block: the block is taken
// whole and the frames before start (and after end) are given back.
TEST_F(ContigTest, FirstFrameInsideAFreeBlockTakesTheWholeBlock)
{
	free_block(96, 5); // 96..127
	g_free_range_end = 128;
	for (unsigned long pfn = 96; pfn < 128; pfn++)
		set_page_count(&g_memmap[pfn], 1); // as the free-range isolation leaves them

	EXPECT_EQ(alloc_contig_range(100, 110, MIGRATE_MOVABLE, GFP_KERNEL), 0);
	std::vector<std::string> expect = {
		"isolate 0-2000 type 1", "prep", "isolate-migrate 64-6e", "migrate", "lru-drain", "pcp-drain",
		"test 60-6e", "isolate-free 60-6e", "unisolate 0-2000 type 1",
	};
	EXPECT_EQ(g_calls, expect);
	std::vector<unsigned long> freed = {96, 97, 98, 99};
	for (unsigned long pfn = 110; pfn < 128; pfn++)
		freed.push_back(pfn);
	EXPECT_EQ(g_freed, freed);
	EXPECT_EQ(host_log(), "") << "every page had one reference";
}

TEST_F(ContigTest, OuterStartStaysWhenTheBlockBelowEndsBeforeStart)
{
	free_block(64, 2); // 64..67 ends before 70
	g_free_range_end = 80;
	EXPECT_EQ(alloc_contig_range(70, 80, MIGRATE_MOVABLE, GFP_KERNEL), 0);
	EXPECT_EQ(g_calls[6], "test 46-50");
	EXPECT_TRUE(g_freed.empty());

	// The isolated range is widened to 8192 frames on both sides.
	g_calls.clear();
	g_test_isolated_result = -EBUSY;
	EXPECT_EQ(alloc_contig_range(0x1ff0, 0x2010, MIGRATE_MOVABLE, GFP_KERNEL), -EBUSY);
	EXPECT_EQ(g_calls.front(), "isolate 0-4000 type 1");
}

// A pinned page: five migration attempts without progress, then -EBUSY
// from the isolation test; the blocks go back to the caller's type.
TEST_F(ContigTest, PinnedPageFailsAfterFiveAttempts)
{
	g_migrate_results_left = 100;
	g_test_isolated_result = -EBUSY;
	EXPECT_EQ(alloc_contig_range(0x100, 0x200, MIGRATE_MOVABLE, GFP_KERNEL), -EBUSY);
	std::vector<std::string> expect = {
		"isolate 0-2000 type 1", "prep", "isolate-migrate 100-200", "migrate", "migrate", "migrate",
		"migrate", "migrate", "putback", "lru-drain", "pcp-drain", "test 100-200",
		"unisolate 0-2000 type 1",
	};
	EXPECT_EQ(g_calls, expect);
	EXPECT_EQ(host_log(), KERN_INFO "alloc_contig_range: [100, 200) PFNs busy");
}

// Pages that stayed busy through the attempts but became free before the
// isolation test: the range is allocated and the call succeeds.
TEST_F(ContigTest, BusyPagesThatBecameFreeStillSucceed)
{
	g_migrate_results_left = 100;
	g_free_range_end = 0x200;
	EXPECT_EQ(alloc_contig_range(0x100, 0x200, MIGRATE_MOVABLE, GFP_KERNEL), 0);
	EXPECT_EQ(g_calls.back(), "unisolate 0-2000 type 1");
	EXPECT_EQ(g_calls[g_calls.size() - 2], "isolate-free 100-200");
}

TEST_F(ContigTest, ErrorPaths)
{
	struct Case {
		const char *what;
		void (*setup)();
		int result;
		std::vector<std::string> calls;
	} cases[] = {
		{"isolation refused", [] { g_isolate_result = -EBUSY; }, -EBUSY, {"isolate 0-2000 type 1"}},
		{"fatal signal", [] { host_fatal_signal_set(true); }, -EINTR,
		 {"isolate 0-2000 type 1", "prep", "putback", "unisolate 0-2000 type 1"}},
		{"range isolation interrupted", [] { g_migrate_range_fails = true; }, -EINTR,
		 {"isolate 0-2000 type 1", "prep", "isolate-migrate 100-200", "putback",
		  "unisolate 0-2000 type 1"}},
		{"migration error", [] { g_migrate_result = -ENOMEM; }, -ENOMEM,
		 {"isolate 0-2000 type 1", "prep", "isolate-migrate 100-200", "migrate", "putback",
		  "unisolate 0-2000 type 1"}},
		{"free blocks not taken", [] { g_free_range_end = 0; }, -EBUSY,
		 {"isolate 0-2000 type 1", "prep", "isolate-migrate 100-200", "migrate", "lru-drain",
		  "pcp-drain", "test 100-200", "isolate-free 100-200", "unisolate 0-2000 type 1"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		c.setup();
		EXPECT_EQ(alloc_contig_range(0x100, 0x200, MIGRATE_MOVABLE, GFP_KERNEL), c.result);
		EXPECT_EQ(g_calls, c.calls);
	}
}

TEST_F(ContigTest, FreeingARangeWarnsAboutPagesStillInUse)
{
	for (unsigned long pfn = 40; pfn < 44; pfn++)
		set_page_count(&g_memmap[pfn], 1);
	set_page_count(&g_memmap[42], 2);
	free_pfn_range(40, 4);
	EXPECT_EQ(g_freed, (std::vector<unsigned long>{40, 41, 42, 43}));
	EXPECT_EQ(page_ref_count(&g_memmap[42]), 1) << "its reference was dropped anyway";
	EXPECT_NE(host_log().find("1 pages are still in use!"), std::string::npos) << host_log();

	host_log().clear();
	set_page_count(&g_memmap[50], 1);
	free_pfn_range(50, 1);
	EXPECT_EQ(host_log(), "");
}

TEST_F(ContigTest, UnmovablePagesOfAPageBlock)
{
	struct zone *normal = &node.node_zones[ZONE_NORMAL];
	struct page *block = &g_memmap[8192];
	// Free block at the start; LRU pages; a slab page at 8200.
	free_block(8192, 3);
	for (unsigned long pfn = 8200; pfn < 8210; pfn++) {
		set_page_count(&g_memmap[pfn], 1);
		SetPageFlag(&g_memmap[pfn], PG_lru);
	}
	ClearPageFlag(&g_memmap[8200], PG_lru);
	SetPageFlag(&g_memmap[8200], PG_slab);
	EXPECT_TRUE(pageblock_has_unmovable(normal, block, 0, false)) << "one slab page, count 0";
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 1, false)) << "one allowed";

	// The Movable zone and Movable blocks never hold unmovable pages.
	EXPECT_FALSE(pageblock_has_unmovable(&node.node_zones[ZONE_MOVABLE], block, 0, false));
	g_block_types[1] = MIGRATE_MOVABLE;
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 0, false));
	g_block_types[1] = MIGRATE_RECLAIMABLE;

	// Skipped: poisoned pages (when asked), movable non-LRU pages, tail
	// pages whose head is on an LRU list, huge-TLB pages with their tails.
	SetPageFlag(&g_memmap[8200], PG_hwpoison);
	EXPECT_TRUE(pageblock_has_unmovable(normal, block, 0, false));
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 0, true));
	ClearPageFlag(&g_memmap[8200], PG_hwpoison);
	g_memmap[8200].mapping = (struct address_space *)0x1002;
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 0, false));
	g_memmap[8200].mapping = nullptr;
	g_memmap[8200].compound_head = (unsigned long)&g_memmap[8201] | 1;
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 0, false));
	g_memmap[8200].compound_head = 0;

	struct page *head = &g_memmap[8192 + 4096];
	set_page_count(head, 1);
	__SetPageFlag(head, PG_head);
	head[1].compound_order = 4;
	for (int i = 1; i < 16; i++)
		set_page_count(&head[i], 1); // would count if visited
	g_huge.insert(8192 + 4096);
	ClearPageFlag(&g_memmap[8200], PG_slab);
	SetPageFlag(&g_memmap[8200], PG_lru);
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 0, false));
	g_huge.clear();
	// Seen as ordinary pages, head and tails are 16 pages on no LRU list.
	EXPECT_TRUE(pageblock_has_unmovable(normal, block, 15, false));
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 16, false));

	// A free block's frames are skipped with its head: a stray count
	// inside it is not looked at.
	set_page_count(&g_memmap[8195], 1);
	EXPECT_FALSE(pageblock_has_unmovable(normal, block, 16, false));
}

TEST_F(ContigTest, RemovableNeedsAnOnlineNodeAZoneSpanningThePageAndNoUnmovablePages)
{
	struct page *page = &g_memmap[8192];
	EXPECT_TRUE(pageblock_removable(page));
	set_page_count(&g_memmap[8300], 1);
	SetPageFlag(&g_memmap[8300], PG_hwpoison);
	EXPECT_TRUE(pageblock_removable(page)) << "poisoned pages are skipped";
	ClearPageFlag(&g_memmap[8300], PG_hwpoison);
	EXPECT_FALSE(pageblock_removable(page));
	set_page_count(&g_memmap[8300], 0);

	node.node_zones[ZONE_NORMAL].spanned_pages = 8192;
	EXPECT_FALSE(pageblock_removable(page)) << "outside the zone's span";
	node.node_zones[ZONE_NORMAL].spanned_pages = kFrames;
	node_clear_state(0, N_ONLINE);
	EXPECT_FALSE(pageblock_removable(page));
}

} // namespace
