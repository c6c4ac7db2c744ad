// Boot-time node and zone set-up: the messages of a single node, the
// Movable zone's placement from "kernelcore" and "movablecore" (one node,
// two nodes, more than all memory, the mirror form), zone sizes with holes
// and the memory-map charge, the node queries, and a whole boot with the
// memory model: descriptors, page-block types and zone contiguity.
#include "mm_boot_fixture.h"
#include <zorva/list.h>

namespace mmboot {
namespace {

using ZoneSetup = MmBoot;

struct Range {
	unsigned long start, end;
	int nid;
	unsigned long flags = 0;
};

TEST_F(ZoneSetup, SingleNodeWithoutOptions)
{
	add(0x10000, 0x20000, 0);
	zones_setup(0x20000, 0x20000);

	EXPECT_EQ(log_lines(),
	          KERN_INFO "Zone ranges:\n"
	          KERN_INFO "  DMA      [mem 0x0000000100000000-0x00000001ffffffff]\n"
	          KERN_INFO "  Normal   empty\n"
	          KERN_INFO "Movable zone start for each node\n"
	          KERN_INFO "Early memory node ranges\n"
	          KERN_INFO "  node   0: [mem 0x0000000100000000-0x00000001ffffffff]\n"
	          KERN_INFO "Initmem setup node 0 [mem 0x0000000100000000-0x00000001ffffffff]\n"
	          KERN_DEBUG "On node 0 totalpages: 65536\n"
	          KERN_DEBUG "  DMA zone: 64 pages used for memmap\n"
	          KERN_DEBUG "  DMA zone: 0 pages reserved\n"
	          KERN_DEBUG "  DMA zone: 65536 pages, LIFO batch:1\n");

	const struct zone &dma = zone(0, ZONE_DMA);
	EXPECT_EQ(dma.start_pfn, 0x10000u);
	EXPECT_EQ(dma.spanned_pages, 0x10000u);
	EXPECT_EQ(dma.present_pages, 0x10000u);
	EXPECT_EQ(dma.managed_pages, 0x10000u - 64);
	EXPECT_EQ(dma.initialized, 1);
	EXPECT_STREQ(dma.name, "DMA");
	EXPECT_EQ(dma.owner_node, &g_nodes[0]);
	EXPECT_EQ(dma.pageset, &boot_pcp_set);
	for (const auto &area : dma.free_area)
		for (const auto &list : area.free_list)
			EXPECT_TRUE(list_empty(&list));
	for (int j : {ZONE_NORMAL, ZONE_MOVABLE}) {
		EXPECT_EQ(zone(0, j).spanned_pages, 0u);
		EXPECT_EQ(zone(0, j).start_pfn, 0u);
		EXPECT_EQ(zone(0, j).initialized, 0);
	}
	EXPECT_EQ(g_nodes[0].nr_zones, 1);
	EXPECT_EQ(g_nodes[0].node_start_pfn, 0x10000u);
	EXPECT_EQ(g_nodes[0].node_present_pages, 0x10000u);
	EXPECT_EQ(g_nodes[0].node_spanned_pages, 0x10000u);
	EXPECT_TRUE(list_empty(&g_nodes[0].lruvec.lists[LRU_ACTIVE_FILE]));
	EXPECT_EQ(boot_kernel_pages, 0x10000u - 64);
	EXPECT_EQ(boot_all_pages, 0x10000u - 64);
	EXPECT_EQ(memmap_highest_pfn, 0x1ffffu);
	EXPECT_EQ(nr_node_ids, 1u);
	EXPECT_TRUE(node_state(0, N_MEMORY));
	EXPECT_TRUE(node_state(0, N_NORMAL_MEMORY));

	for (unsigned long pfn : {0x10000UL, 0x12345UL, 0x1ffffUL}) {
		struct page *page = pfn_to_page(pfn);
		EXPECT_EQ(page_to_nid(page), 0);
		EXPECT_EQ(page_zonenum(page), ZONE_DMA);
		EXPECT_EQ(page_ref_count(page), 1);
		EXPECT_EQ(atomic_read(&page->_mapcount), -1);
		EXPECT_EQ((page->flags >> LAST_CPUPID_PGSHIFT) & LAST_CPUPID_MASK, LAST_CPUPID_MASK);
		EXPECT_TRUE(list_empty(&page->lru));
		EXPECT_FALSE(PageReserved(page));
	}
	// Frames outside memory keep untouched descriptors.
	EXPECT_EQ(page_ref_count(pfn_to_page(0x20000)), 0);
}

TEST_F(ZoneSetup, MovableZonePlacement)
{
	const struct {
		const char *what;
		std::vector<Range> memory;
		unsigned long dma_end, normal_end;
		unsigned long kernelcore, movablecore;
		unsigned long start[2];         // Movable start per node
		unsigned long movable_pages[2]; // Movable zone size per node
		unsigned long kernelcore_after;
	} cases[] = {
		{"movablecore=1G on one node", {{0x10000, 0x20000, 0}}, 0x10000, 0x20000, 0, 16384,
		 {0x1c000, 0}, {16384, 0}, 49152},
		{"movablecore rounded up to a page block", {{0x10000, 0x20000, 0}}, 0x10000, 0x20000, 0,
		 10000, {0x1c000, 0}, {16384, 0}, 49152},
		{"movablecore beyond memory leaves no kernel share", {{0x10000, 0x20000, 0}}, 0x10000,
		 0x20000, 0, 0x20000, {0, 0}, {0, 0}, 0},
		{"kernelcore beyond memory", {{0x10000, 0x20000, 0}}, 0x10000, 0x20000, 0x20000, 0, {0, 0},
		 {0, 0}, 0x20000},
		{"kernelcore equal to memory", {{0x10000, 0x20000, 0}}, 0x10000, 0x20000, 0x10000, 0,
		 {0, 0}, {0, 0}, 0x10000},
		{"start rounded up to a page block", {{0x10000, 0x20000, 0}}, 0x10000, 0x20000, 10000, 0,
		 {0x14000, 0}, {0xc000, 0}, 10000},
		{"kernelcore spread over two nodes", {{0x10000, 0x20000, 0}, {0x20000, 0x30000, 1}},
		 0x10000, 0x30000, 0x10000, 0, {0x18000, 0x28000}, {0x8000, 0x8000}, 0x10000},
		{"memory below the Movable-capable zone is the kernel's",
		 {{0x10000, 0x20000, 0}, {0x20000, 0x30000, 1}}, 0x14000, 0x30000, 0x10000, 0,
		 {0x18000, 0x28000}, {0x8000, 0x8000}, 0x10000},
		{"a region below the Movable-capable zone counts once",
		 {{0x10000, 0x12000, 0}, {0x30000, 0x40000, 1}}, 0x14000, 0x40000, 0x8000, 0,
		 {0x12000, 0x36000}, {0, 0xa000}, 0x8000},
		{"a small node's shortfall goes to the other",
		 {{0x10000, 0x14000, 0}, {0x20000, 0x40000, 1}}, 0x10000, 0x40000, 0x10000, 0,
		 {0x14000, 0x2c000}, {0, 0x14000}, 0x10000},
	};
	for (const auto &c : cases) {
		Reset();
		SCOPED_TRACE(c.what);
		set_online({0, 1});
		for (const Range &r : c.memory)
			add(r.start, r.end, r.nid);
		kernelcore_pages = c.kernelcore;
		movablecore_pages = c.movablecore;
		zones_setup(c.dma_end, c.normal_end);

		EXPECT_EQ(movable_zone, ZONE_NORMAL);
		EXPECT_EQ(kernelcore_pages, c.kernelcore_after);
		for (int n = 0; n < 2; n++) {
			EXPECT_EQ(movable_start_pfn[n], c.start[n]) << n;
			EXPECT_EQ(zone(n, ZONE_MOVABLE).spanned_pages, c.movable_pages[n]) << n;
			EXPECT_EQ(zone(n, ZONE_MOVABLE).present_pages, c.movable_pages[n]) << n;
			if (c.movable_pages[n]) {
				EXPECT_EQ(zone(n, ZONE_MOVABLE).start_pfn, c.start[n]) << n;
			}
			char line[64];
			snprintf(line, sizeof(line), KERN_INFO "  Node %d: %#018llx\n", n,
			         (unsigned long long)c.start[n] << PAGE_SHIFT);
			EXPECT_EQ(logged(line), c.start[n] != 0) << line;
			// Every present page is in exactly one zone.
			unsigned long present = 0;
			for (int j = 0; j < MAX_NR_ZONES; j++)
				present += zone(n, j).present_pages;
			EXPECT_EQ(present, g_nodes[n].node_present_pages);
		}
		// Movable pages are described as such.
		if (c.movable_pages[1]) {
			EXPECT_EQ(page_zonenum(pfn_to_page(c.start[1])), ZONE_MOVABLE);
		}
		if (c.start[0] && c.start[0] > c.memory[0].start) {
			EXPECT_NE(page_zonenum(pfn_to_page(c.start[0] - 1)), ZONE_MOVABLE);
		}
	}
}

TEST_F(ZoneSetup, MirrorKeepsUnmirroredMemoryMovable)
{
	// Low unmirrored memory (a warning), then above 64 GiB a mirrored
	// region between two unmirrored ones.
	add(0x10000, 0x14000, 0);
	add(0x100000, 0x102000, 0);
	add(0x102000, 0x104000, 0, MEMBLOCK_MIRROR);
	add(0x104000, 0x106000, 0);
	kernelcore_mirror = true;
	zones_setup(0x10000, 0x106000);

	EXPECT_TRUE(logged("This configuration results in unmirrored kernel memory.")) << host_log();
	EXPECT_EQ(movable_start_pfn[0], 0x100000u);
	const struct zone &normal = zone(0, ZONE_NORMAL), &movable = zone(0, ZONE_MOVABLE);
	// Normal spans everything but holds only the mirrored pages.
	EXPECT_EQ(normal.start_pfn, 0x10000u);
	EXPECT_EQ(normal.spanned_pages, 0x106000u - 0x10000);
	EXPECT_EQ(normal.present_pages, 0x2000u);
	EXPECT_EQ(movable.start_pfn, 0x100000u);
	EXPECT_EQ(movable.spanned_pages, 0x6000u);
	EXPECT_EQ(movable.present_pages, 0x4000u);
	// Movable's descriptors skip the mirrored frames, which stay Normal.
	EXPECT_EQ(page_zonenum(pfn_to_page(0x100000)), ZONE_MOVABLE);
	EXPECT_EQ(page_zonenum(pfn_to_page(0x101fff)), ZONE_MOVABLE);
	EXPECT_EQ(page_zonenum(pfn_to_page(0x102000)), ZONE_NORMAL);
	EXPECT_EQ(page_zonenum(pfn_to_page(0x103fff)), ZONE_NORMAL);
	EXPECT_EQ(page_zonenum(pfn_to_page(0x104000)), ZONE_MOVABLE);
}

TEST_F(ZoneSetup, HolesChargeTheMemoryMapForPresentPagesOnly)
{
	const struct {
		const char *what;
		std::vector<Range> memory;
		unsigned long present, memmap;
	} cases[] = {
		{"no hole", {{0x10000, 0x20000, 0}}, 0x10000, 64},
		{"a hole of exactly a sixteenth: charged for the span",
		 {{0x10000, 0x18000, 0}, {0x19000, 0x21000, 0}}, 0x10000, 68},
		{"a hole just over a sixteenth: charged for present pages",
		 {{0x10000, 0x18000, 0}, {0x19001, 0x21001, 0}}, 0x10000, 64},
		{"a large hole", {{0x10000, 0x14000, 0}, {0x1c000, 0x20000, 0}}, 0x8000, 32},
		{"a small zone rounds its charge up", {{0x10000, 0x10010, 0}}, 0x10, 1},
	};
	for (const auto &c : cases) {
		Reset();
		SCOPED_TRACE(c.what);
		for (const Range &r : c.memory)
			add(r.start, r.end, r.nid);
		zones_setup(0x10000, 0x30000);
		const struct zone &normal = zone(0, ZONE_NORMAL);
		EXPECT_EQ(normal.present_pages, c.present);
		EXPECT_EQ(normal.managed_pages, c.present - c.memmap);
		char line[64];
		snprintf(line, sizeof(line), "  Normal zone: %lu pages used for memmap\n", c.memmap);
		EXPECT_TRUE(logged(line)) << host_log();
	}
}

TEST_F(ZoneSetup, DmaReserveComesOffTheDmaEstimate)
{
	add(0x10000, 0x20000, 0);
	dma_reserve_set(100);
	zones_setup(0x18000, 0x20000);
	EXPECT_EQ(zone(0, ZONE_DMA).managed_pages, 0x8000u - 32 - 100);
	EXPECT_EQ(zone(0, ZONE_NORMAL).managed_pages, 0x8000u - 32);
	EXPECT_EQ(boot_kernel_pages, 0x10000u - 64 - 100);
	EXPECT_TRUE(logged(KERN_DEBUG "  DMA zone: 100 pages reserved\n")) << host_log();
	EXPECT_TRUE(logged(KERN_INFO "  DMA      [mem 0x0000000100000000-0x000000017fffffff]\n"));
	EXPECT_TRUE(logged(KERN_INFO "  Normal   [mem 0x0000000180000000-0x00000001ffffffff]\n"));
}

TEST_F(ZoneSetup, NodeQueries)
{
	add(0x10000, 0x12000, 0);
	add(0x13000, 0x14000, 0);
	add(0x20000, 0x28000, 1);

	unsigned long start, end;
	node_pfn_range(0, &start, &end);
	EXPECT_EQ(start, 0x10000u);
	EXPECT_EQ(end, 0x14000u);
	node_pfn_range(3, &start, &end);
	EXPECT_EQ(start, 0u);
	EXPECT_EQ(end, 0u);

	EXPECT_EQ(pfn_range_absent_pages(0, 0x10000, 0x14000), 0x1000u);
	EXPECT_EQ(pfn_range_absent_pages(0, 0x11000, 0x13800), 0x1000u);
	EXPECT_EQ(pfn_range_absent_pages(1, 0x10000, 0x14000), 0x4000u);
	EXPECT_EQ(pfn_range_absent_pages(MAX_NUMNODES, 0x10000, 0x28000), 0x18000u - 0x3000 - 0x8000);
	EXPECT_EQ(pfn_range_absent_pages(0, 0x14000, 0x10000), 0u);

	EXPECT_EQ(node_min_pfn(1), 0x20000u);
	EXPECT_EQ(node_min_pfn(MAX_NUMNODES), 0x10000u);
	EXPECT_FALSE(logged("Could not find"));
	EXPECT_EQ(node_min_pfn(3), 0u);
	EXPECT_TRUE(logged(KERN_WARNING "Could not find start_pfn for node 3\n"));

	// The region cache answers repeated look-ups; holes go to the first
	// online node.
	set_online({1, 2});
	EXPECT_EQ(boot_pfn_node(0x20005), 1);
	EXPECT_EQ(boot_pfn_node(0x20006), 1);
	EXPECT_EQ(boot_pfn_node(0x10000), 0);
	EXPECT_EQ(boot_pfn_node(0x12800), 1);
	EXPECT_EQ(boot_pfn_node(0x13fff), 0);

	node_states[N_POSSIBLE] = {{0b10101UL}};
	nr_node_ids_setup();
	EXPECT_EQ(nr_node_ids, 5u);
}

TEST_F(ZoneSetup, NodeBoundaryAlignment)
{
	const struct {
		const char *what;
		std::vector<Range> memory;
		unsigned long alignment;
	} cases[] = {
		{"one node", {{0x10000, 0x30000, 0}}, 0},
		{"boundary at 8 GiB", {{0x10000, 0x20000, 0}, {0x20000, 0x30000, 1}}, 0x20000},
		{"boundary at 6 GiB", {{0x10000, 0x18000, 0}, {0x18000, 0x30000, 1}}, 0x8000},
		{"the coarsest mask that still separates the nodes",
		 {{0x10000, 0x11000, 0}, {0x60000, 0x70000, 1}}, 0x40000},
		{"several boundaries: the finest wins",
		 {{0x10000, 0x20000, 0}, {0x20000, 0x24000, 1}, {0x24000, 0x30000, 1}, {0x30000, 0x31000, 2}},
		 0x10000},
	};
	for (const auto &c : cases) {
		Reset();
		for (const Range &r : c.memory)
			add(r.start, r.end, r.nid);
		EXPECT_EQ(node_boundary_alignment(), c.alignment) << c.what;
	}
}

TEST_F(ZoneSetup, WholeBootTypesBlocksMovableAndMarksContiguousZones)
{
	// Node 0: 1 GiB of frames with a hole of a page block, and the window
	// where the set-up's own allocations land; node 1: a quarter section.
	set_online({0, 1});
	add_reserved(0x10000, 0x16000, 0);
	add_reserved(0x18000, 0x20000, 0);
	add_window(0);
	add_reserved(0x30000, 0x34000, 1);
	boot(0x20000, 0x40000);

	for (unsigned long pfn = 0; pfn < kMapPfns; pfn += pageblock_nr_pages) {
		if (!pfn_valid(pfn))
			continue;
		ASSERT_TRUE(valid_section(__pfn_to_section(pfn))) << std::hex << pfn;
		EXPECT_EQ(get_pfnblock_migratetype(pfn_to_page(pfn), pfn), MIGRATE_MOVABLE)
			<< std::hex << pfn;
	}
	EXPECT_EQ(page_to_nid(pfn_to_page(0x30000)), 1);
	EXPECT_EQ(page_zonenum(pfn_to_page(0x30000)), ZONE_NORMAL);
	EXPECT_EQ(page_zonenum(pfn_to_page(0x20000)), ZONE_NORMAL);
	EXPECT_EQ(page_zonenum(pfn_to_page(0x1ffff)), ZONE_DMA);

	zones_mark_contiguous();
	// The hole in node 0's DMA zone breaks it; the others are whole.
	EXPECT_FALSE(zone(0, ZONE_DMA).contiguous);
	EXPECT_TRUE(zone(0, ZONE_NORMAL).contiguous);
	EXPECT_TRUE(zone(1, ZONE_NORMAL).contiguous);
	EXPECT_FALSE(zone(1, ZONE_DMA).contiguous);
}

} // namespace
} // namespace mmboot
