// The IOMMU range allocators: the bitmap area finder (alignment, boundary,
// the unused last bit) and the pooled table (pool layout, the CPU's pool,
// the large pool, hints, address-mask limits, falling over to the next
// pool with a lazy flush, and freeing by entry or bus address).
#include <vector>
#include <gtest/gtest.h>
#include <zorva/bitmap.h>
#include <zorva/cpumask.h>
#include <zorva/device.h>
#include <zorva/iommu-common.h>
#include <zorva/iommu-helper.h>

namespace {

constexpr unsigned long kNone = ~0UL;

struct Bitmap {
	std::vector<unsigned long> words;
	explicit Bitmap(unsigned long bits) : words((bits + 63) / 64) {}
	unsigned long *map() { return words.data(); }
	bool test(unsigned long bit) const { return words[bit / 64] >> (bit % 64) & 1; }
};

TEST(IommuArea, BoundaryTest)
{
	struct Case { unsigned long index, nr, shift, boundary; bool crosses; };
	const Case cases[] = {
		{0, 16, 0, 16, false}, {1, 16, 0, 16, true}, {12, 4, 0, 16, false},
		{12, 5, 0, 16, true},  {0, 4, 14, 16, true}, {2, 4, 14, 16, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(iommu_span_crosses_boundary(c.index, c.nr, c.shift, c.boundary), c.crosses)
			<< c.index << "+" << c.nr << " shift " << c.shift;
	EXPECT_DEATH(iommu_span_crosses_boundary(0, 1, 0, 24), "BUG");
	EXPECT_DEATH(iommu_span_crosses_boundary(0, 1, 0, 0), "BUG");
}

TEST(IommuArea, FindsAlignedAreasOffBoundaries)
{
	Bitmap b(64);
	__bitmap_set(b.map(), 0, 3);
	// Alignment to 4 entries skips 3..
	EXPECT_EQ(iommu_area_alloc(b.map(), 64, 0, 4, 0, 64, 3), 4u);
	EXPECT_TRUE(b.test(4) && b.test(7) && !b.test(8));
	// 8 entries do not fit between 8 and the 16-entry boundary at 12 + 4..
	EXPECT_EQ(iommu_area_alloc(b.map(), 64, 0, 8, 4, 16, 0), 12u);
	// ..and the last bit of the limit is never handed out.
	Bitmap c(16);
	EXPECT_EQ(iommu_area_alloc(c.map(), 16, 0, 16, 0, 16, 0), kNone);
	EXPECT_EQ(iommu_area_alloc(c.map(), 16, 0, 15, 0, 16, 0), 0u);
	EXPECT_FALSE(c.test(15));
	EXPECT_EQ(iommu_area_alloc(c.map(), 16, 0, 1, 0, 16, 0), kNone);
}

// A table of `entries` entries of 8 KiB pages at bus address 0x80000000.
struct Table {
	struct iommu_map_table t = {};
	Bitmap bits;
	int flushes = 0;
	Table(unsigned long entries, bool large, unsigned int npools, bool skip_span) : bits(entries)
	{
		t.table_map_base = 0x80000000UL;
		t.map = bits.map();
		iommu_tbl_pool_init(&t, entries, 13, flush, large, npools, skip_span);
	}
	static void flush(struct iommu_map_table *tbl)
	{
		reinterpret_cast<Table *>(reinterpret_cast<char *>(tbl) - offsetof(Table, t))->flushes++;
	}
	unsigned int my_pool() const
	{
		return ((u32)(smp_processor_id() * 0x61c88647u) >> 28) & (t.nr_pools - 1);
	}
};

TEST(IommuTable, PoolLayout)
{
	Table plain(4096, false, 0, false);
	EXPECT_EQ(plain.t.nr_pools, 16u);
	EXPECT_EQ(plain.t.poolsize, 256u);
	EXPECT_EQ(plain.t.pools[3].start, 768u);
	EXPECT_EQ(plain.t.pools[3].end, 1023u);
	EXPECT_EQ(plain.t.pools[3].hint, 768u);
	EXPECT_EQ(plain.t.flags, 0u);

	Table large(4096, true, 4, true);
	EXPECT_EQ(large.t.poolsize, 768u);
	EXPECT_EQ(large.t.large_pool.start, 3072u);
	EXPECT_EQ(large.t.large_pool.end, 4096u);
	EXPECT_EQ(large.t.flags, (u32)(IOMMU_HAS_LARGE_POOL | IOMMU_NO_SPAN_BOUND));

	struct iommu_map_table too_many = {};
	EXPECT_DEATH(iommu_tbl_pool_init(&too_many, 4096, 13, nullptr, false, 17, false), "BUG");
}

TEST(IommuTable, AllocatesFromTheCpusPoolAndTheLargePool)
{
	Table tb(4096, true, 4, false);
	const struct iommu_pool &mine = tb.t.pools[tb.my_pool()];
	unsigned long hint = 0;
	unsigned long a = iommu_tbl_range_alloc(nullptr, &tb.t, 8, &hint, ~0ULL, 0);
	EXPECT_EQ(a, mine.start);
	EXPECT_EQ(hint, a + 8);
	EXPECT_EQ(mine.hint, a + 8);
	// The caller's hint inside the pool is where the next search starts.
	unsigned long at = mine.start + 100;
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 2, &at, ~0ULL, 0), mine.start + 100);
	// Aligned to 16 entries.
	unsigned long b = iommu_tbl_range_alloc(nullptr, &tb.t, 3, nullptr, ~0ULL, 4);
	EXPECT_EQ(b % 16, 0u);
	EXPECT_GE(b, mine.start + 102);
	// More than 15 entries come from the large pool.
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 16, nullptr, ~0ULL, 0), tb.t.large_pool.start);
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 0, nullptr, ~0ULL, 0), IOMMU_ERROR_CODE);
	EXPECT_EQ(tb.flushes, 0);
}

TEST(IommuTable, DeviceMaskAndSegmentBoundary)
{
	Table tb(4096, false, 1, false);
	// Bus entries above 0x80000000 >> 13 = 0x40000: a mask reaching the
	// table's first 64 entries keeps every allocation there.
	u64 mask = 0x40000 + 63;
	for (int i = 0; i < 4; i++) {
		unsigned long n = iommu_tbl_range_alloc(nullptr, &tb.t, 10, nullptr, mask, 0);
		ASSERT_NE(n, IOMMU_ERROR_CODE);
		EXPECT_LE(n + 10, 64u);
	}
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 30, nullptr, mask, 0), IOMMU_ERROR_CODE);
	// A device that reaches no entry of the table gets nothing.
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 1, nullptr, 0xffff, 0), IOMMU_ERROR_CODE);

	// A 64 KiB segment boundary is 8 entries of 8 KiB: no run crosses one.
	struct device_dma_parameters parms = {65536, 0xffff};
	struct device dev = {};
	dev.dma_parms = &parms;
	Table seg(4096, false, 1, false);
	unsigned long first = iommu_tbl_range_alloc(&dev, &seg.t, 5, nullptr, ~0ULL, 0);
	unsigned long second = iommu_tbl_range_alloc(&dev, &seg.t, 5, nullptr, ~0ULL, 0);
	EXPECT_EQ(first, 0u);
	EXPECT_EQ(second, 8u);
}

TEST(IommuTable, FullPoolFallsOverAndFlushes)
{
	Table tb(256, false, 2, false);
	unsigned int p = tb.my_pool();
	const struct iommu_pool &mine = tb.t.pools[p];
	// Each pool holds 128 entries; 126 of them can be handed out.
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 126, nullptr, ~0ULL, 0), mine.start);
	unsigned long other = iommu_tbl_range_alloc(nullptr, &tb.t, 4, nullptr, ~0ULL, 0);
	EXPECT_EQ(other, tb.t.pools[p ^ 1].start);
	EXPECT_EQ(tb.flushes, 1);
	// The failed first pass left the full pool's hint at its start: entries
	// freed there (by bus address) are found at once, with no flush.
	iommu_tbl_range_free(&tb.t, tb.t.table_map_base + (mine.start << 13), 126, IOMMU_ERROR_CODE);
	EXPECT_FALSE(tb.bits.test(mine.start));
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 100, nullptr, ~0ULL, 0), mine.start);
	EXPECT_EQ(tb.flushes, 1);
	// An allocation below the pool's hint reuses entries freed since the
	// last flush: the owner flushes first.
	iommu_tbl_range_free(&tb.t, 0, 10, mine.start);
	unsigned long at = mine.start + 1;
	EXPECT_EQ(iommu_tbl_range_alloc(nullptr, &tb.t, 2, &at, ~0ULL, 0), mine.start + 1);
	EXPECT_EQ(tb.flushes, 2);
	iommu_tbl_range_free(&tb.t, 0, 4, other);
	EXPECT_FALSE(tb.bits.test(other));
	EXPECT_DEATH(iommu_tbl_range_free(&tb.t, 0, 1, 300), "BUG");
}

} // namespace
