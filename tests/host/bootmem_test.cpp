// The hand-over of boot memory: block orders of the released ranges, the
// reserved and no-map regions, the managed counts (also when the hand-over
// runs twice), the later releases (free_reserved_area, bootmem_free_late),
// the memory summary and the boot-allocation interface.
#include <algorithm>
#include "mm_boot_fixture.h"

namespace mmboot {
namespace {

using Bootmem = MmBoot;

struct Block {
	unsigned long pfn;
	unsigned int order;
	bool operator==(const Block &o) const { return pfn == o.pfn && order == o.order; }
};

std::ostream &operator<<(std::ostream &os, const Block &b)
{
	return os << std::hex << "{0x" << b.pfn << std::dec << ", " << b.order << "}";
}

struct Bytes {
	u64 start, end;
};

std::vector<Block> freed_blocks()
{
	std::vector<Block> out;
	for (const HostPageFree &f : host_page_frees())
		out.push_back({page_to_pfn(f.page), f.order});
	return out;
}

TEST_F(Bootmem, ReleasedRangesSplitIntoNaturallyAlignedBlocks)
{
	const u64 A = PFN_PHYS(0x10000);
	const struct {
		const char *what;
		unsigned long mem_start, mem_end; // frames of node 0's memory
		std::vector<Bytes> reserved;
		unsigned long max_low;
		std::vector<Block> blocks;
	} cases[] = {
		{"[0x10001, 0x10010)", 0x10000, 0x10020, {{A, A + P}, {A + 0x10 * P, A + 0x20 * P}}, kMapPfns,
		 {{0x10001, 0}, {0x10002, 1}, {0x10004, 2}, {0x10008, 3}}},
		{"[0x10000, 0x10007)", 0x10000, 0x10020, {{A + 7 * P, A + 0x20 * P}}, kMapPfns,
		 {{0x10000, 2}, {0x10004, 1}, {0x10006, 0}}},
		{"no whole page", 0x10000, 0x10020, {{A, A + 0x100}, {A + P - 0x100, A + 0x20 * P}}, kMapPfns,
		 {}},
		{"partial pages at both ends are kept", 0x10000, 0x10020,
		 {{A, A + 0x100}, {A + 3 * P - 1, A + 0x20 * P}}, kMapPfns, {{0x10001, 0}}},
		{"orders stop at 13", 0x10000, 0x18000, {}, kMapPfns,
		 {{0x10000, 13}, {0x12000, 13}, {0x14000, 13}, {0x16000, 13}}},
		{"frame 0 starts a largest block", 0, 0x2001, {}, kMapPfns, {{0, 13}, {0x2000, 0}}},
		{"the highest low frame ends the release", 0x10000, 0x10020, {}, 0x10005,
		 {{0x10000, 2}, {0x10004, 0}}},
	};
	for (const auto &c : cases) {
		Reset();
		SCOPED_TRACE(c.what);
		add(c.mem_start, c.mem_end, 0);
		for (const Bytes &r : c.reserved)
			memblock_reserve(r.start, r.end - r.start);
		zones_setup(0x20000, 0x20000);
		max_low_pfn = c.max_low;

		unsigned long expected = 0;
		for (const Block &b : c.blocks)
			expected += 1UL << b.order;
		EXPECT_EQ(bootmem_release_all(), expected);
		EXPECT_EQ(totalram_pages, expected);
		EXPECT_EQ(zone(0, ZONE_DMA).managed_pages, expected);
		EXPECT_EQ(freed_blocks(), c.blocks);
		for (const HostPageFree &f : host_page_frees()) {
			EXPECT_EQ(f.refcount, 1);
			for (unsigned long i = 0; i < (1UL << f.order); i++) {
				EXPECT_FALSE(PageReserved(&f.page[i]));
				EXPECT_EQ(page_ref_count(&f.page[i]), i ? 0 : 1);
			}
		}
	}
}

TEST_F(Bootmem, ReservedRegionsAreMarkedAndNoMapMemoryIsSkipped)
{
	const u64 A = PFN_PHYS(0x10000);
	add(0x10000, 0x10010, 0);
	add(0x10010, 0x10020, 0, MEMBLOCK_NOMAP);
	// Rounded outwards: frames 3-5 and frame 8 (one byte).
	memblock_reserve(A + 3 * P + 5, 2 * P - 4);
	memblock_reserve(A + 8 * P, 1);
	zones_setup(0x20000, 0x20000);
	// Reserved frames stay with whoever reserved them; a released one is
	// marked too, from an earlier owner.
	SetPageReserved(pfn_to_page(0x10001));

	EXPECT_EQ(bootmem_release_all(), 16u - 4);
	std::vector<unsigned long> heads;
	for (const Block &b : freed_blocks()) {
		EXPECT_LT(b.pfn, 0x10010u) << "no-map memory released";
		heads.push_back(b.pfn);
	}
	for (unsigned long pfn = 0x10000; pfn < 0x10010; pfn++) {
		bool reserved = (pfn >= 0x10003 && pfn <= 0x10005) || pfn == 0x10008;
		bool head = std::find(heads.begin(), heads.end(), pfn) != heads.end();
		EXPECT_EQ(PageReserved(pfn_to_page(pfn)), reserved) << std::hex << pfn;
		EXPECT_EQ(page_ref_count(pfn_to_page(pfn)), reserved || head ? 1 : 0) << std::hex << pfn;
	}
}

TEST_F(Bootmem, SecondHandOverKeepsTheManagedCounts)
{
	const u64 A = PFN_PHYS(0x10000);
	add(0x10000, 0x10020, 0);
	memblock_reserve(A + 0x10 * P, 0x10 * P);
	zones_setup(0x20000, 0x20000);
	EXPECT_EQ(zone(0, ZONE_DMA).managed_pages, 0x20u - 1);   // the boot estimate

	EXPECT_EQ(bootmem_release_all(), 0x10u);
	EXPECT_EQ(zone(0, ZONE_DMA).managed_pages, 0x10u);
	memblock_free(A + 0x10 * P, 8 * P);
	EXPECT_EQ(bootmem_release_all(), 0x18u);
	EXPECT_EQ(zone(0, ZONE_DMA).managed_pages, 0x10u + 0x18);
	EXPECT_EQ(totalram_pages, 0x10u + 0x18);
}

TEST_F(Bootmem, FreeReservedAreaPoisonsOnlyByteValues)
{
	add_window(0);
	zones_setup(0x20000, 0x30000);
	boot_mem_reserve_range(kWin, kWin + kNodeWin);
	memset((void *)kWin, 0x11, 80 * P);

	const struct {
		int poison;
		int fill;
	} cases[] = {{0xa5, 0xa5}, {0, 0}, {256, 0x11}, {-1, 0x11}};
	unsigned long base = 10;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.poison);
		host_page_alloc_reset();
		host_log().clear();
		unsigned long managed = zone(0, ZONE_NORMAL).managed_pages, total = totalram_pages;
		// Partial pages at both ends are left alone.
		void *start = (void *)(kWin + base * P + 1), *end = (void *)(kWin + (base + 9) * P + 5);
		EXPECT_EQ(free_reserved_area(start, end, c.poison, "test"), 8u);
		EXPECT_TRUE(logged(KERN_INFO "Freeing test memory: 512K\n")) << host_log();

		const auto *bytes = (const unsigned char *)kWin;
		EXPECT_EQ(bytes[base * P], 0x11);
		EXPECT_EQ(bytes[(base + 9) * P], 0x11);
		for (unsigned long pfn = base + 1; pfn < base + 9; pfn++) {
			EXPECT_EQ(bytes[pfn * P], c.fill);
			EXPECT_EQ(bytes[pfn * P + P - 1], c.fill);
			EXPECT_FALSE(PageReserved(pfn_to_page(kWinPfn + pfn)));
		}
		EXPECT_TRUE(PageReserved(pfn_to_page(kWinPfn + base)));
		EXPECT_TRUE(PageReserved(pfn_to_page(kWinPfn + base + 9)));
		ASSERT_EQ(host_page_frees().size(), 8u);
		for (const HostPageFree &f : host_page_frees()) {
			EXPECT_EQ(f.order, 0u);
			EXPECT_EQ(f.refcount, 1);
		}
		EXPECT_EQ(host_page_frees()[0].page, pfn_to_page(kWinPfn + base + 1));
		EXPECT_EQ(zone(0, ZONE_NORMAL).managed_pages, managed + 8);
		EXPECT_EQ(totalram_pages, total + 8);
		base += 16;
	}

	// Without a name nothing is printed; an empty range frees nothing.
	host_log().clear();
	EXPECT_EQ(free_reserved_area((void *)(kWin + 100 * P), (void *)(kWin + 101 * P), -1, nullptr), 1u);
	EXPECT_EQ(free_reserved_area((void *)(kWin + 200 * P + 1), (void *)(kWin + 201 * P), -1, nullptr),
	          0u);
	EXPECT_EQ(log_lines(), "");
}

TEST_F(Bootmem, LateFreeReleasesWholePagesOneByOne)
{
	add(0x10000, 0x10010, 0);
	zones_setup(0x20000, 0x20000);
	bootmem_release_all();
	host_page_alloc_reset();
	unsigned long total = totalram_pages, managed = zone(0, ZONE_DMA).managed_pages;
	g_leak_calls.clear();

	phys_addr_t addr = PFN_PHYS(0x10002) + 10;
	bootmem_free_late(addr, 3 * P);
	ASSERT_EQ(g_leak_calls.size(), 1u);
	EXPECT_FALSE(g_leak_calls[0].alloc);
	EXPECT_EQ(g_leak_calls[0].addr, addr);
	EXPECT_EQ(g_leak_calls[0].size, 3 * P);
	EXPECT_EQ(freed_blocks(), (std::vector<Block>{{0x10003, 0}, {0x10004, 0}}));
	EXPECT_EQ(totalram_pages, total + 2);
	EXPECT_EQ(zone(0, ZONE_DMA).managed_pages, managed + 2);
}

TEST_F(Bootmem, MemorySummary)
{
	add(0x10000, 0x10100, 0);
	zones_setup(0x20000, 0x20000);
	totalram_pages = 200;
	g_free_pages = 150;
	mem_boot_report(nullptr);
	mem_boot_report("extra");
	// The host's linker owns _edata and __bss_start, so the data and bss
	// sizes are not the fixture's here.
	std::string log = log_lines();
	size_t first = log.find(KERN_INFO "Memory: "), second = log.find(KERN_INFO "Memory: ", first + 1);
	ASSERT_NE(second, std::string::npos) << log;
	std::string one = log.substr(first, second - first), two = log.substr(second);
	for (const std::string &line : {one, two}) {
		EXPECT_EQ(line.rfind(KERN_INFO "Memory: 9600K/16384K available (64K kernel code, ", 0), 0u)
			<< line;
		EXPECT_NE(line.find("K rwdata, 32K rodata, 64K init, "), std::string::npos) << line;
	}
	EXPECT_EQ(one.substr(one.find("K bss, ")), "K bss, 3584K reserved, 0K cma-reserved)\n");
	EXPECT_EQ(two.substr(two.find("K bss, ")), "K bss, 3584K reserved, 0K cma-reserved, extra)\n");
}

TEST_F(Bootmem, BootAllocations)
{
	add_window(0);
	// Allocations come from the top of the node's memory: dirty it first.
	memset((void *)(kWin + kNodeWin - 16 * P), 0xff, 16 * P);

	void *a = bootmem_alloc_core(0, 1000, 0, 0, ~0ULL);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ((u64)a % 128, 0u);
	EXPECT_GE((u64)a, kWin);
	EXPECT_TRUE(memblock_is_reserved_addr((u64)a));
	EXPECT_EQ(((unsigned char *)a)[0], 0);
	EXPECT_EQ(((unsigned char *)a)[999], 0);
	ASSERT_EQ(g_leak_calls.size(), 1u);
	EXPECT_TRUE(g_leak_calls[0].alloc);
	EXPECT_EQ(g_leak_calls[0].addr, (u64)a);

	// The limit is capped at the boot allocation limit.
	memblock_set_limit(kWin + P * 4);
	void *low = bootmem_alloc_low(P, P, 0);
	EXPECT_EQ((u64)low, kWin + 3 * P);
	memblock_set_limit(~0ULL);

	// A goal above all memory is given up.
	void *b = bootmem_alloc_nopanic(P, P, kWin + kWinSize);
	EXPECT_NE(b, nullptr);
	EXPECT_EQ(bootmem_alloc_nopanic(kWinSize, P, 0), nullptr);
	EXPECT_EQ(bootmem_alloc_low_nopanic(kWinSize, P, 0), nullptr);

	// Node allocations prefer the node, then any node.
	g_nodes[1].node_id = 1;
	EXPECT_LT((u64)bootmem_alloc_node_nopanic(&g_nodes[1], P, P, 0), kWin + kNodeWin);
	add_window(1);
	u64 on1 = (u64)bootmem_alloc_node(&g_nodes[1], P, P, 0);
	EXPECT_GE(on1, kWin + kNodeWin);
	EXPECT_LT(on1, kWin + 2 * kNodeWin);

	// Mirrored memory first, with a warning when there is none.
	memblock_has_mirror = true;
	EXPECT_NE(bootmem_alloc(P, P, 0), nullptr);
	EXPECT_TRUE(logged("Could not allocate ")) << host_log();
	memblock_has_mirror = false;

	g_leak_calls.clear();
	bootmem_free((u64)a, 1000);
	EXPECT_FALSE(memblock_is_reserved_addr((u64)a));
	ASSERT_EQ(g_leak_calls.size(), 1u);
	EXPECT_FALSE(g_leak_calls[0].alloc);
}

TEST_F(Bootmem, LateBootAllocationsUseTheSlabAllocator)
{
	add_window(0);
	g_slab_ready = true;
	void *p = bootmem_alloc(100, 0, 0);
	ASSERT_NE(p, nullptr);
	EXPECT_TRUE((u64)p < kWin || (u64)p >= kWin + kWinSize) << "not boot memory";
	EXPECT_TRUE(logged("WARNING")) << host_log();
	EXPECT_NE(bootmem_alloc_node_nopanic(&g_nodes[0], 100, 0, 0), nullptr);
	EXPECT_EQ(memblock_reserved_total(), 0u);
}

TEST_F(Bootmem, FailedBootAllocationsPanic)
{
	add_window(0);
	EXPECT_DEATH(bootmem_alloc(kWinSize, P, 0), "Out of memory");
	EXPECT_DEATH(bootmem_alloc_node(&g_nodes[0], kWinSize, P, 0), "Out of memory");
	EXPECT_DEATH(bootmem_alloc_low_node(&g_nodes[0], kWinSize, P, 0), "Out of memory");
}

} // namespace
} // namespace mmboot
