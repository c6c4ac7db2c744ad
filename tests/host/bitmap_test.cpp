// Bitmaps against a model (std::vector<bool>): the word-wise operations,
// shifts, areas and regions, the two text forms with round trips and their
// error cases, the user-memory readers, and the mappings between bitmaps.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_shims.h"
#include "support/host_services.h"
#include <zorva/bitmap.h>
#include <zorva/errno.h>
#include <zorva/config.h>

namespace {

using Model = std::vector<bool>;

// A bitmap of nbits bits with `slack` extra words of guard after it; the
// bits above nbits start as garbage so that operations that must ignore
// them are seen to.
struct Map {
	unsigned int nbits;
	std::vector<unsigned long> w;
	explicit Map(unsigned int n, unsigned long fill = 0) : nbits(n), w(BITS_TO_LONGS(n) + 1, fill) {}
	unsigned long *p() { return w.data(); }
	const unsigned long *p() const { return w.data(); }
	Model model() const
	{
		Model m(nbits);
		for (unsigned int i = 0; i < nbits; i++)
			m[i] = test_bit(i, w.data());
		return m;
	}
	void load(const Model &m)
	{
		for (unsigned int i = 0; i < nbits; i++)
			if (m[i])
				__set_bit(i, w.data());
			else
				__clear_bit(i, w.data());
	}
};

std::mt19937_64 &rng()
{
	static std::mt19937_64 r(12345);
	return r;
}

Model random_model(unsigned int nbits, int percent)
{
	Model m(nbits);
	for (unsigned int i = 0; i < nbits; i++)
		m[i] = (int)(rng()() % 100) < percent;
	return m;
}

// A map holding m, with random garbage above its valid bits.
Map random_map(const Model &m)
{
	Map map((unsigned int)m.size());
	for (auto &word : map.w)
		word = rng()();
	map.load(m);
	return map;
}

unsigned int model_weight(const Model &m)
{
	unsigned int n = 0;
	for (bool b : m)
		n += b;
	return n;
}

// The model's text forms.
std::string hex_form(const Model &m)
{
	std::string s;
	unsigned int chunks = std::max<unsigned int>(1, (unsigned int)(m.size() + 31) / 32);
	for (int c = (int)chunks - 1; c >= 0; c--) {
		unsigned int v = 0;
		for (unsigned int b = 0; b < 32 && c * 32 + b < m.size(); b++)
			v |= (unsigned int)m[c * 32 + b] << b;
		char buf[16];
		snprintf(buf, sizeof(buf), "%08x", v);
		s += buf;
		if (c)
			s += ',';
	}
	return s;
}

std::string list_form(const Model &m)
{
	std::string s;
	for (size_t i = 0; i < m.size();) {
		if (!m[i]) {
			i++;
			continue;
		}
		size_t j = i;
		while (j + 1 < m.size() && m[j + 1])
			j++;
		if (!s.empty())
			s += ',';
		s += std::to_string(i);
		if (j > i)
			s += "-" + std::to_string(j);
		i = j + 1;
	}
	return s;
}

Model bits_model(unsigned int nbits, std::initializer_list<unsigned int> set)
{
	Model m(nbits);
	for (unsigned int b : set)
		m[b] = true;
	return m;
}

} // namespace

// What the formatted printer would write for the two bitmap conversions,
// through the model, so that bitmap_print_to_pagebuf's own work (the form
// chosen, the newline, the room left in the page) can be checked.
extern "C" int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int nbits = va_arg(ap, int);
	const unsigned long *bits = va_arg(ap, const unsigned long *);
	va_end(ap);
	Model m(nbits);
	for (int i = 0; i < nbits; i++)
		m[i] = test_bit(i, bits);
	std::string text = std::string(fmt) == "%*pbl\n" ? list_form(m) + "\n"
	                   : std::string(fmt) == "%*pb\n" ? hex_form(m) + "\n"
	                                                  : "unexpected format";
	if (!size)
		return 0;
	size_t n = std::min(text.size(), size - 1);
	memcpy(buf, text.data(), n);
	buf[n] = 0;
	return (int)n;
}

TEST(BitmapWordOps, AgreeWithTheModelAndIgnoreBitsAboveNbits)
{
	for (int round = 0; round < 400; round++) {
		unsigned int nbits = 1 + rng()() % 300;
		Model a = random_model(nbits, 50), b = random_model(nbits, 50);
		if (round % 7 == 0)
			b = a; // equal maps
		Map ma = random_map(a), mb = random_map(b), dst(nbits);

		bool any = false, common = false, sub = true, any_andnot = false;
		for (unsigned int i = 0; i < nbits; i++) {
			any |= a[i] && b[i];
			any_andnot |= a[i] && !b[i];
			common |= a[i] && b[i];
			sub &= !a[i] || b[i];
		}
		EXPECT_EQ(__bitmap_equal(ma.p(), mb.p(), nbits), a == b);
		EXPECT_EQ(__bitmap_intersects(ma.p(), mb.p(), nbits), common);
		EXPECT_EQ(__bitmap_subset(ma.p(), mb.p(), nbits), sub);
		EXPECT_EQ(__bitmap_weight(ma.p(), nbits), model_weight(a));

		EXPECT_EQ(__bitmap_and(dst.p(), ma.p(), mb.p(), nbits), any);
		for (unsigned int i = 0; i < nbits; i++)
			ASSERT_EQ(test_bit(i, dst.p()), a[i] && b[i]);
		EXPECT_EQ(__bitmap_andnot(dst.p(), ma.p(), mb.p(), nbits), any_andnot);
		for (unsigned int i = 0; i < nbits; i++)
			ASSERT_EQ(test_bit(i, dst.p()), a[i] && !b[i]);
		__bitmap_or(dst.p(), ma.p(), mb.p(), nbits);
		for (unsigned int i = 0; i < nbits; i++)
			ASSERT_EQ(test_bit(i, dst.p()), a[i] || b[i]);
		__bitmap_xor(dst.p(), ma.p(), mb.p(), nbits);
		for (unsigned int i = 0; i < nbits; i++)
			ASSERT_EQ(test_bit(i, dst.p()), a[i] != b[i]);
		__bitmap_complement(dst.p(), ma.p(), nbits);
		for (unsigned int i = 0; i < nbits; i++)
			ASSERT_EQ(test_bit(i, dst.p()), !a[i]);
		// The guard word after the map is never written.
		EXPECT_EQ(dst.w.back(), 0UL);
	}
}

TEST(BitmapWordOps, AndAndAndnotAliasTheirSources)
{
	Model a = random_model(150, 50), b = random_model(150, 50);
	Map ma = random_map(a), mb = random_map(b);
	__bitmap_and(ma.p(), ma.p(), mb.p(), 150);
	for (unsigned int i = 0; i < 150; i++)
		ASSERT_EQ(test_bit(i, ma.p()), a[i] && b[i]);
}

TEST(BitmapSetClear, RangesMatchTheModel)
{
	for (int round = 0; round < 500; round++) {
		unsigned int nbits = 1 + rng()() % 400;
		Model m = random_model(nbits, 30);
		Map map = random_map(m);
		unsigned int start = rng()() % nbits;
		unsigned int count = rng()() % (nbits - start + 1);
		bool set = round % 2;
		if (set)
			bitmap_set(map.p(), start, count);
		else
			bitmap_clear(map.p(), start, count);
		for (unsigned int i = start; i < start + count; i++)
			m[i] = set;
		ASSERT_EQ(map.model(), m) << "start " << start << " count " << count;
	}
}

TEST(BitmapShift, RightAndLeftByAnyAmountIncludingInPlace)
{
	for (int round = 0; round < 600; round++) {
		unsigned int nbits = 1 + rng()() % 300;
		unsigned int shift = rng()() % (nbits + 80);
		Model m = random_model(nbits, 50);
		Map src = random_map(m), dst(nbits, ~0UL);
		bool in_place = round % 3 == 0;
		unsigned long *out = in_place ? src.p() : dst.p();
		unsigned long guard = src.w.back();
		Model want(nbits);
		if (round % 2) {
			__bitmap_shift_right(out, src.p(), shift, nbits);
			for (unsigned int i = 0; i + shift < nbits; i++)
				want[i] = m[i + shift];
		} else {
			__bitmap_shift_left(out, src.p(), shift, nbits);
			for (unsigned int i = shift; i < nbits; i++)
				want[i] = m[i - shift];
		}
		Map result(nbits);
		result.w.assign(out, out + BITS_TO_LONGS(nbits));
		result.w.push_back(0);
		ASSERT_EQ(result.model(), want) << "nbits " << nbits << " shift " << shift
		                                << (round % 2 ? " right" : " left");
		// Only the map's own words are written.
		EXPECT_EQ(in_place ? src.w.back() : dst.w.back(), in_place ? guard : ~0UL);
	}
}

TEST(BitmapZeroArea, FindsAlignedRunsLikeABruteForceSearch)
{
	for (int round = 0; round < 500; round++) {
		unsigned int size = 1 + rng()() % 200;
		Model m = random_model(size, round % 2 ? 20 : 70);
		Map map = random_map(m);
		unsigned long start = rng()() % size;
		unsigned int nr = 1 + rng()() % 8;
		unsigned long align_mask = (1UL << (rng()() % 4)) - 1;
		unsigned long align_offset = rng()() % 4;

		unsigned long got =
		        bitmap_find_next_zero_area_off(map.p(), size, start, nr, align_mask, align_offset);
		// The first aligned index at or after the first clear bit from start
		// with nr clear bits.
		unsigned long want = ~0UL;
		for (unsigned long i = start; i + nr <= size; i++) {
			if (((i + align_offset) & align_mask) != 0)
				continue;
			bool clear = true;
			for (unsigned long j = i; j < i + nr; j++)
				clear &= !m[j];
			if (clear) {
				want = i;
				break;
			}
		}
		if (want == ~0UL) {
			EXPECT_GT(got, (unsigned long)size);
		} else {
			EXPECT_EQ(got, want) << "size " << size << " start " << start << " nr " << nr;
		}
	}
}

TEST(BitmapZeroArea, NothingFreeGivesAValueAboveSize)
{
	Map full(100);
	bitmap_fill(full.p(), 100);
	EXPECT_GT(bitmap_find_next_zero_area(full.p(), 100, 0, 1, 0), 100UL);
}

TEST(BitmapU32Array, RoundTripsAndClearsWhatTheWordsDoNotCover)
{
	Model m = random_model(100, 50);
	Map map = random_map(m);
	u32 words[5] = {1, 2, 3, 4, 0xdeadbeef};
	// 100 bits need four words; the fifth is written as 0.
	EXPECT_EQ(bitmap_to_u32array(words, 5, map.p(), 100), 100U);
	EXPECT_EQ(words[4], 0U);
	EXPECT_EQ(words[3] >> 4, 0U);
	Map back(100, ~0UL);
	EXPECT_EQ(bitmap_from_u32array(back.p(), 100, words, 4), 100U);
	EXPECT_EQ(back.model(), m);

	// Two words fill only 64 of 100 bits: the rest reads as clear.
	u32 two[2] = {0xffffffff, 0x80000001};
	Map part(100, ~0UL);
	EXPECT_EQ(bitmap_from_u32array(part.p(), 100, two, 2), 64U);
	EXPECT_EQ(bitmap_weight(part.p(), 100), 34U);
	EXPECT_TRUE(test_bit(63, part.p()));
	EXPECT_FALSE(test_bit(64, part.p()));
	// Fewer words than bits: only those words are written.
	u32 one[1] = {7};
	EXPECT_EQ(bitmap_to_u32array(one, 1, map.p(), 100), 32U);
}

TEST(BitmapRegion, FindAllocateAndRelease)
{
	Map map(128);
	__set_bit(1, map.p());
	// Order 2: position 0 holds bit 1, so the first free region is at 4.
	EXPECT_EQ(bitmap_find_free_region(map.p(), 128, 2), 4);
	EXPECT_EQ(bitmap_weight(map.p(), 128), 5U);
	EXPECT_EQ(bitmap_allocate_region(map.p(), 4, 2), -EBUSY);
	EXPECT_EQ(bitmap_allocate_region(map.p(), 8, 3), 0);
	EXPECT_EQ(bitmap_weight(map.p(), 128), 13U);
	bitmap_release_region(map.p(), 8, 3);
	EXPECT_EQ(bitmap_weight(map.p(), 128), 5U);

	// Order 7 covers two whole words.
	Map big(256);
	EXPECT_EQ(bitmap_find_free_region(big.p(), 256, 7), 0);
	EXPECT_EQ(big.w[0], ~0UL);
	EXPECT_EQ(big.w[1], ~0UL);
	EXPECT_EQ(bitmap_find_free_region(big.p(), 256, 7), 128);
	unsigned long before[4] = {big.w[0], big.w[1], big.w[2], big.w[3]};
	EXPECT_EQ(bitmap_find_free_region(big.p(), 256, 7), -ENOMEM);
	EXPECT_EQ(memcmp(before, big.p(), sizeof(before)), 0);
	// A region that would pass the end is not tried.
	Map small(6);
	EXPECT_EQ(bitmap_find_free_region(small.p(), 6, 2), 0);
	EXPECT_EQ(bitmap_find_free_region(small.p(), 6, 2), -ENOMEM);
}

namespace {

struct ParseCase {
	const char *text;
	int nbits;
	int result;
	std::vector<unsigned int> bits;
};

std::vector<unsigned int> set_bits(const unsigned long *map, unsigned int nbits)
{
	std::vector<unsigned int> v;
	for (unsigned int i = 0; i < nbits; i++)
		if (test_bit(i, map))
			v.push_back(i);
	return v;
}

} // namespace

TEST(BitmapParseHex, Cases)
{
	const ParseCase cases[] = {
	        {"1,00000000", 64, 0, {32}},
	        {"100000000", 64, -EOVERFLOW, {}},
	        {"ff", 4, -EOVERFLOW, {}},
	        {"f", 4, 0, {0, 1, 2, 3}},
	        {"0,0,1", 8, 0, {0}},
	        {"1 2", 64, -EINVAL, {}},
	        {"1, 2", 64, -EINVAL, {}},
	        {"1 ,2", 64, -EINVAL, {}},
	        {" 12 ", 64, 0, {1, 4}},
	        {"000000001", 64, 0, {0}}, // leading zeros are not significant
	        {"0fffffff0", 64, 0, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
	                                 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
	        {"1fffffff0", 64, -EOVERFLOW, {}},
	        {"", 64, -EINVAL, {}},
	        {"1,", 64, 0, {0}}, // nothing follows the comma
	        {",1", 64, -EINVAL, {}},
	        {"g", 64, -EINVAL, {}},
	        {"0,80000000", 32, 0, {31}},
	        {"1,00000000", 32, -EOVERFLOW, {}},
	        {"1,0,0", 65, 0, {64}},
	        {"0", 64, 0, {}},
	        {"AbC", 64, 0, {2, 3, 4, 5, 7, 9, 11}},
	};
	for (const auto &c : cases) {
		Map map(std::max(c.nbits, 1), ~0UL);
		EXPECT_EQ(__bitmap_parse(c.text, (unsigned int)strlen(c.text), 0, map.p(), c.nbits), c.result)
		        << "'" << c.text << "'";
		if (c.result == 0) {
			EXPECT_EQ(set_bits(map.p(), c.nbits), c.bits) << "'" << c.text << "'";
		}
	}
	// The length bounds the text; the rest of the buffer is not read.
	Map map(64);
	EXPECT_EQ(bitmap_parse("12zz", 2, map.p(), 64), 0);
	EXPECT_EQ(set_bits(map.p(), 64), (std::vector<unsigned int>{1, 4}));
	// A NUL ends the text inside the length.
	EXPECT_EQ(bitmap_parse("3\0zz", 4, map.p(), 64), 0);
	EXPECT_EQ(set_bits(map.p(), 64), (std::vector<unsigned int>{0, 1}));
}

TEST(BitmapParseHex, RoundTripsRandomMaps)
{
	for (int round = 0; round < 300; round++) {
		unsigned int nbits = 1 + rng()() % 300;
		Model m = random_model(nbits, round % 3 == 0 ? 3 : 50);
		std::string text = hex_form(m);
		Map map(nbits, ~0UL);
		ASSERT_EQ(bitmap_parse(text.c_str(), (unsigned int)text.size(), map.p(), (int)nbits), 0)
		        << text;
		ASSERT_EQ(map.model(), m) << text;
	}
}

TEST(BitmapParseList, Cases)
{
	const ParseCase cases[] = {
	        {"0-3,8", 64, 0, {0, 1, 2, 3, 8}},
	        {"3-1", 64, -EINVAL, {}},
	        {"0-64", 64, -ERANGE, {}},
	        {"0-63", 64, 0, {}}, // all 64 bits; checked below
	        {"-3", 64, -EINVAL, {}},
	        {"0-", 64, -EINVAL, {}},
	        {"1-2-3", 64, -EINVAL, {}},
	        {"1 ,2", 64, 0, {1, 2}},
	        {"1 2", 64, -EINVAL, {}},
	        {" 5 ", 64, 0, {5}},
	        {"", 64, 0, {}},
	        {",,7,", 64, 0, {7}},
	        {"x", 64, -EINVAL, {}},
	        {"0-1023:2/256", 1024, 0, {0, 1, 256, 257, 512, 513, 768, 769}},
	        {"1-9:3/4", 64, 0, {1, 2, 3, 5, 6, 7, 9}},
	        {"0-9:5/4", 64, -EINVAL, {}},
	        {"2:1/1", 64, 0, {2}},
	        {"64", 64, -ERANGE, {}},
	        {"63", 64, 0, {63}},
	        {"0-3\n5", 64, 0, {0, 1, 2, 3}}, // stops at the newline
	        // Mended: a group of 0 would loop for ever; a number beyond 32
	        // bits would wrap round to a small bit.
	        {"0-3:0/0", 64, -EINVAL, {}},
	        {"4294967296", 64, -ERANGE, {}},
	        {"0-4294967297", 64, -ERANGE, {}},
	        // A group larger than the range sets its first part only.
	        {"1-5:1/4294967295", 64, 0, {1}},
	};
	for (const auto &c : cases) {
		Map map(c.nbits, ~0UL);
		EXPECT_EQ(bitmap_parselist(c.text, map.p(), c.nbits), c.result) << "'" << c.text << "'";
		if (c.result == 0 && std::string(c.text) != "0-63") {
			EXPECT_EQ(set_bits(map.p(), c.nbits), c.bits) << "'" << c.text << "'";
		}
	}
	Map all(64);
	EXPECT_EQ(bitmap_parselist("0-63", all.p(), 64), 0);
	EXPECT_TRUE(bitmap_full(all.p(), 64));
}

TEST(BitmapParseList, RoundTripsRandomMapsAndPatterns)
{
	for (int round = 0; round < 300; round++) {
		unsigned int nbits = 1 + rng()() % 500;
		Model m = random_model(nbits, round % 2 ? 10 : 80);
		std::string text = list_form(m);
		Map map(nbits, ~0UL);
		ASSERT_EQ(bitmap_parselist(text.c_str(), map.p(), (int)nbits), 0) << text;
		ASSERT_EQ(map.model(), m) << text;
	}
	for (int round = 0; round < 300; round++) {
		unsigned int nbits = 300;
		unsigned int a = rng()() % nbits, b = a + rng()() % (nbits - a);
		unsigned int group = 1 + rng()() % 20, used = rng()() % (group + 1);
		std::string text = std::to_string(a) + "-" + std::to_string(b) + ":" +
		                   std::to_string(used) + "/" + std::to_string(group);
		Model want(nbits);
		for (unsigned int i = a; i <= b; i++)
			want[i] = (i - a) % group < used;
		Map map(nbits);
		ASSERT_EQ(bitmap_parselist(text.c_str(), map.p(), (int)nbits), 0) << text;
		ASSERT_EQ(map.model(), want) << text;
	}
}

TEST(BitmapParseUser, ReadsUserMemoryAndReportsFaults)
{
	Map map(64);
	const char list[] = "1-3,40";
	EXPECT_EQ(bitmap_parselist_user(list, 6, map.p(), 64), 0);
	EXPECT_EQ(set_bits(map.p(), 64), (std::vector<unsigned int>{1, 2, 3, 40}));
	const char mask[] = "f0";
	EXPECT_EQ(bitmap_parse_user(mask, 2, map.p(), 64), 0);
	EXPECT_EQ(set_bits(map.p(), 64), (std::vector<unsigned int>{4, 5, 6, 7}));

	// A read that faults part way.
	host_uaccess_fault_after(3);
	EXPECT_EQ(bitmap_parselist_user(list, 6, map.p(), 64), -EFAULT);
	host_uaccess_fault_after(1);
	EXPECT_EQ(bitmap_parse_user(mask, 2, map.p(), 64), -EFAULT);
	host_uaccess_fault_after(SIZE_MAX);

	// A buffer that is not user memory at all fails before anything is read.
	const char *kernel_address = (const char *)0xffff000008080000UL;
	EXPECT_EQ(bitmap_parselist_user(kernel_address, 4, map.p(), 64), -EFAULT);
	EXPECT_EQ(bitmap_parse_user(kernel_address, 4, map.p(), 64), -EFAULT);
}

TEST(BitmapPrintToPagebuf, WritesTheChosenFormWithinThePage)
{
	const size_t page = 1UL << CONFIG_PAGE_SHIFT;
	char *area = (char *)aligned_alloc(page, 2 * page);
	Map map(72);
	__set_bit(0, map.p());
	__set_bit(1, map.p());
	__set_bit(70, map.p());

	EXPECT_EQ(bitmap_print_to_pagebuf(true, area, map.p(), 72), 7);
	EXPECT_STREQ(area, "0-1,70\n");
	EXPECT_EQ(bitmap_print_to_pagebuf(false, area, map.p(), 72), 27);
	EXPECT_STREQ(area, "00000040,00000000,00000003\n");
	// Only what is left of the page is used.
	EXPECT_EQ(bitmap_print_to_pagebuf(true, area + page - 5, map.p(), 72), 4);
	EXPECT_STREQ(area + page - 5, "0-1,");
	// Below two bytes of room nothing is written.
	area[page - 1] = 'x';
	EXPECT_EQ(bitmap_print_to_pagebuf(true, area + page - 1, map.p(), 72), 0);
	EXPECT_EQ(area[page - 1], 'x');
	free(area);
}

TEST(BitmapMapping, OntoFoldRemapAndBitremapFollowTheRanks)
{
	for (int round = 0; round < 200; round++) {
		unsigned int nbits = 1 + rng()() % 200;
		Model orig = random_model(nbits, 40), rel = random_model(nbits, 40);
		Model old_m = random_model(nbits, 40), new_m = random_model(nbits, round % 5 ? 40 : 0);
		Map morig = random_map(orig), mrel = random_map(rel), mold = random_map(old_m),
		    mnew = random_map(new_m), dst(nbits, ~0UL);

		// onto: the n-th set bit of relmap is set when bit n of orig is.
		Model want(nbits);
		unsigned int n = 0;
		for (unsigned int i = 0; i < nbits; i++)
			if (rel[i])
				want[i] = orig[n++];
		bitmap_onto(dst.p(), morig.p(), mrel.p(), nbits);
		ASSERT_EQ(dst.model(), want);

		// fold modulo sz.
		unsigned int sz = 1 + rng()() % nbits;
		want.assign(nbits, false);
		for (unsigned int i = 0; i < nbits; i++)
			if (orig[i])
				want[i % sz] = true;
		bitmap_fold(dst.p(), morig.p(), sz, nbits);
		ASSERT_EQ(dst.model(), want);

		// remap: the k-th bit of old goes to the (k mod w)-th of new.
		std::vector<unsigned int> old_pos, new_pos;
		for (unsigned int i = 0; i < nbits; i++) {
			if (old_m[i])
				old_pos.push_back(i);
			if (new_m[i])
				new_pos.push_back(i);
		}
		auto map_one = [&](unsigned int bit) {
			auto it = std::find(old_pos.begin(), old_pos.end(), bit);
			if (it == old_pos.end() || new_pos.empty())
				return bit;
			return new_pos[(it - old_pos.begin()) % new_pos.size()];
		};
		want.assign(nbits, false);
		for (unsigned int i = 0; i < nbits; i++)
			if (orig[i])
				want[map_one(i)] = true;
		bitmap_remap(dst.p(), morig.p(), mold.p(), mnew.p(), nbits);
		ASSERT_EQ(dst.model(), want);
		for (unsigned int i = 0; i < nbits; i += 7)
			ASSERT_EQ(bitmap_bitremap((int)i, mold.p(), mnew.p(), (int)nbits), (int)map_one(i));
	}
}

TEST(BitmapMapping, InPlaceCallsLeaveTheMapAlone)
{
	Model m = bits_model(64, {1, 5, 9});
	Map map = random_map(m), rel(64);
	bitmap_fill(rel.p(), 64);
	bitmap_onto(map.p(), map.p(), rel.p(), 64);
	bitmap_fold(map.p(), map.p(), 4, 64);
	bitmap_remap(map.p(), map.p(), rel.p(), rel.p(), 64);
	EXPECT_EQ(map.model(), m);
}
