// Boot-time hash table sizing: buckets from memory and scale, the slower
// growth above 64 GiB, the one-page minimum and the small-table exception,
// the limits, the halving retry on each allocation path and the panic when
// nothing can be had.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/boot_hash_table.h>
#include <zorva/gfp.h>
#include "../../mm/internal.h"

namespace {

enum Path { BOOT, VMALLOC, PAGES };
struct Try {
	Path path;
	unsigned long size;
	gfp_t gfp;
};
std::vector<Try> g_tries;
// Allocations up to this size succeed.
unsigned long g_fits = ~0UL;
std::vector<std::pair<unsigned long, int>> g_leaks;
alignas(65536) char g_table[65536];

void *attempt(Path path, unsigned long size, gfp_t gfp)
{
	g_tries.push_back({path, size, gfp});
	return size <= g_fits ? g_table : nullptr;
}

} // namespace

extern "C" {
unsigned long boot_kernel_pages;
unsigned long boot_all_pages;

void *memblock_virt_alloc_try_nid_nopanic(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                          phys_addr_t max_addr, int nid)
{
	EXPECT_EQ(align, 0u);
	EXPECT_EQ(nid, NUMA_NO_NODE);
	return attempt(BOOT, size, 0);
}
void *__vmalloc(unsigned long size, gfp_t gfp, u64 prot) { return attempt(VMALLOC, size, gfp); }
void *alloc_pages_exact(size_t size, gfp_t gfp) { return attempt(PAGES, size, gfp); }
void kmemleak_alloc(const void *ptr, size_t size, int min_count, gfp_t)
{
	g_leaks.push_back({size, min_count});
}
}

namespace {

class HashTableTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		g_tries.clear();
		g_leaks.clear();
		g_fits = ~0UL;
		hashdist = 1;
		boot_kernel_pages = 16384; // 1 GiB
		boot_all_pages = 16384;
		host_log().clear();
	}
};

struct Sizing {
	const char *what;
	unsigned long kernel_pages, all_pages;
	unsigned long bucket, numentries;
	int scale, flags;
	unsigned int min_shift;
	unsigned long low, high;
	unsigned int shift;
};

TEST_F(HashTableTest, SizesFollowMemoryScaleAndLimits)
{
	const Sizing cases[] = {
		// 1 GiB at one bucket per 64 KiB: 16384 entries of 8 bytes, order 1.
		{"one per page", 16384, 16384, 8, 0, 16, HT_BOOT_MEMORY, 0, 0, 0, 14},
		{"one per 8 KiB", 16384, 16384, 8, 0, 13, HT_BOOT_MEMORY, 0, 0, 0, 17},
		{"one per 1 MiB", 16384, 16384, 8, 0, 20, HT_BOOT_MEMORY, 0, 0, 0, 13},
		// Kernel pages round up to 1 MiB: 16385 pages count as 16400.
		{"rounded to 1 MiB", 16385, 16385, 8, 0, 16, HT_BOOT_MEMORY, 0, 0, 0, 15},
		// 256 GiB (2^22 pages) is one factor of 4 above 64 GiB: one step.
		{"above 64 GiB", 1UL << 22, 1UL << 22, 8, 0, 16, HT_BOOT_MEMORY, 0, 0, 0, 21},
		{"far above 64 GiB", 1UL << 24, 1UL << 24, 8, 0, 16, HT_BOOT_MEMORY, 0, 0, 0, 22},
		// A high limit turns the slower growth off (and caps).
		{"high limit", 1UL << 22, 1UL << 22, 8, 0, 16, HT_BOOT_MEMORY, 0, 0, 1UL << 23, 22},
		// At least one page of buckets...
		{"one page minimum", 16, 16, 8, 0, 20, HT_BOOT_MEMORY, 0, 0, 0, 13},
		// ...unless a small table is acceptable (down to the caller's shift).
		{"small ok", 16, 16, 8, 0, 20, HT_BOOT_MEMORY | HT_SMALL_OK, 4, 0, 0, 4},
		{"small ok above minimum", 16384, 16384, 8, 0, 20, HT_BOOT_MEMORY | HT_SMALL_OK, 4, 0, 0, 10},
		// A requested count is rounded up to a power of two.
		{"requested", 16384, 16384, 8, 1000, 16, HT_BOOT_MEMORY, 0, 0, 0, 10},
		// Low limit wins over memory; high limit over both.
		{"low limit", 16384, 16384, 8, 0, 16, HT_BOOT_MEMORY, 0, 1UL << 20, 0, 20},
		{"high over low", 16384, 16384, 8, 0, 16, HT_BOOT_MEMORY, 0, 1UL << 20, 4096, 12},
		// A non-power-of-two limit gives its floor.
		{"odd high limit", 16384, 16384, 8, 0, 16, HT_BOOT_MEMORY, 0, 0, 3000, 11},
		// A sixteenth of all memory at most: 1 GiB / 16 / 64-byte buckets.
		{"sixteenth of memory", 16384, 16384, 64, 0, 9, HT_BOOT_MEMORY, 0, 0, 0, 20},
	};
	for (const Sizing &c : cases) {
		SCOPED_TRACE(c.what);
		boot_kernel_pages = c.kernel_pages;
		boot_all_pages = c.all_pages;
		g_tries.clear();
		unsigned int shift = c.min_shift, mask = 0;
		void *table = boot_hash_table_alloc("test", c.bucket, c.numentries, c.scale, c.flags, &shift,
		                                    &mask, c.low, c.high);
		EXPECT_EQ(table, g_table);
		EXPECT_EQ(shift, c.shift);
		EXPECT_EQ(mask, (1u << c.shift) - 1);
		ASSERT_EQ(g_tries.size(), 1u);
		EXPECT_EQ(g_tries[0].size, c.bucket << c.shift);
	}
}

TEST_F(HashTableTest, ReportNamesEntriesOrderAndBytes)
{
	unsigned int shift;
	boot_hash_table_alloc("Dentry cache", 8, 0, 16, HT_BOOT_MEMORY, &shift, nullptr, 0, 0);
	EXPECT_EQ(host_log(), KERN_INFO "Dentry cache hash table entries: 16384 (order: 1, 131072 bytes)\n");
	// A table smaller than a page has a negative order; shift and mask may
	// be left out.
	host_log().clear();
	boot_hash_table_alloc("tiny", 8, 16, 0, HT_BOOT_MEMORY, nullptr, nullptr, 0, 0);
	EXPECT_EQ(host_log(), KERN_INFO "tiny hash table entries: 16 (order: -9, 128 bytes)\n");
}

TEST_F(HashTableTest, AllocationPathsAndHalving)
{
	// vmalloc when hashdist is set: atomic, zeroed on request.
	g_fits = 1UL << 18;
	unsigned int shift;
	boot_hash_table_alloc("v", 16, 1UL << 16, 0, HT_ZEROED, &shift, nullptr, 0, 0);
	ASSERT_EQ(g_tries.size(), 3u);
	for (const Try &t : g_tries) {
		EXPECT_EQ(t.path, VMALLOC);
		EXPECT_EQ(t.gfp, GFP_ATOMIC | __GFP_ZERO);
	}
	EXPECT_EQ(g_tries[0].size, 1UL << 20);
	EXPECT_EQ(g_tries[2].size, 1UL << 18);
	EXPECT_EQ(shift, 14u);
	EXPECT_TRUE(g_leaks.empty());

	// Contiguous pages otherwise, only for blocks of at most 8192 pages,
	// registered with the leak detector.
	hashdist = 0;
	boot_all_pages = 1UL << 22;
	g_tries.clear();
	g_fits = 256UL << 20;
	boot_hash_table_alloc("p", 8, 1UL << 28, 0, 0, &shift, nullptr, 0, 0);
	ASSERT_EQ(g_tries.size(), 2u) << "the 2 GiB and 1 GiB sizes are never asked for";
	EXPECT_EQ(g_tries[0].path, PAGES);
	EXPECT_EQ(g_tries[0].size, 512UL << 20);
	EXPECT_EQ(g_tries[0].gfp, GFP_ATOMIC);
	EXPECT_EQ(g_tries[1].size, 256UL << 20);
	EXPECT_EQ(shift, 25u);
	ASSERT_EQ(g_leaks.size(), 1u);
	EXPECT_EQ(g_leaks[0], std::make_pair(256UL << 20, 1));
}

TEST_F(HashTableTest, PanicsOnlyAfterHalvingDownToOnePage)
{
	EXPECT_DEATH(
		{
			g_fits = 0;
			g_tries.clear();
			boot_hash_table_alloc("doomed", 8, 1UL << 20, 0, HT_BOOT_MEMORY, nullptr, nullptr, 0, 0);
		},
		"Failed to allocate doomed hash table");
	// The same walk without the panic: every size from 8 MiB down to 64 KiB.
	g_fits = 65536;
	boot_hash_table_alloc("last", 8, 1UL << 20, 0, HT_BOOT_MEMORY, nullptr, nullptr, 0, 0);
	ASSERT_EQ(g_tries.size(), 8u);
	EXPECT_EQ(g_tries.front().size, 8UL << 20);
	EXPECT_EQ(g_tries.back().size, 65536u);
}

TEST_F(HashTableTest, SmallTableWithoutBootMemoryIsWarnedAbout)
{
	hashdist = 1;
	unsigned int shift = 3;
	boot_hash_table_alloc("w", 8, 0, 30, HT_SMALL_OK, &shift, nullptr, 0, 0);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	EXPECT_EQ(shift, 3u);
}

} // namespace
