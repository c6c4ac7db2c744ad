// The sparse memory model: marking sections present, the frame limit, one
// usemap allocation per run of same-node sections, the memory map's backing
// in the kernel tables (with its failure and off-node paths), the two
// allocators of map memory, and the page-flags layout report.
#include "mm_boot_fixture.h"
#include <asm/pgtable.h>

namespace mmboot {
namespace {

using Sparse = MmBoot;

unsigned long section_nid_of(unsigned long nr)
{
	return __nr_to_section(nr)->section_mem_map >> SECTION_NID_SHIFT;
}

TEST_F(Sparse, MarkPresentCoversWholeSectionsAndKeepsTheFirstNode)
{
	add_window(0);
	// Starting inside section 4: the whole section becomes present.
	sections_mark_present(0, 0x10000 + 100, 0x10000 + 200);
	ASSERT_NE(mem_section[0], nullptr);
	EXPECT_TRUE(present_section(__nr_to_section(4)));
	EXPECT_EQ(__nr_to_section(4)->section_mem_map,
	          SECTION_MARKED_PRESENT | SECTION_IS_ONLINE | (0UL << SECTION_NID_SHIFT));
	EXPECT_FALSE(present_section(__nr_to_section(3)));
	EXPECT_FALSE(present_section(__nr_to_section(5)));
	EXPECT_EQ(highest_present_section, 4);

	// Node 1 shares section 4 and continues into 5 and 6.
	sections_mark_present(1, 0x10000 + 300, 0x18001);
	EXPECT_EQ(section_nid_of(4), 0u);
	EXPECT_EQ(section_nid_of(5), 1u);
	EXPECT_EQ(section_nid_of(6), 1u);
	EXPECT_TRUE(present_section(__nr_to_section(6)));
	EXPECT_FALSE(present_section(__nr_to_section(7)));
	EXPECT_EQ(highest_present_section, 6);

	// A later, lower range does not lower the highest section.
	sections_mark_present(0, 0, 1);
	EXPECT_EQ(highest_present_section, 6);
	EXPECT_TRUE(present_section(__nr_to_section(0)));
}

TEST_F(Sparse, FrameLimitClampsWithAMessage)
{
	add_window(0);
	constexpr unsigned long kMax = 1UL << 32;
	const struct {
		unsigned long start, end;
		unsigned long want_start, want_end;
		const char *message;
	} cases[] = {
		{0x10000, 0x20000, 0x10000, 0x20000, nullptr},
		{kMax - 10, kMax, kMax - 10, kMax, nullptr},
		{kMax - 10, kMax + 5, kMax - 10, kMax,
		 "mminit::pfnvalidation End of range 4294967286 -> 4294967301 exceeds SPARSEMEM max "
		 "4294967296\n"},
		{kMax + 1, kMax + 9, kMax, kMax,
		 "mminit::pfnvalidation Start of range 4294967297 -> 4294967305 exceeds SPARSEMEM max "
		 "4294967296\n"},
	};
	for (int level : {0, 1}) {
		mminit_loglevel = level;
		for (const auto &c : cases) {
			host_log().clear();
			unsigned long start = c.start, end = c.end;
			memmodel_limits_check(&start, &end);
			EXPECT_EQ(start, c.want_start) << c.start;
			EXPECT_EQ(end, c.want_end) << c.start;
			if (c.message && level > 0) {
				EXPECT_TRUE(logged(c.message)) << host_log();
			} else {
				EXPECT_FALSE(logged("mminit::")) << host_log();
			}
		}
	}

	// Marking stops at the last section the table can hold.
	mminit_loglevel = 1;
	host_log().clear();
	sections_mark_present(0, kMax - PAGES_PER_SECTION, kMax + PAGES_PER_SECTION);
	EXPECT_EQ(highest_present_section, (int)(NR_MEM_SECTIONS - 1));
	EXPECT_TRUE(present_section(__nr_to_section(NR_MEM_SECTIONS - 1)));
	EXPECT_TRUE(logged("End of range")) << host_log();
}

// Usemap allocations are the small ones the leak detector hears about.
std::vector<LeakCall> usemap_allocations()
{
	std::vector<LeakCall> out;
	for (const auto &c : g_leak_calls)
		if (c.alloc && c.size < 4096)
			out.push_back(c);
	return out;
}

TEST_F(Sparse, UsemapsComeOnePerRunOfSameNodeSections)
{
	const struct {
		const char *what;
		std::vector<int> nodes; // node of sections 1, 2, 3, ...
		std::vector<u64> sizes; // usemap allocations, in bytes
	} cases[] = {
		{"A,B,A", {0, 1, 0}, {8, 8, 8}},
		{"A,A,B", {0, 0, 1}, {16, 8}},
		{"A,A,A,A", {0, 0, 0, 0}, {32}},
		{"B,A,A,B", {1, 0, 0, 1}, {8, 16, 8}},
	};
	for (const auto &c : cases) {
		Reset();
		add_window(0);
		add_window(1);
		for (size_t s = 0; s < c.nodes.size(); s++) {
			unsigned long pfn = (s + 1) * PAGES_PER_SECTION;
			add_reserved(pfn, pfn + PAGES_PER_SECTION, c.nodes[s]);
			sections_mark_present(c.nodes[s], pfn, pfn + PAGES_PER_SECTION);
		}
		g_leak_calls.clear();
		sparse_maps_setup();

		std::vector<u64> sizes;
		for (const auto &a : usemap_allocations())
			sizes.push_back(a.size);
		EXPECT_EQ(sizes, c.sizes) << c.what;

		for (size_t s = 0; s < c.nodes.size(); s++) {
			unsigned long nr = s + 1;
			struct mem_section *ms = __nr_to_section(nr);
			EXPECT_TRUE(valid_section(ms)) << c.what << " " << nr;
			ASSERT_NE(ms->usemap, nullptr) << c.what << " " << nr;
			// Neighbours of one run share an allocation.
			if (s > 0 && c.nodes[s] == c.nodes[s - 1]) {
				EXPECT_EQ(ms->usemap, __nr_to_section(nr - 1)->usemap + 1) << c.what;
			}
			// The usemap lies on the section's node's memory.
			u64 at = (u64)ms->usemap;
			EXPECT_GE(at, kWin + c.nodes[s] * kNodeWin) << c.what;
			EXPECT_LT(at, kWin + (c.nodes[s] + 1) * kNodeWin) << c.what;
			// The stored map value turns a frame into its descriptor.
			unsigned long pfn = section_nr_to_pfn(nr) + 77;
			auto *page = (struct page *)(ms->section_mem_map & SECTION_MAP_MASK) + pfn;
			EXPECT_EQ(page, pfn_to_page(pfn)) << c.what;
			EXPECT_EQ(ms->section_mem_map & ~SECTION_MAP_MASK,
			          SECTION_MARKED_PRESENT | SECTION_HAS_MEM_MAP | SECTION_IS_ONLINE);
		}
		// The temporary table of 2^18 usemap pointers went back.
		int tables = 0;
		for (const auto &a : g_leak_calls) {
			if (a.alloc && a.size == NR_MEM_SECTIONS * sizeof(void *)) {
				tables++;
				EXPECT_FALSE(memblock_is_reserved_addr(a.addr)) << c.what;
			}
		}
		EXPECT_EQ(tables, 1) << c.what;
	}
}

// The kernel-table entries that map the memory map's [start, end).
std::vector<u64> leaf_entries(unsigned long start, unsigned long end)
{
	std::vector<u64> out;
	for (unsigned long addr = start; addr < end; addr += PAGE_SIZE) {
		u64 pgd = swapper_pg_dir[pgd_index(addr)];
		EXPECT_TRUE(pte_is_table(pgd));
		u64 pmd = ((u64 *)pte_phys(pgd))[pmd_index(addr)];
		EXPECT_TRUE(pte_is_table(pmd));
		out.push_back(((u64 *)pte_phys(pmd))[pte_index(addr)]);
	}
	return out;
}

TEST_F(Sparse, MapBackingInstallsTablesAndPagesOnce)
{
	add_window(0);
	for (bool kpti : {false, true}) {
		SCOPED_TRACE(kpti);
		set_kpti(kpti);
		memset(swapper_pg_dir, 0, sizeof(u64) * 64);
		unsigned long nr = 5;
		struct page *map = memmap_section_populate(nr, 0);
		ASSERT_EQ(map, pfn_to_page(section_nr_to_pfn(nr)));
		unsigned long start = (unsigned long)map, end = start + (1UL << 20);
		std::vector<u64> leaves = leaf_entries(start, end);
		ASSERT_EQ(leaves.size(), 16u);
		for (u64 e : leaves) {
			EXPECT_EQ(e & ~PTE_ADDR_MASK, PROT_KERNEL_DATA | (kpti ? PTE_NG : 0));
			EXPECT_GE(pte_phys(e), kWin);
			EXPECT_LT(pte_phys(e), kWin + kNodeWin);
		}
		// A second pass finds everything in place.
		phys_addr_t reserved = memblock_reserved_total();
		EXPECT_EQ(memmap_range_populate(start, end, 0), 0);
		EXPECT_EQ(memblock_reserved_total(), reserved);
		EXPECT_EQ(leaf_entries(start, end), leaves);
		EXPECT_FALSE(logged("offnode"));
	}
}

TEST_F(Sparse, BackingFromAnotherNodeIsReported)
{
	// Node 1 has no memory of its own: its map pages come from node 0.
	add_window(0);
	unsigned long start = (unsigned long)pfn_to_page(0x20000);
	ASSERT_EQ(memmap_range_populate(start, start + 2 * PAGE_SIZE, 1), 0);
	char line[80];
	snprintf(line, sizeof(line), "[%lx-%lx] potential offnode page_structs\n", start,
	         start + PAGE_SIZE - 1);
	EXPECT_TRUE(logged(line)) << host_log();
	snprintf(line, sizeof(line), "[%lx-%lx] potential offnode page_structs\n", start + PAGE_SIZE,
	         start + 2 * PAGE_SIZE - 1);
	EXPECT_TRUE(logged(line)) << host_log();
}

TEST_F(Sparse, MapBackingFailureDropsTheSection)
{
	// Once the slab allocator works, map memory comes from the page
	// allocator, which may fail. Two tables and 16 map pages back a section.
	g_slab_ready = true;
	sections_mark_present(0, 0x4000, 0x8000);
	sections_mark_present(0, 0x8000, 0xc000);
	for (int i = 0; i < 18; i++)
		host_page_alloc_queue(pfn_to_page(kWinPfn + i));
	sparse_maps_setup();

	EXPECT_TRUE(valid_section(__nr_to_section(1)));
	EXPECT_EQ(__nr_to_section(2)->section_mem_map, 0u);
	EXPECT_FALSE(present_section(__nr_to_section(2)));
	EXPECT_TRUE(logged("sparse_early_mem_map_alloc: sparsemem memory map backing failed some "
	                   "memory will not be available\n"))
		<< host_log();
	EXPECT_EQ(host_page_allocs().size(), 19u);
}

TEST_F(Sparse, BlockAllocatorPathsAndTheBuffer)
{
	add_window(0);
	// Boot memory: aligned to its own size.
	void *block = vmemmap_block_alloc(4 * PAGE_SIZE, 0);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ((u64)block % (4 * PAGE_SIZE), 0u);
	EXPECT_TRUE(memblock_is_reserved_addr((u64)block));

	// The page allocator: the order of the size, on this CPU's node for -1.
	g_slab_ready = true;
	host_page_alloc_queue(pfn_to_page(kWinPfn + 8));
	EXPECT_EQ(vmemmap_block_alloc(3 * PAGE_SIZE, NUMA_NO_NODE), (void *)(kWin + 8 * P));
	EXPECT_EQ(vmemmap_block_alloc(PAGE_SIZE, 2), nullptr);
	ASSERT_EQ(host_page_allocs().size(), 2u);
	EXPECT_EQ(host_page_allocs()[0].gfp, GFP_KERNEL | __GFP_ZERO | __GFP_RETRY_MAYFAIL);
	EXPECT_EQ(host_page_allocs()[0].order, 2u);
	EXPECT_EQ(host_page_allocs()[0].nid, 0);
	EXPECT_EQ(host_page_allocs()[1].order, 0u);
	EXPECT_EQ(host_page_allocs()[1].nid, 2);

	// A buffer serves aligned pieces while it has room.
	vmemmap_buf = (void *)(kWin + 100 * P + 8);
	vmemmap_buf_end = (void *)(kWin + 103 * P);
	EXPECT_EQ(vmemmap_buffer_alloc(PAGE_SIZE, 0), (void *)(kWin + 101 * P));
	EXPECT_EQ(vmemmap_buffer_alloc(PAGE_SIZE, 0), (void *)(kWin + 102 * P));
	EXPECT_EQ(vmemmap_buf, (void *)(kWin + 103 * P));
	host_page_alloc_queue(pfn_to_page(kWinPfn + 9));
	EXPECT_EQ(vmemmap_buffer_alloc(PAGE_SIZE, 0), (void *)(kWin + 9 * P));
	EXPECT_EQ(vmemmap_buf, (void *)(kWin + 103 * P));
}

TEST_F(Sparse, PageFlagsLayoutReport)
{
	pageflags_layout_report();
	EXPECT_EQ(host_log(), "");
	mminit_loglevel = 3;
	pageflags_layout_report();
	EXPECT_EQ(host_log(),
	          KERN_DEBUG "mminit::pageflags_layout_widths Section 0 Node 6 Zone 2 Lastcpupid 20 Flags 24\n"
	          KERN_DEBUG "mminit::pageflags_layout_shifts Section 18 Node 6 Zone 2 Lastcpupid 20\n"
	          KERN_DEBUG "mminit::pageflags_layout_pgshifts Section 0 Node 58 Zone 56 Lastcpupid 36\n"
	          KERN_DEBUG "mminit::pageflags_layout_nodezoneid Node/Zone ID: 64 -> 56\n"
	          KERN_DEBUG "mminit::pageflags_layout_usage location: 64 -> 36 layout 36 -> 24 unused 24 -> 0 page-flags\n");
}

} // namespace
} // namespace mmboot
