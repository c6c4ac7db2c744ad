// Allocation flags to zone, migrate type and zone list; page-block migrate
// types and skip hints in the section usemap words.
#include <cstring>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>


namespace {

TEST(GfpZone, TableOfZoneBits)
{
	struct Case {
		gfp_t gfp;
		int zone;
	} cases[] = {
		{0, ZONE_NORMAL},
		{__GFP_DMA, ZONE_DMA},
		{__GFP_MOVABLE, ZONE_NORMAL},
		{__GFP_HIGHMEM | __GFP_MOVABLE, ZONE_MOVABLE},
		{__GFP_DMA | __GFP_DMA32, ZONE_DMA},          // two zones named: 0
		{__GFP_DMA32, ZONE_NORMAL},
		{__GFP_HIGHMEM, ZONE_NORMAL},
		{__GFP_DMA | __GFP_MOVABLE, ZONE_DMA},
		{GFP_KERNEL | __GFP_HIGHMEM | __GFP_MOVABLE, ZONE_MOVABLE},
	};
	for (const Case &c : cases)
		EXPECT_EQ(gfp_highest_zone(c.gfp), c.zone) << std::hex << c.gfp;
}

TEST(GfpZone, MigrateTypeAndGroupingOff)
{
	EXPECT_EQ(gfp_migrate_type(GFP_KERNEL), MIGRATE_UNMOVABLE);
	EXPECT_EQ(gfp_migrate_type(__GFP_MOVABLE), MIGRATE_MOVABLE);
	EXPECT_EQ(gfp_migrate_type(__GFP_RECLAIMABLE), MIGRATE_RECLAIMABLE);
	EXPECT_EQ(gfp_migrate_type(__GFP_RECLAIMABLE | __GFP_MOVABLE), 3);
	mobility_grouping_off = true;
	EXPECT_EQ(gfp_migrate_type(__GFP_MOVABLE), MIGRATE_UNMOVABLE);
	mobility_grouping_off = false;
}

TEST(GfpZone, ZonelistChoiceAndEligibleWalk)
{
	static pglist_data nodes[2];
	node_data[0] = &nodes[0];
	node_data[1] = &nodes[1];
	EXPECT_EQ(gfp_zonelist(1, GFP_KERNEL), &nodes[1].node_zonelists[0]);
	EXPECT_EQ(gfp_zonelist(1, GFP_KERNEL | __GFP_THISNODE), &nodes[1].node_zonelists[1]);

	for (int n = 0; n < 2; n++)
		for (int z = 0; z < 3; z++) {
			nodes[n].node_zones[z].node = n;
			nodes[n].node_zones[z].owner_node = &nodes[n];
		}
	// Node 0's list: Normal 0, DMA 0, Normal 1, DMA 1.
	zonelist &list = nodes[0].node_zonelists[0];
	list._zonerefs[0] = {&nodes[0].node_zones[1], 1};
	list._zonerefs[1] = {&nodes[0].node_zones[0], 0};
	list._zonerefs[2] = {&nodes[1].node_zones[1], 1};
	list._zonerefs[3] = {&nodes[1].node_zones[0], 0};
	list._zonerefs[4] = {nullptr, 0};

	EXPECT_EQ(first_zones_zonelist(&list, ZONE_DMA, nullptr), &list._zonerefs[1]);
	nodemask_t only1 = {{2UL}};
	EXPECT_EQ(first_zones_zonelist(&list, ZONE_NORMAL, &only1), &list._zonerefs[2]);
	nodemask_t none = {{0UL}};
	EXPECT_EQ(first_zones_zonelist(&list, ZONE_MOVABLE, &none)->zone, nullptr);

	int seen = 0;
	zone *zone;
	zoneref *z;
	for_each_zone_zonelist_nodemask(zone, z, &list, ZONE_DMA, nullptr)
		seen++;
	EXPECT_EQ(seen, 2);
}

// One section of descriptors at frames [base, base + 2^14), with its usemap.
struct SectionFixture : ::testing::Test {
	static constexpr unsigned long base = 3UL << 14;   // section 3
	std::vector<page> pages = std::vector<page>(PAGES_PER_SECTION);
	struct mem_section root[4096] = {};
	unsigned long usemap = 0;

	void SetUp() override
	{
		host_vmemmap = pages.data() - base;
		mem_section[0] = root;
		root[3].usemap = &usemap;
		root[3].section_mem_map = SECTION_MARKED_PRESENT | SECTION_HAS_MEM_MAP;
	}
	void TearDown() override { mem_section[0] = nullptr; }
};

TEST_F(SectionFixture, BlockTypesUseTheirOwnBitsAndKeepSkipHints)
{
	page *first = pfn_to_page(base);
	page *second = pfn_to_page(base + pageblock_nr_pages + 5);
	set_pfnblock_migratetype(first, base, MIGRATE_RECLAIMABLE);
	set_pageblock_skip(second, true);
	set_pfnblock_migratetype(second, page_to_pfn(second), MIGRATE_ISOLATE);
	EXPECT_EQ(usemap, (2UL << 61) | (4UL << 57) | (1UL << 56));
	EXPECT_EQ(get_pageblock_migratetype(first), MIGRATE_RECLAIMABLE);
	EXPECT_EQ(get_pageblock_migratetype(second), MIGRATE_ISOLATE);
	EXPECT_TRUE(get_pageblock_skip(second));
	EXPECT_FALSE(get_pageblock_skip(first));

	set_pageblock_skip(first, true);
	set_pfnblock_migratetype(first, base, MIGRATE_MOVABLE);
	EXPECT_TRUE(get_pageblock_skip(first));
	EXPECT_EQ(get_pageblock_migratetype(first), MIGRATE_MOVABLE);
	EXPECT_EQ(get_pageblock_migratetype(second), MIGRATE_ISOLATE);

	// With mobility grouping off the per-CPU types are stored as Unmovable,
	// the others as they are.
	mobility_grouping_off = true;
	set_pfnblock_migratetype(first, base, MIGRATE_MOVABLE);
	EXPECT_EQ(get_pageblock_migratetype(first), MIGRATE_UNMOVABLE);
	set_pfnblock_migratetype(first, base, MIGRATE_HIGHATOMIC);
	EXPECT_EQ(get_pageblock_migratetype(first), MIGRATE_HIGHATOMIC);
	mobility_grouping_off = false;
}

TEST_F(SectionFixture, MissingSectionReadsAsNoneAndIgnoresWrites)
{
	unsigned long pfn = 70UL << 14;   // root 0, section 70: no usemap
	set_pfnblock_migratetype(pfn_to_page(pfn), pfn, MIGRATE_MOVABLE);
	EXPECT_EQ(get_pfnblock_migratetype(pfn_to_page(pfn), pfn), MIGRATE_UNMOVABLE);
	unsigned long far = 5UL << 26;    // root 5 is missing
	EXPECT_EQ(get_pfnblock_migratetype(pfn_to_page(far), far), MIGRATE_UNMOVABLE);
	EXPECT_EQ(usemap, 0UL);
}

TEST_F(SectionFixture, ZoneKeyComparesNodeAndZoneOnly)
{
	page a = {}, b = {};
	set_page_links(&a, ZONE_NORMAL, 5);
	set_page_links(&b, ZONE_NORMAL, 5);
	a.flags |= 1UL << PG_reserved;
	b.flags |= 0xfUL << LAST_CPUPID_PGSHIFT;
	EXPECT_EQ(page_zone_key(&a), page_zone_key(&b));
	set_page_links(&b, ZONE_DMA, 5);
	EXPECT_NE(page_zone_key(&a), page_zone_key(&b));
	EXPECT_EQ(page_to_nid(&a), 5);
	EXPECT_EQ(page_zonenum(&a), ZONE_NORMAL);
	EXPECT_TRUE(PageReserved(&a));
}

} // namespace
