// Bit search, byte-range weights and node masks, against direct bit-by-bit
// models.
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include <zorva/find_bit.h>
#include <zorva/memweight.h>
#include <zorva/nodemask.h>

namespace {

bool test_bit(const unsigned long *map, unsigned long n) { return (map[n / 64] >> (n % 64)) & 1; }

unsigned long model_next(const unsigned long *map, unsigned long size, unsigned long start, bool set)
{
	for (unsigned long n = start; n < size; n++)
		if (test_bit(map, n) == set)
			return n;
	return size;
}

unsigned long model_last(const unsigned long *map, unsigned long size)
{
	for (unsigned long n = size; n-- > 0;)
		if (test_bit(map, n))
			return n;
	return size;
}

TEST(FindBit, Edges)
{
	// One bit set at 70, and every bit set beyond 100 (outside the searched
	// size in the cases that use 100).
	unsigned long map[3] = {0, 1UL << 6 | ~0UL << 36, ~0UL};
	struct {
		unsigned long size, start, next, next_zero;
	} cases[] = {
		{100, 0, 70, 0},
		{100, 70, 70, 71},
		{100, 71, 100, 71},    // bits at and above size do not count
		{100, 100, 100, 100},  // start equal to size
		{100, 200, 100, 100},  // start past size
		{70, 0, 70, 0},        // the only set bit is at size
		{192, 71, 100, 71},
		{64, 0, 64, 0},
		{0, 0, 0, 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "size " << c.size << " start " << c.start);
		EXPECT_EQ(find_next_bit(map, c.size, c.start), c.next);
		EXPECT_EQ(find_next_zero_bit(map, c.size, c.start), c.next_zero);
	}
	EXPECT_EQ(find_last_bit(map, 100), 70u);
	EXPECT_EQ(find_last_bit(map, 71), 70u);
	EXPECT_EQ(find_last_bit(map, 70), 70u) << "none below size: size";
	EXPECT_EQ(find_last_bit(map, 0), 0u);
	EXPECT_EQ(find_last_bit(map, 192), 191u);
	unsigned long zero[2] = {0, 0};
	EXPECT_EQ(find_last_bit(zero, 128), 128u);
	unsigned long full[2] = {~0UL, ~0UL};
	EXPECT_EQ(find_next_zero_bit(full, 128, 5), 128u);
}

TEST(FindBit, RandomisedAgainstModel)
{
	std::mt19937_64 rng(3);
	for (int round = 0; round < 300; round++) {
		unsigned long map[4];
		for (auto &w : map) {
			// Sparse, dense and mixed words.
			unsigned kind = rng() % 3;
			w = kind == 0 ? rng() & rng() & rng() : kind == 1 ? rng() | rng() | rng() : rng();
		}
		unsigned long size = rng() % 257;
		for (unsigned long start = 0; start <= size + 1; start += 1 + rng() % 9) {
			ASSERT_EQ(find_next_bit(map, size, start), model_next(map, size, start, true));
			ASSERT_EQ(find_next_zero_bit(map, size, start), model_next(map, size, start, false));
		}
		ASSERT_EQ(find_last_bit(map, size), model_last(map, size));
	}
}

TEST(Memweight, UnalignedRangesCountOnlyTheirBytes)
{
	alignas(8) unsigned char buf[64];
	std::mt19937 rng(11);
	for (auto &b : buf)
		b = rng();
	for (size_t off = 0; off < 16; off++)
		for (size_t len = 0; off + len <= sizeof(buf); len += 1 + len / 4) {
			size_t want = 0;
			for (size_t i = off; i < off + len; i++)
				want += __builtin_popcount(buf[i]);
			ASSERT_EQ(memweight(buf + off, len), want) << "offset " << off << " length " << len;
		}
	// Three bytes at an odd address between bytes with every bit set.
	unsigned char around[8] = {0xff, 0xff, 0xff, 0x01, 0x03, 0x07, 0xff, 0xff};
	EXPECT_EQ(memweight(around + 3, 3), 6u);
}

TEST(NodeMask, NextNodeInWraps)
{
	nodemask_t only5 = {{1UL << 5}};
	EXPECT_EQ(__next_node_in(63, &only5), 5u);
	EXPECT_EQ(__next_node_in(5, &only5), 5u);
	EXPECT_EQ(__next_node_in(-1, &only5), 5u);
	nodemask_t some = {{1UL << 2 | 1UL << 40 | 1UL << 63}};
	EXPECT_EQ(__next_node_in(2, &some), 40u);
	EXPECT_EQ(__next_node_in(40, &some), 63u);
	EXPECT_EQ(__next_node_in(63, &some), 2u);
	nodemask_t none = {{0}};
	EXPECT_EQ(__next_node_in(3, &none), (unsigned)MAX_NUMNODES);
}

TEST(NodeMask, RandomNodeIsAMemberAndReachesAll)
{
	nodemask_t none = {{0}};
	EXPECT_EQ(node_random(&none), NUMA_NO_NODE);
	nodemask_t some = {{1UL << 0 | 1UL << 17 | 1UL << 63}};
	int hits[64] = {};
	for (int i = 0; i < 600; i++) {
		int n = node_random(&some);
		ASSERT_TRUE(n >= 0 && n < 64 && ((some.bits[0] >> n) & 1)) << n;
		hits[n]++;
	}
	EXPECT_GT(hits[0], 0);
	EXPECT_GT(hits[17], 0);
	EXPECT_GT(hits[63], 0);
}

} // namespace
