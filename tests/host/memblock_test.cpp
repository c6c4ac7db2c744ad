// Boot memory regions on a synthetic memory map: adding, reserving and
// removing at every boundary relation, nodes and flags kept apart, growth of
// the region arrays past their static size, the free-range iterators and the
// allocator against a brute-force model, the limit functions, the queries
// and the debug output.
//
// Physical and virtual addresses are the same here (memstart_addr and
// kimage_voffset of the host support make __va and __pa the identity); tests that write
// to boot memory keep it inside a window mapped at kWin.
#include <sys/mman.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/memblock.h>
#include <zorva/kmemleak.h>
#include <zorva/bootmem.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <asm/memory.h>
#include "memblock_reset.h"

namespace {

bool g_slab_ready;

struct LeakCall {
	bool alloc;
	u64 addr;
	u64 size;
};
std::vector<LeakCall> g_leak_calls;
std::vector<std::pair<u64, u64>> g_late_frees;

} // namespace

extern "C" {
bool slab_ready(void) { return g_slab_ready; }

void kmemleak_alloc(const void *ptr, size_t size, int, gfp_t)
{
	g_leak_calls.push_back({true, (u64)ptr, size});
}

void kmemleak_free_part_phys(phys_addr_t phys, size_t size)
{
	g_leak_calls.push_back({false, phys, size});
}

void bootmem_free_late(phys_addr_t addr, phys_addr_t size) { g_late_frees.push_back({addr, size}); }
}

namespace {

constexpr u64 P = PAGE_SIZE; // 64 KiB
constexpr u64 kWin = 0x600000000000ULL;
constexpr u64 kWinSize = 64ULL << 20;
constexpr int kNone = MAX_NUMNODES;

struct Region {
	u64 base, size;
	unsigned long flags;
	int nid;
	bool operator==(const Region &o) const
	{
		return base == o.base && size == o.size && flags == o.flags && nid == o.nid;
	}
};

std::ostream &operator<<(std::ostream &os, const Region &r)
{
	return os << std::hex << "[0x" << r.base << "+0x" << r.size << " f" << r.flags << std::dec
	          << " n" << r.nid << "]";
}

using Regions = std::vector<Region>;

Regions regions_of(const struct memblock_list &t)
{
	Regions out;
	if (t.cnt == 1 && t.regions[0].size == 0)
		return out;
	for (unsigned long i = 0; i < t.cnt; i++)
		out.push_back({t.regions[i].base, t.regions[i].size, t.regions[i].flags, t.regions[i].nid});
	return out;
}

// Sorted, disjoint, merged, and total_size is the sum; an empty list holds
// one all-zero region of no node.
void expect_invariants(const struct memblock_list &t)
{
	ASSERT_GE(t.cnt, 1u);
	ASSERT_LE(t.cnt, t.max);
	if (t.regions[0].size == 0) {
		EXPECT_EQ(t.cnt, 1u);
		EXPECT_EQ(t.regions[0].base, 0u);
		EXPECT_EQ(t.regions[0].nid, kNone);
		EXPECT_EQ(t.total_size, 0u);
		return;
	}
	u64 sum = 0;
	for (unsigned long i = 0; i < t.cnt; i++) {
		const auto &r = t.regions[i];
		EXPECT_NE(r.size, 0u) << t.name << " " << i;
		sum += r.size;
		if (i + 1 < t.cnt) {
			const auto &n = t.regions[i + 1];
			EXPECT_LE(r.base + r.size, n.base) << t.name << " " << i;
			EXPECT_FALSE(r.base + r.size == n.base && r.nid == n.nid && r.flags == n.flags)
				<< t.name << " unmerged at " << i;
		}
	}
	EXPECT_EQ(t.total_size, sum) << t.name;
}

void *map_window()
{
	static void *win = [] {
		void *p = mmap((void *)kWin, kWinSize, PROT_READ | PROT_WRITE,
		               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
		return p == MAP_FAILED ? nullptr : p;
	}();
	return win;
}

class Memblock : public ::testing::Test {
protected:
	void SetUp() override
	{
		memblock_reset_for_test();
		g_slab_ready = false;
		g_leak_calls.clear();
		g_late_frees.clear();
		host_log().clear();
		ASSERT_EQ(map_window(), (void *)kWin);
	}
	void TearDown() override
	{
		expect_invariants(memblock.memory);
		expect_invariants(memblock.reserved);
	}
};

// ---- Adding and removing ----

struct Range {
	u64 base, size;
};

TEST_F(Memblock, AddAtEveryBoundaryRelation)
{
	const struct {
		const char *what;
		std::vector<Range> before;
		Range add;
		std::vector<Range> after;
	} cases[] = {
		{"into empty", {}, {0x1000, 0x2000}, {{0x1000, 0x2000}}},
		{"overlapping the top", {{0x1000, 0x2000}}, {0x2000, 0x3000}, {{0x1000, 0x4000}}},
		{"overlapping the bottom", {{0x3000, 0x2000}}, {0x1000, 0x3000}, {{0x1000, 0x4000}}},
		{"adjacent above", {{0x1000, 0x1000}}, {0x2000, 0x1000}, {{0x1000, 0x2000}}},
		{"adjacent below", {{0x2000, 0x1000}}, {0x1000, 0x1000}, {{0x1000, 0x2000}}},
		{"contained", {{0x1000, 0x4000}}, {0x2000, 0x1000}, {{0x1000, 0x4000}}},
		{"identical", {{0x1000, 0x4000}}, {0x1000, 0x4000}, {{0x1000, 0x4000}}},
		{"containing", {{0x2000, 0x1000}}, {0x1000, 0x4000}, {{0x1000, 0x4000}}},
		{"disjoint above", {{0x1000, 0x1000}}, {0x3000, 0x1000}, {{0x1000, 0x1000}, {0x3000, 0x1000}}},
		{"disjoint between",
		 {{0x1000, 0x1000}, {0x5000, 0x1000}},
		 {0x3000, 0x1000},
		 {{0x1000, 0x1000}, {0x3000, 0x1000}, {0x5000, 0x1000}}},
		{"filling a gap exactly", {{0x1000, 0x1000}, {0x3000, 0x1000}}, {0x2000, 0x1000}, {{0x1000, 0x3000}}},
		{"spanning several",
		 {{0x1000, 0x1000}, {0x3000, 0x1000}, {0x5000, 0x1000}, {0x9000, 0x1000}},
		 {0x1800, 0x4000},
		 {{0x1000, 0x5000}, {0x9000, 0x1000}}},
		{"size 0", {{0x1000, 0x1000}}, {0x3000, 0}, {{0x1000, 0x1000}}},
		{"capped at the end of the address space", {}, {~0ULL - 0xfff, 0x10000}, {{~0ULL - 0xfff, 0xfff}}},
	};
	for (bool reserved : {false, true}) {
		for (const auto &c : cases) {
			SetUp();
			auto &list = reserved ? memblock.reserved : memblock.memory;
			auto add = reserved ? memblock_reserve : memblock_add;
			for (const auto &r : c.before)
				ASSERT_EQ(add(r.base, r.size), 0);
			EXPECT_EQ(add(c.add.base, c.add.size), 0) << c.what;
			Regions want;
			for (const auto &r : c.after)
				want.push_back({r.base, r.size, 0, kNone});
			EXPECT_EQ(regions_of(list), want) << c.what << (reserved ? " (reserved)" : " (memory)");
			expect_invariants(list);
			// The other list is untouched.
			EXPECT_TRUE(regions_of(reserved ? memblock.memory : memblock.reserved).empty());
		}
	}
}

TEST_F(Memblock, RemoveAndFreeSplitAtEveryBoundary)
{
	const struct {
		const char *what;
		Range remove;
		std::vector<Range> after;
	} cases[] = {
		{"the middle", {0x3000, 0x1000}, {{0x1000, 0x2000}, {0x4000, 0x2000}, {0x8000, 0x2000}}},
		{"the head", {0x1000, 0x1000}, {{0x2000, 0x4000}, {0x8000, 0x2000}}},
		{"the tail", {0x5000, 0x1000}, {{0x1000, 0x4000}, {0x8000, 0x2000}}},
		{"a whole region", {0x8000, 0x2000}, {{0x1000, 0x5000}}},
		{"across a gap into two regions", {0x5000, 0x4000}, {{0x1000, 0x4000}, {0x9000, 0x1000}}},
		{"covering everything", {0, 0x10000}, {}},
		{"everything, with an overflowing size", {0, ~0ULL}, {}},
		{"only a gap", {0x6000, 0x2000}, {{0x1000, 0x5000}, {0x8000, 0x2000}}},
		{"nothing", {0x3000, 0}, {{0x1000, 0x5000}, {0x8000, 0x2000}}},
	};
	for (bool reserved : {false, true}) {
		for (const auto &c : cases) {
			SetUp();
			auto &list = reserved ? memblock.reserved : memblock.memory;
			auto add = reserved ? memblock_reserve : memblock_add;
			auto remove = reserved ? memblock_free : memblock_remove_region;
			ASSERT_EQ(add(0x1000, 0x5000), 0);
			ASSERT_EQ(add(0x8000, 0x2000), 0);
			EXPECT_EQ(remove(c.remove.base, c.remove.size), 0) << c.what;
			Regions want;
			for (const auto &r : c.after)
				want.push_back({r.base, r.size, 0, kNone});
			EXPECT_EQ(regions_of(list), want) << c.what << (reserved ? " (reserved)" : " (memory)");
			expect_invariants(list);
		}
	}
}

TEST_F(Memblock, FreeingTellsTheLeakDetector)
{
	ASSERT_EQ(memblock_reserve(0x10000, 0x30000), 0);
	EXPECT_EQ(memblock_free(0x20000, 0x10000), 0);
	ASSERT_EQ(g_leak_calls.size(), 1u);
	EXPECT_FALSE(g_leak_calls[0].alloc);
	EXPECT_EQ(g_leak_calls[0].addr, 0x20000u);
	EXPECT_EQ(g_leak_calls[0].size, 0x10000u);
	__memblock_free_early(0x10000, 0x10000);
	EXPECT_EQ(g_leak_calls.size(), 2u);
	EXPECT_EQ(regions_of(memblock.reserved), (Regions{{0x30000, 0x10000, 0, kNone}}));
	// After the hand-over the pages go to the page allocator instead.
	__memblock_free_late(0x30000, 0x10000);
	EXPECT_EQ(g_late_frees, (std::vector<std::pair<u64, u64>>{{0x30000, 0x10000}}));
}

// ---- Nodes and flags ----

TEST_F(Memblock, NodesAndFlagsAreKeptApart)
{
	ASSERT_EQ(memblock_add_on_node(0x10000, 0x10000, 0), 0);
	ASSERT_EQ(memblock_add_on_node(0x20000, 0x10000, 1), 0);
	ASSERT_EQ(memblock_add_on_node(0x30000, 0x10000, 1), 0);
	EXPECT_EQ(regions_of(memblock.memory),
	          (Regions{{0x10000, 0x10000, 0, 0}, {0x20000, 0x20000, 0, 1}}));

	// A flag splits a region at both borders; clearing it merges again.
	ASSERT_EQ(memblock_flag_nomap(0x24000, 0x8000), 0);
	EXPECT_EQ(regions_of(memblock.memory),
	          (Regions{{0x10000, 0x10000, 0, 0},
	                   {0x20000, 0x4000, 0, 1},
	                   {0x24000, 0x8000, MEMBLOCK_NOMAP, 1},
	                   {0x2c000, 0x14000, 0, 1}}));
	ASSERT_EQ(memblock_flag_hotplug(0x28000, 0x8000), 0);
	EXPECT_EQ(memblock.memory.cnt, 6u);
	ASSERT_EQ(memblock_unflag_nomap(0x20000, 0x20000), 0);
	ASSERT_EQ(memblock_unflag_hotplug(0x20000, 0x20000), 0);
	EXPECT_EQ(regions_of(memblock.memory),
	          (Regions{{0x10000, 0x10000, 0, 0}, {0x20000, 0x20000, 0, 1}}));

	EXPECT_FALSE(memblock_has_mirror);
	ASSERT_EQ(memblock_flag_mirror(0x10000, 0x8000), 0);
	EXPECT_TRUE(memblock_has_mirror);
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{0x10000, 0x8000, MEMBLOCK_MIRROR, 0},
	                                                {0x18000, 0x8000, 0, 0},
	                                                {0x20000, 0x20000, 0, 1}}));

	// Assigning a node splits at the borders and merges with equal
	// neighbours.
	SetUp();
	ASSERT_EQ(memblock_add(0x10000, 0x30000), 0);
	ASSERT_EQ(memblock_assign_node(0x20000, 0x20000, &memblock.memory, 1), 0);
	EXPECT_EQ(regions_of(memblock.memory),
	          (Regions{{0x10000, 0x10000, 0, kNone}, {0x20000, 0x20000, 0, 1}}));
	ASSERT_EQ(memblock_assign_node(0, 0x20000, &memblock.memory, 1), 0);
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{0x10000, 0x30000, 0, 1}}));
}

TEST_F(Memblock, OverlappingAddKeepsExistingNodeAndWarnsOnlyBetweenNewParts)
{
	ASSERT_EQ(memblock_add_on_node(0x20000, 0x10000, 1), 0);
	ASSERT_EQ(memblock_add_on_node(0x10000, 0x30000, 0), 0);
	EXPECT_EQ(regions_of(memblock.memory),
	          (Regions{{0x10000, 0x10000, 0, 0}, {0x20000, 0x10000, 0, 1}, {0x30000, 0x10000, 0, 0}}));
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);

	// A region at the edge of the range separates nothing.
	SetUp();
	ASSERT_EQ(memblock_add_on_node(0x20000, 0x10000, 1), 0);
	ASSERT_EQ(memblock_add_on_node(0x10000, 0x20000, 0), 0);
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{0x10000, 0x10000, 0, 0}, {0x20000, 0x10000, 0, 1}}));
	EXPECT_EQ(host_log().find("WARNING"), std::string::npos);
}

TEST_F(Memblock, TrimToAlignment)
{
	ASSERT_EQ(memblock_add(0x10000, 0x30000), 0);       // already aligned
	ASSERT_EQ(memblock_add(0x41000, 0x2e000), 0);       // shrinks to [0x50000, 0x60000)
	ASSERT_EQ(memblock_add_on_node(0x81000, 0x8000, 1), 0); // holds no whole page
	ASSERT_EQ(memblock_add(0xa0000, 0x18000), 0);       // loses its tail
	memblock_trim_to_alignment(P);
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{0x10000, 0x30000, 0, kNone},
	                                                {0x50000, 0x10000, 0, kNone},
	                                                {0xa0000, 0x10000, 0, kNone}}));
}

// ---- Growing the arrays ----

// Adds n one-page regions a page apart at base, as memory or reserved.
void add_distinct(int (*add)(phys_addr_t, phys_addr_t), u64 base, int n)
{
	for (int i = 0; i < n; i++)
		ASSERT_EQ(add(base + 2 * i * P, P), 0) << i;
}

TEST_F(Memblock, NoGrowthBeforeResizeIsAllowed)
{
	add_distinct(memblock_add, kWin, MEMBLOCK_INIT_REGIONS - 1);
	// Removing makes sure of room for two splits first, even with one
	// entry spare.
	EXPECT_EQ(memblock_remove_region(kWin + P / 4, P / 2), -ENOMEM);
	EXPECT_EQ(memblock.memory.cnt, (unsigned long)MEMBLOCK_INIT_REGIONS - 1);
	add_distinct(memblock_add, kWin + 2 * (MEMBLOCK_INIT_REGIONS - 1) * P, 1);
	EXPECT_EQ(memblock_add(kWin + 2 * MEMBLOCK_INIT_REGIONS * P, P), -ENOMEM);
	EXPECT_EQ(memblock.memory.cnt, (unsigned long)MEMBLOCK_INIT_REGIONS);
	EXPECT_EQ(memblock.memory.max, (unsigned long)MEMBLOCK_INIT_REGIONS);
	EXPECT_EQ(host_log(), "");
	// Adding what is already covered needs no room.
	EXPECT_EQ(memblock_add(kWin, P), 0);
}

TEST_F(Memblock, MemoryArrayDoublesFromMemblockItself)
{
	memblock_verbose = true;
	memblock_resize_allow();
	add_distinct(memblock_add, kWin, MEMBLOCK_INIT_REGIONS);
	host_log().clear();
	u64 top = kWin + 2 * MEMBLOCK_INIT_REGIONS * P;
	ASSERT_EQ(memblock_add(top, P), 0);
	EXPECT_EQ(memblock.memory.max, 256u);
	EXPECT_EQ(memblock.memory.cnt, 129u);
	// The new array takes the highest free page, which is in the highest
	// region before the one being added.
	u64 bytes = 256 * sizeof(struct memblock_area);
	u64 first = top - 2 * P;
	EXPECT_EQ((u64)memblock.memory.regions, first);
	EXPECT_EQ(regions_of(memblock.reserved), (Regions{{first, P, 0, kNone}}));
	char line[128];
	snprintf(line, sizeof(line), "memblock: memory is doubled to 256 at [%#010llx-%#010llx]\n", first,
	         first + bytes - 1);
	EXPECT_NE(host_log().find(line), std::string::npos) << host_log();
	for (int i = 0; i < MEMBLOCK_INIT_REGIONS; i++)
		EXPECT_EQ(memblock.memory.regions[i].base, kWin + 2 * i * P);
	EXPECT_EQ(memblock.memory.regions[128].base, top);

	// Doubling again gives the first grown array back.
	add_distinct(memblock_add, top + 2 * P, 127);
	ASSERT_EQ(memblock.memory.cnt, 256u);
	ASSERT_EQ(memblock_add(top + 2 * 128 * P, P), 0);
	EXPECT_EQ(memblock.memory.max, 512u);
	u64 second = (u64)memblock.memory.regions;
	EXPECT_EQ(second, top + 2 * 127 * P);
	EXPECT_EQ(regions_of(memblock.reserved), (Regions{{second, P, 0, kNone}}));
}

TEST_F(Memblock, ReservedArrayDoublesOutsideTheRangeBeingReserved)
{
	memblock_resize_allow();
	ASSERT_EQ(memblock_add(kWin, 32 << 20), 0);
	add_distinct(memblock_reserve, kWin, MEMBLOCK_INIT_REGIONS);
	// The 129th region is the top MiB, where a top-down search would look
	// first.
	u64 range = kWin + (31 << 20);
	ASSERT_EQ(memblock_reserve(range, 1 << 20), 0);
	EXPECT_EQ(memblock.reserved.max, 256u);
	EXPECT_EQ((u64)memblock.reserved.regions, range - P);
	// The array sits right below the range and merges with it.
	EXPECT_EQ(memblock.reserved.regions[128].base, range - P);
	EXPECT_EQ(memblock.reserved.regions[128].size, P + (1 << 20));
}

TEST_F(Memblock, ArraysComeFromTheSlabAllocatorOnceItWorks)
{
	memblock_resize_allow();
	g_slab_ready = true;
	long live = host_kmalloc_live();
	add_distinct(memblock_reserve, kWin, MEMBLOCK_INIT_REGIONS + 1);
	EXPECT_EQ(memblock.reserved.max, 256u);
	EXPECT_TRUE(memblock_reserved_in_slab);
	EXPECT_EQ(host_kmalloc_live(), live + 1);
	// Nothing of memblock's is reserved for it.
	EXPECT_EQ(memblock.reserved.cnt, 129u);
	add_distinct(memblock_reserve, kWin + 2 * 129 * P, 128);
	EXPECT_EQ(memblock.reserved.max, 512u);
	EXPECT_EQ(host_kmalloc_live(), live + 1);
}

TEST_F(Memblock, FailedDoublingIsReported)
{
	memblock_resize_allow();
	add_distinct(memblock_reserve, kWin, MEMBLOCK_INIT_REGIONS);
	// No memory at all: nowhere to put a new array.
	EXPECT_EQ(memblock_reserve(kWin + 0x1000000, P), -ENOMEM);
	EXPECT_NE(host_log().find("memblock: Failed to double reserved array from 128 to 256 entries !\n"),
	          std::string::npos);
	EXPECT_EQ(memblock.reserved.cnt, 128u);
}

// The bottom-up warning comes once per boot, so this runs before the
// model below can trigger it.
TEST_F(Memblock, BottomUpStartsAboveTheKernelImage)
{
	memblock.alloc_upwards = true;
	ASSERT_EQ(memblock_add(kWin, 0x400000), 0);
	EXPECT_EQ(memblock_alloc_in_range(0x1000, 0x10000, 0, 0, NUMA_NO_NODE, 0), kWin);
	EXPECT_EQ(memblock_alloc_in_range(0x1000, 0x10000, 0, 0, NUMA_NO_NODE, 0), kWin + 0x10000);

	// Memory around the end of the image: bottom-up starts above it.
	SetUp();
	memblock.alloc_upwards = true;
	u64 kend = __pa(_end);
	u64 below = (kend & ~(P - 1)) - 0x100000;
	ASSERT_EQ(memblock_add(below, 0x200000), 0);
	EXPECT_EQ(memblock_alloc_in_range(P, P, 0, 0, NUMA_NO_NODE, 0), (kend + P - 1) & ~(P - 1));

	// Only room below it: bottom-up fails once with a warning and the
	// search goes on top-down.
	SetUp();
	memblock.alloc_upwards = true;
	ASSERT_EQ(memblock_add(below, 0x100000), 0);
	EXPECT_EQ(memblock_alloc_in_range(P, P, 0, 0, NUMA_NO_NODE, 0), below + 0x100000 - P);
	EXPECT_NE(host_log().find("memblock: bottom-up allocation failed, memory hotunplug may be affected"),
	          std::string::npos);
	host_log().clear();
	EXPECT_EQ(memblock_alloc_in_range(P, P, 0, 0, NUMA_NO_NODE, 0), below + 0x100000 - 2 * P);
	EXPECT_EQ(host_log().find("bottom-up"), std::string::npos);
}

// ---- Free ranges and allocation against a model ----

// Memory of units, each present or not, with a node and flags, and reserved
// or not. Free ranges are the maximal runs of free units of one region.
struct Model {
	static constexpr u64 kBase = kWin + 0x100000, kUnit = 0x1000;
	static constexpr int kUnits = 400;
	struct Unit {
		bool present, reserved;
		int nid;
		unsigned long flags;
	} u[kUnits] = {};

	static u64 addr(int i) { return kBase + i * kUnit; }

	void build(std::mt19937 &rng)
	{
		for (int i = 0; i < kUnits;) {
			int len = 1 + rng() % 30;
			bool present = rng() % 4 != 0;
			int nid = rng() % 2;
			unsigned long flags = (rng() % 4 == 0 ? MEMBLOCK_NOMAP : 0) | (rng() % 3 == 0 ? MEMBLOCK_MIRROR : 0);
			len = std::min(len, kUnits - i);
			if (present) {
				ASSERT_EQ(memblock_add_on_node(addr(i), len * kUnit, nid), 0);
				if (flags & MEMBLOCK_NOMAP) {
					ASSERT_EQ(memblock_flag_nomap(addr(i), len * kUnit), 0);
				}
				if (flags & MEMBLOCK_MIRROR) {
					ASSERT_EQ(memblock_flag_mirror(addr(i), len * kUnit), 0);
				}
			}
			for (int j = i; j < i + len; j++)
				u[j] = {present, false, nid, flags};
			i += len;
		}
		for (int n = 0; n < 40; n++) {
			int start = rng() % kUnits, len = 1 + rng() % 12;
			len = std::min(len, kUnits - start);
			ASSERT_EQ(memblock_reserve(addr(start), len * kUnit), 0);
			for (int j = start; j < start + len; j++)
				u[j].reserved = true;
		}
		// Reserved regions of another node do not merge with their
		// neighbours; the gap between two that touch is empty.
		for (int n = 0; n < 10; n++) {
			int start = rng() % kUnits, len = 1 + rng() % 8;
			len = std::min(len, kUnits - start);
			ASSERT_EQ(memblock_assign_node(addr(start), len * kUnit, &memblock.reserved, 1), 0);
		}
	}

	bool usable(int i, int nid, unsigned long flags) const
	{
		const Unit &x = u[i];
		return x.present && !x.reserved && (nid == NUMA_NO_NODE || x.nid == nid) &&
		       (!(flags & MEMBLOCK_MIRROR) || (x.flags & MEMBLOCK_MIRROR)) &&
		       ((flags & MEMBLOCK_NOMAP) || !(x.flags & MEMBLOCK_NOMAP));
	}

	std::vector<std::pair<u64, u64>> free_ranges(int nid, unsigned long flags) const
	{
		std::vector<std::pair<u64, u64>> out;
		for (int i = 0; i < kUnits; i++) {
			if (!usable(i, nid, flags))
				continue;
			bool same_region = i > 0 && usable(i - 1, nid, flags) && u[i - 1].nid == u[i].nid &&
			                   u[i - 1].flags == u[i].flags;
			if (same_region)
				out.back().second = addr(i + 1);
			else
				out.push_back({addr(i), addr(i + 1)});
		}
		return out;
	}

	// The highest (or lowest) aligned block inside one free range and
	// inside [start, end).
	u64 best_fit(u64 size, u64 align, u64 start, u64 end, int nid, unsigned long flags, bool upwards) const
	{
		auto ranges = free_ranges(nid, flags);
		u64 best = 0;
		for (u64 c = addr(0); c < addr(kUnits); c += align) {
			if (c < start || c + size > end)
				continue;
			for (auto &r : ranges)
				if (c >= r.first && c + size <= r.second) {
					if (!best || !upwards)
						best = c;
					break;
				}
		}
		return best;
	}
};

TEST_F(Memblock, FreeRangesAndAllocationMatchTheModel)
{
	std::mt19937 rng(20240611);
	const int nids[] = {NUMA_NO_NODE, 0, 1};
	const unsigned long flag_sets[] = {0, MEMBLOCK_MIRROR, MEMBLOCK_NOMAP, MEMBLOCK_MIRROR | MEMBLOCK_NOMAP};
	for (int round = 0; round < 150; round++) {
		SetUp();
		Model m;
		m.build(rng);
		if (HasFatalFailure())
			return;
		for (int nid : nids) {
			for (unsigned long flags : flag_sets) {
				auto want = m.free_ranges(nid, flags);
				std::vector<std::pair<u64, u64>> up, down;
				u64 i;
				phys_addr_t s, e;
				int got_nid;
				for_each_memblock_free_range(i, nid, flags, &s, &e, &got_nid) {
					up.push_back({s, e});
					EXPECT_TRUE(nid == NUMA_NO_NODE || got_nid == nid);
				}
				for_each_memblock_free_range_reverse(i, nid, flags, &s, &e, nullptr)
					down.insert(down.begin(), {s, e});
				ASSERT_EQ(up, want) << "round " << round << " nid " << nid << " flags " << flags;
				ASSERT_EQ(down, want) << "round " << round << " nid " << nid << " flags " << flags;
			}
		}
		for (int n = 0; n < 20; n++) {
			u64 size = 1 + rng() % (8 * Model::kUnit);
			u64 align = Model::kUnit << (rng() % 4);
			u64 start = rng() % 3 ? 0 : Model::addr(rng() % Model::kUnits);
			u64 end = rng() % 3 ? 0 : Model::addr(rng() % Model::kUnits);
			int nid = nids[rng() % 3];
			unsigned long flags = flag_sets[rng() % 2];
			u64 end_eff = end ? std::max(start, end) : ~0ULL;
			for (bool upwards : {false, true}) {
				memblock.alloc_upwards = upwards;
				EXPECT_EQ(memblock_find_free_node(size, align, start, end, nid, flags),
				          m.best_fit(size, align, start, end_eff, nid, flags, upwards))
					<< "round " << round << " size " << size << " align " << align << " start "
					<< start << " end " << end << " nid " << nid << " upwards " << upwards;
			}
		}
	}
}

// ---- Allocation ----

TEST_F(Memblock, TopDownAllocationEdges)
{
	// One page, page-aligned, from one and a half pages that start on a
	// page boundary: the end minus a page, rounded down, is the start.
	ASSERT_EQ(memblock_add(0x100000, P + P / 2), 0);
	EXPECT_EQ(memblock_alloc_in_range(P, P, 0, 0, NUMA_NO_NODE, 0), 0x100000u);
	EXPECT_EQ(regions_of(memblock.reserved), (Regions{{0x100000, P, 0, kNone}}));

	// Free space from address 0: the first page is never handed out.
	SetUp();
	ASSERT_EQ(memblock_add(0, 2 * P), 0);
	EXPECT_EQ(memblock_alloc_below(2 * P, P, BOOTMEM_ALLOC_ANYWHERE), 0u);
	EXPECT_EQ(memblock_alloc_below(P, P, BOOTMEM_ALLOC_ANYWHERE), P);
	EXPECT_EQ(memblock_alloc_below(1, 1, BOOTMEM_ALLOC_ANYWHERE), 0u);
}

TEST_F(Memblock, AllocationLimitsAndAlignment)
{
	const u64 base = 0x40000000;
	const struct {
		const char *what;
		u64 size, align, start, end, limit;
		u64 want;
	} cases[] = {
		{"the top", 0x1000, 0x1000, 0, 0, ~0ULL, base + 0x400000 - 0x1000},
		{"aligned down", 0x1800, 0x10000, 0, 0, ~0ULL, base + 0x3f0000},
		{"default alignment of 128", 100, 0, 0, 0, ~0ULL, base + 0x400000 - 128},
		{"below end", 0x1000, 0x1000, 0, base + 0x200000, ~0ULL, base + 0x1ff000},
		{"below the current limit", 0x1000, 0x1000, 0, 0, base + 0x100000, base + 0xff000},
		{"end above the limit is kept", 0x1000, 0x1000, 0, base + 0x200000, base + 0x100000, base + 0x1ff000},
		{"start above everything", 0x1000, 0x1000, base + 0x400000, 0, ~0ULL, 0},
		{"end below start", 0x1000, 0x1000, base + 0x200000, base + 0x100000, ~0ULL, 0},
		{"start leaves just enough", 0x1000, 0x1000, base + 0x3ff000, 0, ~0ULL, base + 0x3ff000},
		{"larger than memory", 0x400001, 0x1000, 0, 0, ~0ULL, 0},
	};
	for (const auto &c : cases) {
		SetUp();
		ASSERT_EQ(memblock_add(base, 0x400000), 0);
		memblock_set_limit(c.limit);
		EXPECT_EQ(memblock_get_limit(), c.limit);
		EXPECT_EQ(memblock_alloc_in_range(c.size, c.align, c.start, c.end, NUMA_NO_NODE, 0), c.want)
			<< c.what;
		if (c.want)
			EXPECT_TRUE(memblock_is_reserved_addr(c.want) &&
			            memblock_is_reserved_addr(c.want + c.size - 1))
				<< c.what;
		else
			EXPECT_TRUE(regions_of(memblock.reserved).empty()) << c.what;
	}
}

TEST_F(Memblock, NodesFallBackToAnyNode)
{
	memblock_resize_allow();
	ASSERT_EQ(memblock_add_on_node(kWin, 0x100000, 0), 0);
	ASSERT_EQ(memblock_add_on_node(kWin + 0x100000, 0x20000, 1), 0);
	// Node 0 lies below node 1, so its blocks are not simply the top.
	EXPECT_EQ(memblock_alloc_on_node(P, P, 0), kWin + 0x100000 - P);
	EXPECT_EQ(memblock_alloc_in_range(0x30000, P, 0, 0, 1, 0), 0u);
	EXPECT_EQ(memblock_alloc_try_node(0x30000, P, 1), kWin + 0x100000 - 4 * P);
	// The virtual variant falls back too, and drops a minimum address that
	// nothing lies above.
	void *p = memblock_virt_alloc_try_nid(0x30000, P, kWin + 0x200000, 0, 1);
	EXPECT_EQ((u64)p, kWin + 0x100000 - 7 * P);
	// MAX_NUMNODES is the old spelling of any node, warned about once.
	EXPECT_EQ(memblock_find_free_node(P, P, 0, 0, MAX_NUMNODES, 0), kWin + 0x120000 - P);
	EXPECT_NE(host_log().find("Usage of MAX_NUMNODES is deprecated. Use NUMA_NO_NODE instead"),
	          std::string::npos);
	host_log().clear();
	EXPECT_NE(memblock_virt_alloc_try_nid_nopanic(P, P, 0, 0, MAX_NUMNODES), nullptr);
	EXPECT_EQ(host_log().find("MAX_NUMNODES"), std::string::npos);
}

TEST_F(Memblock, MirroredMemoryFirst)
{
	const u64 m = kWin + 0x100000;
	ASSERT_EQ(memblock_add(m, 0x100000), 0);
	ASSERT_EQ(memblock_flag_mirror(m, 0x30000), 0);
	EXPECT_EQ(memblock_locate_free(0, 0, P, P), m + 0x20000);
	EXPECT_EQ(memblock_alloc_on_node(P, P, NUMA_NO_NODE), m + 0x20000);
	EXPECT_EQ(memblock_alloc_on_node(P, P, NUMA_NO_NODE), m + 0x10000);
	memblock_resize_allow();
	EXPECT_EQ((u64)memblock_virt_alloc_try_nid(P, P, 0, 0, NUMA_NO_NODE), m);
	EXPECT_EQ(host_log(), "");
	// Mirrored memory used up: a warning and any memory.
	EXPECT_EQ(memblock_locate_free(0, 0, P, P), m + 0xf0000);
	EXPECT_NE(host_log().find("Could not allocate "), std::string::npos);
	EXPECT_NE(host_log().find("bytes of mirrored memory\n"), std::string::npos);
	host_log().clear();
	EXPECT_EQ(memblock_alloc_on_node(P, P, NUMA_NO_NODE), m + 0xf0000);
	EXPECT_EQ((u64)memblock_virt_alloc_try_nid(P, P, 0, 0, NUMA_NO_NODE), m + 0xe0000);
	EXPECT_NE(host_log().find("bytes of mirrored memory\n"), std::string::npos);
}

TEST_F(Memblock, VirtualAllocationIsZeroedReservedAndRegistered)
{
	memblock_resize_allow();
	ASSERT_EQ(memblock_add(kWin, 0x100000), 0);
	memset((void *)kWin, 0xa5, 0x100000);
	char *p = (char *)memblock_virt_alloc_try_nid(1000, 0, 0, BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ((u64)p, (kWin + 0x100000 - 1000) & ~127ULL);
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(p[i], 0) << i;
	EXPECT_EQ((unsigned char)p[1000], 0xa5);
	EXPECT_EQ(regions_of(memblock.reserved), (Regions{{__pa(p), 1000, 0, kNone}}));
	ASSERT_EQ(g_leak_calls.size(), 1u);
	EXPECT_TRUE(g_leak_calls[0].alloc);
	EXPECT_EQ(g_leak_calls[0].addr, (u64)p);

	// A maximum below the window leaves nothing.
	EXPECT_EQ(memblock_virt_alloc_try_nid_nopanic(P, P, 0, kWin, NUMA_NO_NODE), nullptr);
	// Nor does a limit below it.
	memblock_set_limit(kWin + P);
	EXPECT_EQ(memblock_virt_alloc_try_nid_nopanic(2 * P, P, 0, 0, NUMA_NO_NODE), nullptr);
	EXPECT_EQ((u64)memblock_virt_alloc_try_nid_nopanic(P, P, 0, ~0ULL, NUMA_NO_NODE), kWin);
}

TEST_F(Memblock, VirtualAllocationBeforeTheLinearMapUsesTheBootArena)
{
	ASSERT_EQ(memblock_add(kWin, 0x100000), 0);
	char *a = (char *)memblock_virt_alloc_try_nid(100, 0, 0, 0, NUMA_NO_NODE);
	char *b = (char *)memblock_virt_alloc_try_nid(64, 256, 0, 0, NUMA_NO_NODE);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ((u64)a % 128, 0u);
	EXPECT_EQ((u64)b % 256, 0u);
	EXPECT_GE(b, a + 100);
	EXPECT_TRUE(memblock_range_overlaps_reserved(__pa(a), 100));
	EXPECT_TRUE(memblock_is_reserved_addr(__pa(b) + 63));
	// Nothing came from the memory map, and giving a block back leaves the
	// arena reserved.
	EXPECT_FALSE(memblock_range_overlaps_reserved(kWin, 0x100000));
	u64 reserved = memblock_reserved_total();
	__memblock_free_early(__pa(a), 100);
	EXPECT_EQ(memblock_reserved_total(), reserved);
	// More than the arena holds.
	EXPECT_EQ(memblock_virt_alloc_try_nid_nopanic(8 << 20, 0, 0, 0, NUMA_NO_NODE), nullptr);
}

TEST_F(Memblock, LateVirtualAllocationComesFromTheSlabAllocator)
{
	ASSERT_EQ(memblock_add(kWin, 0x100000), 0);
	g_slab_ready = true;
	char *p = (char *)memblock_virt_alloc_try_nid(100, 0, 0, 0, NUMA_NO_NODE);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p[0] | p[99], 0);
	EXPECT_FALSE(memblock_range_overlaps_reserved(__pa(p), 100));
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	free(p);
}

TEST_F(Memblock, ExhaustionAndFailures)
{
	ASSERT_EQ(memblock_add(0x100000, 4 * P), 0);
	std::vector<u64> got;
	while (u64 a = memblock_alloc_below(P, P, BOOTMEM_ALLOC_ANYWHERE))
		got.push_back(a);
	EXPECT_EQ(got, (std::vector<u64>{0x130000, 0x120000, 0x110000, 0x100000}));
	EXPECT_EQ(memblock_reserved_total(), 4 * P);
	EXPECT_EQ(memblock_alloc_in_range(1, 1, 0, 0, NUMA_NO_NODE, 0), 0u);
	u64 i = 0;
	EXPECT_EQ((memblock_free_range_next(&i, NUMA_NO_NODE, 0, nullptr, nullptr, nullptr), i), ~0ULL);

	EXPECT_DEATH(memblock_alloc_below_or_die(P, P, BOOTMEM_ALLOC_ANYWHERE),
	             "ERROR: Failed to allocate .* bytes below .*\\.");
	EXPECT_DEATH(memblock_alloc_anywhere(P, P), "ERROR: Failed to allocate");
	memblock_resize_allow();
	EXPECT_DEATH(memblock_virt_alloc_try_nid(8192, 0, 0x1000, 0, 2),
	             "memblock_virt_alloc_try_nid: Failed to allocate 8192 bytes align=0x0 nid=2 "
	             "from=0x1000 max_addr=0x0");
	EXPECT_EQ(memblock_virt_alloc_try_nid_nopanic(8192, 0, 0, 0, NUMA_NO_NODE), nullptr);
}

// ---- Limits ----

TEST_F(Memblock, MemoryLimitKeepsTheFirstBytes)
{
	const u64 a = 0x40000000, b = 0x80000000;
	auto setup = [&] {
		SetUp();
		ASSERT_EQ(memblock_add(a, 0x400000), 0);
		ASSERT_EQ(memblock_add(b, 0x400000), 0);
		ASSERT_EQ(memblock_flag_nomap(b + 0x300000, 0x100000), 0);
		ASSERT_EQ(memblock_reserve(a + 0x100000, P), 0);
		ASSERT_EQ(memblock_reserve(b + 0x100000, 0x200000), 0);
	};

	setup();
	memblock_limit_memory(0x600000);
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{a, 0x400000, 0, kNone}, {b, 0x200000, 0, kNone}}));
	EXPECT_EQ(regions_of(memblock.reserved),
	          (Regions{{a + 0x100000, P, 0, kNone}, {b + 0x100000, 0x100000, 0, kNone}}));

	// No limit, or more than there is: nothing changes.
	for (u64 limit : {0ULL, 0x800000ULL, ~0ULL}) {
		setup();
		Regions mem = regions_of(memblock.memory), res = regions_of(memblock.reserved);
		memblock_limit_memory(limit);
		memblock_limit_memory_keep_nomap(limit);
		EXPECT_EQ(regions_of(memblock.memory), mem) << limit;
		EXPECT_EQ(regions_of(memblock.reserved), res) << limit;
	}

	// Keeping the no-map regions above the limit.
	setup();
	memblock_limit_memory_keep_nomap(0x500000);
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{a, 0x400000, 0, kNone},
	                                                {b, 0x100000, 0, kNone},
	                                                {b + 0x300000, 0x100000, MEMBLOCK_NOMAP, kNone}}));
	EXPECT_EQ(regions_of(memblock.reserved), (Regions{{a + 0x100000, P, 0, kNone}}));
}

TEST_F(Memblock, CapToARange)
{
	const u64 a = 0x40000000, b = 0x80000000;
	ASSERT_EQ(memblock_add(a, 0x400000), 0);
	ASSERT_EQ(memblock_flag_nomap(a, 0x100000), 0);
	ASSERT_EQ(memblock_add(b, 0x400000), 0);
	ASSERT_EQ(memblock_reserve(a + 0x80000, 0x100000), 0);
	ASSERT_EQ(memblock_reserve(b + 0x380000, 0x100000), 0);
	memblock_cap_range(a + 0x100000, b + 0x200000 - (a + 0x100000));
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{a, 0x100000, MEMBLOCK_NOMAP, kNone},
	                                                {a + 0x100000, 0x300000, 0, kNone},
	                                                {b, 0x200000, 0, kNone}}));
	EXPECT_EQ(regions_of(memblock.reserved), (Regions{{a + 0x100000, 0x80000, 0, kNone}}));

	// A range that holds no memory keeps only the no-map regions.
	memblock_cap_range(0x100000000ULL, 0x1000);
	EXPECT_EQ(regions_of(memblock.memory), (Regions{{a, 0x100000, MEMBLOCK_NOMAP, kNone}}));
	EXPECT_TRUE(regions_of(memblock.reserved).empty());
}

// ---- Queries ----

TEST_F(Memblock, Queries)
{
	EXPECT_EQ(memblock_ram_start(), 0u);
	EXPECT_EQ(memblock_ram_end(), 0u);
	EXPECT_FALSE(memblock_contains_addr(0));

	const u64 a = 0x40000000;
	ASSERT_EQ(memblock_add_on_node(a, 0x100000, 0), 0);
	ASSERT_EQ(memblock_add_on_node(a + 0x100000, 0x100000, 1), 0);
	ASSERT_EQ(memblock_add_on_node(a + 0x400000, 0x8000, 1), 0); // no whole page
	ASSERT_EQ(memblock_add_on_node(a + 0x500000, 0x108000, 1), 0); // part of a page at the end
	ASSERT_EQ(memblock_flag_nomap(a + 0x40000, 0x20000), 0);
	ASSERT_EQ(memblock_reserve(a + 0x10000, 0x1000), 0);
	ASSERT_EQ(memblock_reserve(a + 0x30000, 0x10000), 0);

	EXPECT_EQ(memblock_ram_start(), a);
	EXPECT_EQ(memblock_ram_end(), a + 0x608000);
	EXPECT_EQ(memblock_memory_total(), 0x310000u);
	EXPECT_EQ(memblock_reserved_total(), 0x11000u);

	// No-map memory is memory, but not mapped and never free.
	EXPECT_TRUE(memblock_contains_addr(a + 0x40000));
	EXPECT_FALSE(memblock_addr_is_mapped(a + 0x40000));
	EXPECT_FALSE(memblock_addr_is_mapped(a + 0x5ffff));
	EXPECT_TRUE(memblock_addr_is_mapped(a + 0x60000));
	EXPECT_TRUE(memblock_addr_is_mapped(a + 0x3ffff));
	EXPECT_FALSE(memblock_contains_addr(a + 0x200000));
	EXPECT_FALSE(memblock_contains_addr(a - 1));
	u64 i;
	phys_addr_t s, e;
	for_each_memblock_free_range(i, NUMA_NO_NODE, 0, &s, &e, nullptr)
		EXPECT_TRUE(e <= a + 0x40000 || s >= a + 0x60000) << std::hex << s;

	EXPECT_TRUE(memblock_contains_range(a + 0x60000, 0xa0000));
	EXPECT_FALSE(memblock_contains_range(a + 0x60000, 0xa0001)); // into the next region
	EXPECT_FALSE(memblock_contains_range(a + 0x200000, 1));
	EXPECT_FALSE(memblock_contains_range(a + 0x5ff000, ~0ULL));

	EXPECT_TRUE(memblock_range_overlaps_reserved(a, 0x10001));
	EXPECT_FALSE(memblock_range_overlaps_reserved(a, 0x10000));
	EXPECT_FALSE(memblock_range_overlaps_reserved(a + 0x11000, 0x1f000));
	EXPECT_TRUE(memblock_range_overlaps_reserved(a + 0x3ffff, ~0ULL));
	EXPECT_FALSE(memblock_range_overlaps_reserved(a + 0x10000, 0));
	EXPECT_TRUE(memblock_is_reserved_addr(a + 0x10fff));
	EXPECT_FALSE(memblock_is_reserved_addr(a + 0x11000));

	unsigned long sp = 0, ep = 0;
	EXPECT_EQ(memblock_pfn_node((a + 0x180000) >> PAGE_SHIFT, &sp, &ep), 1);
	EXPECT_EQ(sp, (a + 0x100000) >> PAGE_SHIFT);
	EXPECT_EQ(ep, (a + 0x200000) >> PAGE_SHIFT);
	EXPECT_EQ(memblock_pfn_node((a + 0x200000) >> PAGE_SHIFT, &sp, &ep), -1);
	EXPECT_EQ(memblock_pfn_node((a + 0x550000) >> PAGE_SHIFT, &sp, &ep), 1);
	EXPECT_EQ(ep, (a + 0x600000) >> PAGE_SHIFT); // whole pages only

	const unsigned long pa = a >> PAGE_SHIFT, max_pfn = (a + 0x600000) >> PAGE_SHIFT;
	const struct {
		unsigned long pfn, max, want;
	} next[] = {
		{pa, max_pfn, pa + 1},
		{pa + 0x1f, max_pfn, pa + 0x40}, // past the end of a region: the next one
		{pa + 0x3f, max_pfn, pa + 0x40},
		{pa + 0x40, max_pfn, pa + 0x50},
		{pa + 0x5f, max_pfn + 2, pa + 0x60}, // the partial page at the end
		{pa + 0x60, max_pfn + 2, max_pfn + 2},
		{pa + 0x1f, pa + 0x30, pa + 0x30}, // never above max_pfn
		{pa, pa, pa},
	};
	for (const auto &c : next)
		EXPECT_EQ(memblock_next_present_pfn(c.pfn, c.max), c.want) << std::hex << c.pfn;

	EXPECT_EQ(memblock_reserved_within(a + 0x10fff, a + 0x30000), 0x11000u);
	EXPECT_EQ(memblock_reserved_within(a + 0x11000, a + 0x2ffff), 0u);
	EXPECT_EQ(memblock_memory_below((a + 0x180000) >> PAGE_SHIFT), 0x180000u);
	EXPECT_EQ(memblock_memory_below(0), 0u);
	EXPECT_EQ(memblock_memory_below(~0UL >> PAGE_SHIFT), 0x310000u);
}

TEST_F(Memblock, RegionIterators)
{
	const u64 a = 0x40000000;
	ASSERT_EQ(memblock_add_on_node(a, 0x20000, 0), 0);
	ASSERT_EQ(memblock_add_on_node(a + 0x28000, 0x10000, 0), 0); // part of two pages only
	ASSERT_EQ(memblock_add_on_node(a + 0x48000, 0x20000, 1), 0);
	ASSERT_EQ(memblock_add_on_node(a + 0x100000, 0x10000, 1), 0);
	std::vector<std::vector<unsigned long>> got;
	int i;
	unsigned long s, e;
	int nid;
	for_each_memblock_pfn_range(i, NUMA_NO_NODE, &s, &e, &nid)
		got.push_back({s - (a >> PAGE_SHIFT), e - (a >> PAGE_SHIFT), (unsigned long)nid});
	EXPECT_EQ(got, (std::vector<std::vector<unsigned long>>{{0, 2, 0}, {5, 6, 1}, {16, 17, 1}}));
	got.clear();
	for_each_memblock_pfn_range(i, 1, &s, &e, nullptr)
		got.push_back({s - (a >> PAGE_SHIFT)});
	EXPECT_EQ(got, (std::vector<std::vector<unsigned long>>{{5}, {16}}));

	u64 j;
	phys_addr_t rs, re;
	std::vector<std::pair<u64, u64>> res;
	for_each_memblock_reserved(j, &rs, &re)
		res.push_back({rs, re});
	EXPECT_TRUE(res.empty());
	ASSERT_EQ(memblock_reserve(a, 0x1000), 0);
	ASSERT_EQ(memblock_reserve(a + 0x5000, 0x10), 0);
	for_each_memblock_reserved(j, &rs, &re)
		res.push_back({rs, re});
	EXPECT_EQ(res, (std::vector<std::pair<u64, u64>>{{a, a + 0xfff}, {a + 0x5000, a + 0x500f}}));
}

// ---- Debug output ----

TEST_F(Memblock, DebugOutputOnlyWhenVerbose)
{
	ASSERT_EQ(memblock_add(0x40000000, 0x100000), 0);
	ASSERT_EQ(memblock_reserve(0x40000000, 0x1000), 0);
	ASSERT_EQ(memblock_free(0x40000000, 0x1000), 0);
	memblock_dump_all_regions();
	EXPECT_EQ(host_log(), "");

	memblock_verbose = true;
	ASSERT_EQ(memblock_add(0x50000000, 0x100000), 0);
	ASSERT_EQ(memblock_reserve(0x40000000, 0x1000), 0);
	ASSERT_EQ(memblock_free(0x40000000, 0x1000), 0);
	__memblock_free_early(0x40000000, 0x1000);
	const std::string &log = host_log();
	EXPECT_EQ(log.find("memblock_add: ["), 2u) << log; // after the level prefix
	EXPECT_NE(log.find("\001" "6memblock_reserve: ["), std::string::npos);
	EXPECT_NE(log.find("\001" "6   memblock_free: ["), std::string::npos);
	EXPECT_NE(log.find("__memblock_free_early: [0x00000040000000-0x00000040000fff] "), std::string::npos)
		<< log;

	host_log().clear();
	ASSERT_EQ(memblock_assign_node(0x50000000, 0x100000, &memblock.memory, 3), 0);
	ASSERT_EQ(memblock_flag_nomap(0x50000000, 0x100000), 0);
	memblock_dump_all_regions();
	EXPECT_EQ(log.find("MEMBLOCK configuration:\n"), 2u) << log;
	EXPECT_NE(log.find(" memory.cnt  = 0x2\n"), std::string::npos);
	// (The host's printf writes "%#x" of 0 as "0", unlike the kernel's.)
	EXPECT_NE(log.find(" memory[0"), std::string::npos);
	EXPECT_NE(log.find(" bytes flags: "), std::string::npos);
	EXPECT_NE(log.find(" memory[0x1]\t["), std::string::npos);
	EXPECT_NE(log.find(" bytes on node 3 flags: 0x4\n"), std::string::npos);
	EXPECT_NE(log.find(" reserved.cnt  = 0x1\n"), std::string::npos);
	EXPECT_NE(log.find(" reserved[0"), std::string::npos);
	host_log().clear();
	EXPECT_NE(memblock_virt_alloc_try_nid_nopanic(16, 0, 0, 0, NUMA_NO_NODE), nullptr);
	EXPECT_NE(log.find("memblock_virt_alloc_try_nid_nopanic: 16 bytes align=0x0 nid=-1 from=0x0 "
	                   "max_addr=0x0 "),
	          std::string::npos)
		<< log;
}

} // namespace
