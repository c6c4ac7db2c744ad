// The page allocator's smaller services on a synthetic memory map with a
// stand-in allocator: exact-size allocations, page fragments, splitting,
// the free-block test, the hibernation free marks, the memory queries and
// report, and the bad-page report's bursts.
//
// The linear map is the identity here (memstart_addr = PAGE_OFFSET), so a
// page's address is its frame number times 64 KiB; nothing is written
// through those addresses.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_topology.h"
#include <zorva/mm.h>
#include <zorva/page_frag.h>
#include <zorva/sysinfo.h>
#include <zorva/jiffies.h>
#include <zorva/taint.h>
#include "../../mm/internal.h"

namespace {

constexpr unsigned long kFrames = 1UL << 18; // four sections
constexpr unsigned long kFirstAllocPfn = 256;

std::vector<struct page> g_memmap(kFrames);

struct Alloc {
	gfp_t gfp;
	unsigned int order;
	int nid;
};
std::vector<Alloc> g_allocs;
std::vector<unsigned long> g_freed_pfns;    // __free_pages reaching zero, per page
std::vector<std::pair<unsigned long, unsigned int>> g_blocks_freed; // pages_free_block
std::vector<unsigned long> g_pcp_freed;
unsigned long g_next_pfn;
bool g_alloc_fail;
bool g_reserve_pages;

std::set<unsigned long> g_free_marks, g_unset_marks, g_forbidden;
int g_watchdog_touches;

struct BadPageDump {
	unsigned long pfn;
	std::string reason;
};
std::vector<BadPageDump> g_dumps;
int g_taints;
unsigned long g_blockdev_pages;

unsigned long pfn_of(const void *addr) { return (unsigned long)addr >> PAGE_SHIFT; }
void *addr_of(unsigned long pfn) { return (void *)(pfn << PAGE_SHIFT); }

// Strips the level and continuation markers the log keeps.
std::string plain(const std::string &log)
{
	std::string out;
	for (size_t i = 0; i < log.size(); i++) {
		if (log[i] == '\001') {
			i++;
			continue;
		}
		out += log[i];
	}
	return out;
}

// The memory map is the test's array.
const bool g_map_installed = (host_vmemmap = g_memmap.data(), true);

} // namespace

extern "C" {

struct pglist_data *node_data[MAX_NUMNODES];
nodemask_t node_states[NR_NODE_STATES];
unsigned long totalram_pages;
unsigned long total_reserved_pages;

struct page *virt_to_page(const void *addr) { return pfn_to_page(pfn_of(addr)); }

// The zone-list walk's step, as the shared memory code has it.
struct zoneref *zonelist_next_eligible(struct zoneref *z, enum zone_type highest, nodemask_t *nodes)
{
	while (z->zone && (z->zone_idx > (int)highest || (nodes && !((nodes->bits[0] >> z->zone->node) & 1))))
		z++;
	return z;
}

struct page *__alloc_pages_nodemask(gfp_t gfp, unsigned int order, int nid, nodemask_t *)
{
	g_allocs.push_back({gfp, order, nid});
	if (g_alloc_fail)
		return nullptr;
	unsigned long pfn = ALIGN(g_next_pfn, 1UL << order);
	g_next_pfn = pfn + (1UL << order);
	struct page *page = pfn_to_page(pfn);
	for (unsigned long i = 0; i < (1UL << order); i++) {
		memset(&page[i], 0, sizeof(page[i]));
		set_page_links(&page[i], ZONE_NORMAL, 0);
		atomic_set(&page[i]._mapcount, -1);
	}
	set_page_count(page, 1);
	page->index = g_reserve_pages ? ~0UL : 0;
	return page;
}

unsigned long __get_free_pages(gfp_t gfp, unsigned int order)
{
	struct page *page = __alloc_pages_nodemask(gfp, order, 0, nullptr);
	return page ? (unsigned long)page_address(page) : 0;
}

void __free_pages(struct page *page, unsigned int order)
{
	if (put_page_testzero(page))
		for (unsigned long i = 0; i < (1UL << order); i++)
			g_freed_pfns.push_back(page_to_pfn(page) + i);
}

void free_pages(unsigned long addr, unsigned int order)
{
	if (addr)
		__free_pages(virt_to_page((void *)addr), order);
}

void pages_free_block(struct page *page, unsigned int order)
{
	g_blocks_freed.push_back({page_to_pfn(page), order});
}

void pcp_free_page(struct page *page, bool cold) { g_pcp_freed.push_back(page_to_pfn(page)); }
unsigned long nr_blockdev_pages(void) { return g_blockdev_pages; }
void hugetlb_show_node_counts(void) { printk("<hugetlb>\n"); }
void swap_cache_show_info(void) { printk("<swap cache>\n"); }
nodemask_t *g_task_mask;
nodemask_t *cpuset_current_mems_allowed(void) { return g_task_mask; }
bool pfn_valid(unsigned long pfn) { return pfn < kFrames; }

// The buddy allocator's fragment release: the head page's reference.
void page_frag_free(void *addr)
{
	struct page *page = compound_head(virt_to_page(addr));
	if (put_page_testzero(page))
		pages_free_block(page, compound_order(page));
}

bool swsusp_page_is_forbidden(struct page *page) { return g_forbidden.count(page_to_pfn(page)); }
void swsusp_set_page_free(struct page *page) { g_free_marks.insert(page_to_pfn(page)); }
void swsusp_unset_page_free(struct page *page) { g_unset_marks.insert(page_to_pfn(page)); }
void touch_softlockup_watchdog(void) { g_watchdog_touches++; }

void dump_page(struct page *page, const char *reason) { g_dumps.push_back({page_to_pfn(page), reason}); }
void add_taint(unsigned flag, int lockdep_ok)
{
	if (flag == TAINT_BAD_PAGE && lockdep_ok == LOCKDEP_NOW_UNRELIABLE)
		g_taints++;
}
}

namespace {

constexpr const char *kZoneNames[MAX_NR_ZONES] = {"DMA", "Normal", "Movable"};

class PageExtrasTest : public ::testing::Test {
protected:
	pg_data_t nodes[2];

	void SetUp() override
	{
		memset(g_memmap.data(), 0, kFrames * sizeof(struct page));
		g_task_mask = nullptr;
		for (unsigned long pfn = 0; pfn < kFrames; pfn++) {
			set_page_links(&g_memmap[pfn], ZONE_NORMAL, 0);
			atomic_set(&g_memmap[pfn]._mapcount, -1);
		}
		g_allocs.clear();
		g_freed_pfns.clear();
		g_blocks_freed.clear();
		g_pcp_freed.clear();
		g_next_pfn = kFirstAllocPfn;
		g_alloc_fail = false;
		g_reserve_pages = false;
		g_free_marks.clear();
		g_unset_marks.clear();
		g_forbidden.clear();
		g_watchdog_touches = 0;
		g_dumps.clear();
		g_taints = 0;
		host_log().clear();
		memset(vm_zone_stat, 0, sizeof(vm_zone_stat));
		memset(vm_node_stat, 0, sizeof(vm_node_stat));
		memset(node_states, 0, sizeof(node_states));
		for (int nid = 0; nid < 2; nid++) {
			pg_data_t *pgdat = &nodes[nid];
			memset(pgdat, 0, sizeof(*pgdat));
			pgdat->node_id = nid;
			pgdat->nr_zones = MAX_NR_ZONES;
			for (int z = 0; z < MAX_NR_ZONES; z++) {
				struct zone *zone = &pgdat->node_zones[z];
				zone->node = nid;
				zone->owner_node = pgdat;
				zone->name = kZoneNames[z];
				zone->pageset = alloc_percpu(struct zone_pcp_set);
				spin_lock_init(&zone->lock);
				for (struct free_area &area : zone->free_area)
					for (struct list_head &list : area.free_list)
						INIT_LIST_HEAD(&list);
			}
			node_data[nid] = pgdat;
			node_set_state(nid, N_ONLINE);
		}
		// Node 0's Normal zone spans the whole memory map; node 1's sits
		// beyond it (no frames).
		normal(0)->start_pfn = 0;
		normal(0)->spanned_pages = normal(0)->present_pages = kFrames;
		normal(0)->managed_pages = kFrames - 1000;
		normal(1)->start_pfn = kFrames;
		normal(1)->present_pages = normal(1)->managed_pages = 4096;
	}

	void TearDown() override
	{
		for (pg_data_t &pgdat : nodes)
			for (struct zone &zone : pgdat.node_zones)
				free_percpu(zone.pageset);
	}

	struct zone *normal(int nid) { return &nodes[nid].node_zones[ZONE_NORMAL]; }

	// Puts a free block of 2^order frames at pfn on a zone's list.
	void add_free_block(struct zone *zone, unsigned long pfn, unsigned int order, int type)
	{
		struct page *page = pfn_to_page(pfn);
		atomic_set(&page->_mapcount, PAGE_BUDDY_MAPCOUNT_VALUE);
		set_page_private(page, order);
		list_add_tail(&page->lru, &zone->free_area[order].free_list[type]);
		zone->free_area[order].nr_free++;
	}
};

TEST_F(PageExtrasTest, ExactAllocationsKeepThePagesTheSizeNeeds)
{
	struct Case {
		size_t size;
		unsigned int order;
		std::vector<unsigned long> freed; // page indexes within the block
	} cases[] = {
		{1, 0, {}},
		{65536, 0, {}},
		{65537, 1, {}},
		{131072, 1, {}},
		{131073, 2, {3}},
		{5 * 65536, 3, {5, 6, 7}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.size);
		g_allocs.clear();
		g_freed_pfns.clear();
		void *addr = alloc_pages_exact(c.size, GFP_KERNEL);
		ASSERT_NE(addr, nullptr);
		ASSERT_EQ(g_allocs.size(), 1u);
		EXPECT_EQ(g_allocs[0].order, c.order);
		EXPECT_EQ(g_allocs[0].gfp, GFP_KERNEL);
		unsigned long first = pfn_of(addr);
		std::vector<unsigned long> freed;
		for (unsigned long pfn : g_freed_pfns)
			freed.push_back(pfn - first);
		EXPECT_EQ(freed, c.freed);
		// Every page of the block is on its own: the kept ones hold one
		// reference each, the trimmed ones none.
		for (unsigned long i = 0; i < (1UL << c.order); i++) {
			bool trimmed = std::find(c.freed.begin(), c.freed.end(), i) != c.freed.end();
			EXPECT_EQ(page_ref_count(pfn_to_page(first + i)), trimmed ? 0 : 1) << i;
		}
		// Freeing gives back exactly the kept pages.
		g_freed_pfns.clear();
		free_pages_exact(addr, c.size);
		EXPECT_EQ(g_freed_pfns.size(), (1UL << c.order) - c.freed.size());
	}
}

TEST_F(PageExtrasTest, ExactAllocationFailuresAndNodes)
{
	g_alloc_fail = true;
	EXPECT_EQ(alloc_pages_exact(200000, GFP_KERNEL), nullptr);
	EXPECT_EQ(alloc_pages_exact_on_node(1, 200000, GFP_KERNEL), nullptr);
	EXPECT_TRUE(g_freed_pfns.empty()) << "nothing is freed after a failure";

	g_alloc_fail = false;
	g_allocs.clear();
	EXPECT_EQ(alloc_pages_exact(0, GFP_KERNEL), nullptr) << "no bytes, no pages";
	EXPECT_TRUE(g_allocs.empty());

	host_topology_set_node(0, 1); // the test runs as CPU 0
	void *a = alloc_pages_exact_on_node(NUMA_NO_NODE, 65536 * 3, GFP_KERNEL);
	void *b = alloc_pages_exact_on_node(0, 65536 * 3, GFP_KERNEL);
	host_topology_set_node(0, 0);
	ASSERT_TRUE(a && b);
	ASSERT_EQ(g_allocs.size(), 2u);
	EXPECT_EQ(g_allocs[0].nid, 1) << "-1 means this CPU's node";
	EXPECT_EQ(g_allocs[0].order, 2u);
	EXPECT_EQ(g_allocs[1].nid, 0);
	EXPECT_EQ(g_freed_pfns, (std::vector<unsigned long>{pfn_of(a) + 3, pfn_of(b) + 3}));
}

TEST_F(PageExtrasTest, SplitPageGivesEveryTailPageOneReference)
{
	struct page *page = pfn_to_page(1024);
	set_page_count(page, 1);
	split_page(page, 3);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(page_ref_count(page + i), 1) << i;
	EXPECT_EQ(page_ref_count(page + 8), 0);
}

// Two 32 KiB fragments fill one page from the top down; the third takes a
// new page while fragments of the first are held, and reuses the page once
// they all came back.
TEST_F(PageExtrasTest, FragmentsAreCarvedDownwardsAndThePageReused)
{
	struct frag_cache cache = {};
	char *f1 = (char *)page_frag_alloc(&cache, 32768, GFP_ATOMIC);
	char *f2 = (char *)page_frag_alloc(&cache, 32768, GFP_ATOMIC);
	ASSERT_NE(f1, nullptr);
	EXPECT_EQ((unsigned long)f1 % PAGE_SIZE, 32768u);
	EXPECT_EQ(f2, f1 - 32768);
	ASSERT_EQ(g_allocs.size(), 1u);
	EXPECT_EQ(g_allocs[0].order, 0u);
	EXPECT_EQ(g_allocs[0].gfp, GFP_ATOMIC);
	struct page *first = virt_to_page(f1);
	EXPECT_EQ(page_ref_count(first), 65536);
	EXPECT_EQ(cache.bias, 65534u);
	EXPECT_FALSE(cache.from_reserves);

	// Both fragments held: a fresh page; the first is left to them.
	char *f3 = (char *)page_frag_alloc(&cache, 1000, GFP_ATOMIC);
	EXPECT_EQ(g_allocs.size(), 2u);
	EXPECT_NE(virt_to_page(f3), first);
	EXPECT_EQ((unsigned long)f3 % PAGE_SIZE, 65536u - 1000);
	EXPECT_EQ(page_ref_count(first), 2);
	page_frag_free(f1);
	EXPECT_TRUE(g_blocks_freed.empty());
	page_frag_free(f2 + 100);
	ASSERT_EQ(g_blocks_freed.size(), 1u) << "the last fragment frees the page";
	EXPECT_EQ(g_blocks_freed[0], std::make_pair(page_to_pfn(first), 0u));

	// Every fragment of the current page back: the page is reused.
	struct page *second = virt_to_page(f3);
	char *f4 = (char *)page_frag_alloc(&cache, 64000, GFP_ATOMIC);
	EXPECT_EQ(virt_to_page(f4), second);
	EXPECT_EQ((unsigned long)f4 % PAGE_SIZE, 536u);
	page_frag_free(f3);
	page_frag_free(f4);
	char *f5 = (char *)page_frag_alloc(&cache, 1000, GFP_ATOMIC);
	EXPECT_EQ(g_allocs.size(), 2u) << "no new page";
	EXPECT_EQ(virt_to_page(f5), second);
	EXPECT_EQ((unsigned long)f5 % PAGE_SIZE, 65536u - 1000);
	EXPECT_EQ(page_ref_count(second), 65536);
	EXPECT_EQ(cache.bias, 65535u);

	// The owner drops the cache: its references go at once.
	__page_frag_cache_drain(second, cache.bias);
	EXPECT_TRUE(g_pcp_freed.empty()) << "the last fragment still holds it";
	page_frag_free(f5);
	EXPECT_EQ(g_blocks_freed.size(), 2u);
}

TEST_F(PageExtrasTest, FragmentRefillFailureAndReservePages)
{
	struct frag_cache cache = {};
	g_reserve_pages = true;
	ASSERT_NE(page_frag_alloc(&cache, 40000, GFP_ATOMIC), nullptr);
	EXPECT_TRUE(cache.from_reserves);
	g_alloc_fail = true;
	EXPECT_EQ(page_frag_alloc(&cache, 40000, GFP_ATOMIC), nullptr);
	EXPECT_EQ(cache.va, nullptr) << "the cache forgets the page it gave up";
	g_alloc_fail = false;
	g_reserve_pages = false;
	ASSERT_NE(page_frag_alloc(&cache, 100, GFP_ATOMIC), nullptr);
	EXPECT_FALSE(cache.from_reserves);
}

TEST_F(PageExtrasTest, CacheDrainFreesOrderZeroAndCompoundPages)
{
	struct page *single = pfn_to_page(2048);
	set_page_count(single, 10);
	__page_frag_cache_drain(single, 9);
	EXPECT_TRUE(g_pcp_freed.empty());
	__page_frag_cache_drain(single, 1);
	EXPECT_EQ(g_pcp_freed, std::vector<unsigned long>{2048});

	struct page *head = pfn_to_page(4096);
	__SetPageFlag(head, PG_head);
	for (int i = 1; i < 4; i++)
		head[i].compound_head = (unsigned long)head | 1;
	head[1].compound_order = 2;
	set_page_count(head, 3);
	__page_frag_cache_drain(head, 3);
	EXPECT_EQ(g_blocks_freed, (std::vector<std::pair<unsigned long, unsigned int>>{{4096, 2}}));
	// A fragment in a tail page drops the head's reference.
	set_page_count(head, 1);
	page_frag_free(addr_of(4099));
	EXPECT_EQ(g_blocks_freed.size(), 2u);
}

TEST_F(PageExtrasTest, PageInFreeBlockFindsTheBlockHead)
{
	struct zone *zone = normal(0);
	add_free_block(zone, 512, 3, MIGRATE_MOVABLE);
	add_free_block(zone, 530, 0, MIGRATE_UNMOVABLE);
	add_free_block(zone, 544, 1, MIGRATE_MOVABLE);
	struct Case {
		unsigned long pfn;
		bool free;
	} cases[] = {
		{512, true},  {519, true},  {520, false}, {511, false}, {530, true},
		{531, false}, {545, true},  {546, false}, {547, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(page_in_free_block(pfn_to_page(c.pfn)), c.free) << c.pfn;
}

TEST_F(PageExtrasTest, SnapshotMarksFreeFramesOfTheZoneOnly)
{
	struct zone *zone = normal(0);
	zone->start_pfn = 1000;
	zone->spanned_pages = 40;
	set_page_links(pfn_to_page(1005), ZONE_DMA, 0); // another zone's frame
	g_forbidden.insert(1006);
	add_free_block(zone, 1008, 2, MIGRATE_MOVABLE);
	add_free_block(zone, 1020, 0, MIGRATE_RECLAIMABLE);
	add_free_block(zone, 1024, 3, MIGRATE_ISOLATE);

	zone_mark_free_pages_for_snapshot(zone);

	std::set<unsigned long> unset;
	for (unsigned long pfn = 1000; pfn < 1040; pfn++)
		if (pfn != 1005 && pfn != 1006)
			unset.insert(pfn);
	EXPECT_EQ(g_unset_marks, unset);
	EXPECT_EQ(g_free_marks, (std::set<unsigned long>{1008, 1009, 1010, 1011, 1020, 1024, 1025, 1026,
	                                                 1027, 1028, 1029, 1030, 1031}));
	EXPECT_EQ(g_watchdog_touches, 0);

	// An empty zone is left alone.
	g_unset_marks.clear();
	struct zone *empty = &nodes[0].node_zones[ZONE_DMA];
	zone_mark_free_pages_for_snapshot(empty);
	EXPECT_TRUE(g_unset_marks.empty());
}

TEST_F(PageExtrasTest, SnapshotMarkingTouchesTheWatchdogEvery131072Frames)
{
	struct zone *zone = normal(0);
	zone->start_pfn = 0;
	zone->spanned_pages = 131072 + 100;
	add_free_block(zone, 0, 13, MIGRATE_MOVABLE);
	add_free_block(zone, 16384, 13, MIGRATE_MOVABLE);
	zone_mark_free_pages_for_snapshot(zone);
	// 131172 frames of the span, then 16384 free frames: 147556 visits.
	EXPECT_EQ(g_watchdog_touches, 1);
	zone->spanned_pages = 131072 * 2 - 16384;
	g_watchdog_touches = 0;
	zone_mark_free_pages_for_snapshot(zone);
	EXPECT_EQ(g_watchdog_touches, 2) << "the count runs on across both passes";
}

TEST_F(PageExtrasTest, SysinfoFiguresAreInPages)
{
	totalram_pages = 123456;
	g_blockdev_pages = 77;
	atomic_long_set(&vm_node_stat[NR_SHMEM], 300);
	atomic_long_set(&vm_zone_stat[NR_FREE_PAGES], 5000);
	struct sysinfo info;
	memset(&info, 0xff, sizeof(info));
	si_meminfo(&info);
	EXPECT_EQ(info.totalram, 123456u);
	EXPECT_EQ(info.sharedram, 300u);
	EXPECT_EQ(info.freeram, 5000u);
	EXPECT_EQ(info.bufferram, 77u);
	EXPECT_EQ(info.totalhigh, 0u);
	EXPECT_EQ(info.freehigh, 0u);
	EXPECT_EQ(info.mem_unit, 65536u);

	nodes[1].node_zones[ZONE_DMA].managed_pages = 100;
	nodes[1].node_zones[ZONE_MOVABLE].managed_pages = 20;
	atomic_long_set(&nodes[1].vm_stat[NR_SHMEM], 12);
	atomic_long_set(&normal(1)->vm_stat[NR_FREE_PAGES], 900);
	atomic_long_set(&nodes[1].node_zones[ZONE_MOVABLE].vm_stat[NR_FREE_PAGES], 9);
	atomic_long_set(&nodes[1].node_zones[ZONE_DMA].vm_stat[NR_FREE_PAGES], -3);
	node_sysinfo_fill(&info, 1);
	EXPECT_EQ(info.totalram, 4096u + 120u);
	EXPECT_EQ(info.sharedram, 12u);
	EXPECT_EQ(info.freeram, 909u) << "a negative zone counts as 0";
	EXPECT_EQ(info.mem_unit, 65536u);
}

TEST_F(PageExtrasTest, AvailableMemoryEstimate)
{
	// Low watermarks of all zones: 100 + 50 + 10 = 160.
	normal(0)->watermark[WMARK_LOW] = 100;
	normal(1)->watermark[WMARK_LOW] = 50;
	nodes[1].node_zones[ZONE_DMA].watermark[WMARK_LOW] = 10; // empty zones count too
	struct Case {
		long free, reserved, active_file, inactive_file, slab;
		unsigned long available;
	} cases[] = {
		// free - reserved + cache - min(cache/2, 160) + slab - min(slab/2, 160)
		{1000, 200, 300, 100, 50, 800 + 400 - 160 + 50 - 25},
		{1000, 0, 100, 50, 1000, 1000 + 150 - 75 + 1000 - 160},
		{10, 5000, 100, 0, 0, 0},        // reserves above free: never negative
		{-40, 0, 0, 0, 0, 0},            // transiently negative free reads as 0
		{100, 0, -20, 0, 0, 100},        // so does a negative file count
	};
	for (const Case &c : cases) {
		atomic_long_set(&vm_zone_stat[NR_FREE_PAGES], c.free);
		total_reserved_pages = (unsigned long)c.reserved;
		atomic_long_set(&vm_node_stat[NR_ACTIVE_FILE], c.active_file);
		atomic_long_set(&vm_node_stat[NR_INACTIVE_FILE], c.inactive_file);
		atomic_long_set(&vm_node_stat[NR_SLAB_RECLAIMABLE], c.slab);
		EXPECT_EQ(si_mem_available(), c.available) << c.free << " free, " << c.reserved << " reserved";
	}
	total_reserved_pages = 0;
}

TEST_F(PageExtrasTest, PagesAboveHighFollowTheZoneListUpToTheLimit)
{
	// Node 0's fall-back list: its Movable, Normal and DMA zones, then
	// node 1's Normal.
	struct zone *dma = &nodes[0].node_zones[ZONE_DMA], *movable = &nodes[0].node_zones[ZONE_MOVABLE];
	struct zoneref *refs = nodes[0].node_zonelists[ZONELIST_FALLBACK]._zonerefs;
	struct zone *order[] = {movable, normal(0), dma, normal(1)};
	for (int i = 0; i < 4; i++)
		refs[i] = {order[i], zone_idx(order[i])};
	refs[4] = {nullptr, 0};
	movable->managed_pages = 5000;
	movable->watermark[WMARK_HIGH] = 1000;
	normal(0)->managed_pages = 20000;
	normal(0)->watermark[WMARK_HIGH] = 2000;
	dma->managed_pages = 100;
	dma->watermark[WMARK_HIGH] = 300; // below its high mark: adds nothing
	normal(1)->managed_pages = 700;
	normal(1)->watermark[WMARK_HIGH] = 200;

	EXPECT_EQ(zone_pages_above_high(ZONE_DMA), 0u);
	EXPECT_EQ(nr_free_buffer_pages(), 18000u + 500u);
	EXPECT_EQ(pagecache_pages_above_high(), 4000u + 18000u + 500u);
}

TEST_F(PageExtrasTest, MemoryReportLines)
{
	atomic_long_set(&vm_node_stat[NR_ACTIVE_ANON], 1);
	atomic_long_set(&vm_node_stat[NR_INACTIVE_FILE], 5);
	atomic_long_set(&vm_node_stat[NR_SHMEM], 14);
	atomic_long_set(&vm_node_stat[NR_FILE_PAGES], 333);
	atomic_long_set(&vm_zone_stat[NR_PAGETABLE], 15);
	atomic_long_set(&vm_zone_stat[NR_FREE_PAGES], 17);
	atomic_long_set(&vm_zone_stat[NR_FREE_CMA_PAGES], 99); // not shown globally
	atomic_long_set(&nodes[0].vm_stat[NR_ACTIVE_FILE], 2);
	atomic_long_set(&nodes[0].vm_stat[NR_SHMEM_THPS], 1);
	atomic_long_set(&nodes[0].vm_stat[NR_ANON_THPS], 2);
	nodes[1].kswapd_failures = 16;
	struct zone *zone = normal(1);
	zone->watermark[WMARK_MIN] = 1;
	zone->watermark[WMARK_LOW] = 2;
	zone->watermark[WMARK_HIGH] = 3;
	zone->lowmem_reserve[0] = 0;
	zone->lowmem_reserve[1] = 0;
	zone->lowmem_reserve[2] = 7;
	atomic_long_set(&zone->vm_stat[NR_FREE_PAGES], 10);
	atomic_long_set(&zone->vm_stat[NR_KERNEL_STACK_KB], 192);
	per_cpu_ptr(zone->pageset, 0)->pcp.count = 3;
	per_cpu_ptr(zone->pageset, 1)->pcp.count = 4;
	per_cpu_ptr(normal(0)->pageset, 1)->pcp.count = 100;
	add_free_block(zone, 520, 0, MIGRATE_UNMOVABLE);
	add_free_block(zone, 521, 0, MIGRATE_MOVABLE);
	add_free_block(zone, 528, 3, MIGRATE_RECLAIMABLE);
	add_free_block(zone, 8192, 13, MIGRATE_ISOLATE);
	add_free_block(zone, 16384, 13, MIGRATE_HIGHATOMIC);
	zone->free_area[0].nr_free = 2;

	// Only node 1 is shown.
	nodemask_t only1 = {{2UL}};
	mm_report_free_areas(SHOW_MEM_FILTER_NODES, &only1);
	std::string log = plain(host_log());
	std::string free_areas = "Node 1 Normal: 2*64kB (UM) 0*128kB 0*256kB 1*512kB (E) ";
	for (int order = 4; order < 13; order++)
		free_areas += "0*" + std::to_string(64UL << order) + "kB ";
	free_areas += "2*524288kB (HI) = " + std::to_string(2 * 64 + 512 + 2 * 524288) + "kB\n";
	std::string expect =
		"active_anon:1 inactive_anon:0 isolated_anon:0\n"
		" active_file:0 inactive_file:5 isolated_file:0\n"
		" unevictable:0 dirty:0 writeback:0 unstable:0\n"
		" slab_reclaimable:0 slab_unreclaimable:0\n"
		" mapped:0 shmem:14 pagetables:15 bounce:0\n"
		" free:17 free_pcp:7 free_cma:0\n"
		"Node 1 active_anon:0kB inactive_anon:0kB active_file:0kB inactive_file:0kB"
		" unevictable:0kB isolated(anon):0kB isolated(file):0kB mapped:0kB dirty:0kB"
		" writeback:0kB shmem:0kB shmem_thp: 0kB shmem_pmdmapped: 0kB anon_thp: 0kB"
		" writeback_tmp:0kB unstable:0kB all_unreclaimable? yes\n"
		"Node 1 Normal free:640kB min:64kB low:128kB high:192kB active_anon:0kB"
		" inactive_anon:0kB active_file:0kB inactive_file:0kB unevictable:0kB"
		" writepending:0kB present:262144kB managed:262144kB mlocked:0kB kernel_stack:192kB"
		" pagetables:0kB bounce:0kB free_pcp:448kB local_pcp:192kB free_cma:0kB\n"
		"lowmem_reserve[]: 0 0 7\n" +
		free_areas +
		"<hugetlb>\n"
		"333 total pagecache pages\n"
		"<swap cache>\n";
	EXPECT_EQ(log, expect);

	// Without a mask the task's allowed nodes filter; node 0's line shows
	// the huge-page counters in 512 MiB units.
	host_log().clear();
	nodemask_t only0 = {{1UL}};
	g_task_mask = &only0;
	mm_report_free_areas(SHOW_MEM_FILTER_NODES, nullptr);
	log = plain(host_log());
	EXPECT_NE(log.find(" free:17 free_pcp:100 free_cma:0\n"), std::string::npos) << log;
	EXPECT_NE(log.find("Node 0 active_anon:0kB inactive_anon:0kB active_file:128kB"), std::string::npos);
	EXPECT_NE(log.find(" shmem_thp: 524288kB shmem_pmdmapped: 0kB anon_thp: 1048576kB"),
	          std::string::npos);
	EXPECT_NE(log.find("all_unreclaimable? no\n"), std::string::npos);
	EXPECT_EQ(log.find("Node 1"), std::string::npos);

	// Unfiltered, or filtered for a task that may use every node: both.
	for (unsigned int filter : {0u, (unsigned int)SHOW_MEM_FILTER_NODES}) {
		host_log().clear();
		g_task_mask = nullptr;
		mm_report_free_areas(filter, filter ? nullptr : &only1);
		log = plain(host_log());
		EXPECT_NE(log.find("Node 0 Normal: "), std::string::npos) << filter;
		EXPECT_NE(log.find("Node 1 Normal: "), std::string::npos) << filter;
		EXPECT_NE(log.find(" free_pcp:107 "), std::string::npos) << filter;
	}
}

TEST_F(PageExtrasTest, BadPageReportsComeInBurstsOfSixtyAMinute)
{
	jiffies = 100000;
	struct page *page = pfn_to_page(0x12345);
	for (int i = 0; i < 60; i++)
		bad_page_report(page, "test", 0);
	EXPECT_EQ(g_dumps.size(), 60u);
	std::string log = plain(host_log());
	EXPECT_NE(log.find("BUG: Bad page state in process host-test  pfn:12345\n"), std::string::npos);

	// The 61st within the minute is silent but still taints and resets the
	// map count.
	host_log().clear();
	atomic_set(&page->_mapcount, 5);
	jiffies = 100000 + 5999;
	bad_page_report(page, "test", 0);
	bad_page_report(page, "test", 0);
	EXPECT_EQ(g_dumps.size(), 60u);
	EXPECT_EQ(host_log(), "");
	EXPECT_EQ(atomic_read(&page->_mapcount), -1);
	EXPECT_EQ(g_taints, 62);

	// A minute after the burst's first report: the count, then the report.
	jiffies = 100000 + 6000;
	bad_page_report(page, "again", 0);
	log = plain(host_log());
	EXPECT_EQ(log.rfind("BUG: Bad page state: 2 messages suppressed\n"
	                    "BUG: Bad page state in process host-test  pfn:12345\n",
	                    0),
	          0u)
		<< log;
	EXPECT_EQ(g_dumps.back().reason, "again");

	// A page freed with a map count of 0 is reported as such.
	struct page *mapped = pfn_to_page(0x2000);
	atomic_set(&mapped->_mapcount, 0);
	EXPECT_FALSE(page_free_ok(mapped));
	page_free_bad(mapped);
	EXPECT_EQ(g_dumps.back().pfn, 0x2000u);
	EXPECT_EQ(g_dumps.back().reason, "nonzero mapcount");
	EXPECT_EQ(atomic_read(&mapped->_mapcount), -1);
}

} // namespace
