// The small numeric routines: gcd and lcm against the C++ library, BCD,
// division by subtraction, integer square root, the windowed running
// maximum and minimum, and UUID generation and parsing.
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/gcd.h>
#include <zorva/lcm.h>
#include <zorva/bcd.h>
#include <zorva/math64.h>
#include <zorva/int_sqrt.h>
#include <zorva/win_minmax.h>
#include <zorva/uuid.h>
#include <zorva/errno.h>

namespace {
std::mt19937_64 rng(7);
}

TEST(Gcd, CasesAndRandomAgainstTheLibrary)
{
	struct {
		unsigned long a, b, gcd, lcm;
	} cases[] = {
	        {0, 12, 12, 0}, {12, 0, 12, 0}, {12, 18, 6, 36}, {0, 0, 0, 0},   {4, 6, 2, 12},
	        {1, 1, 1, 1},   {7, 7, 7, 7},   {64, 48, 16, 192}, {1, 1UL << 63, 1, 1UL << 63},
	        {1UL << 40, 1UL << 20, 1UL << 20, 1UL << 40},       {17, 5, 1, 85},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(gcd(c.a, c.b), c.gcd) << c.a << "," << c.b;
		EXPECT_EQ(lcm(c.a, c.b), c.lcm) << c.a << "," << c.b;
	}
	for (int i = 0; i < 20000; i++) {
		// Shared powers of two and odd factors, small and large.
		unsigned long a = (rng() >> (rng() % 64)) << (rng() % 8);
		unsigned long b = (rng() >> (rng() % 64)) << (rng() % 8);
		ASSERT_EQ(gcd(a, b), std::gcd(a, b)) << a << "," << b;
	}
	EXPECT_EQ(lcm_not_zero(0, 5), 5UL);
	EXPECT_EQ(lcm_not_zero(5, 0), 5UL);
	EXPECT_EQ(lcm_not_zero(0, 0), 0UL);
	EXPECT_EQ(lcm_not_zero(4, 6), 12UL);
}

TEST(Bcd, EveryTwoDigitValueRoundTrips)
{
	EXPECT_EQ(_bcd2bin(0x59), 59U);
	EXPECT_EQ(_bin2bcd(59), 0x59);
	for (unsigned v = 0; v < 100; v++) {
		EXPECT_EQ(_bin2bcd(v), ((v / 10) << 4) | (v % 10));
		EXPECT_EQ(_bcd2bin(_bin2bcd(v)), v);
	}
}

TEST(IterDiv, QuotientAndRemainder)
{
	u64 rem;
	EXPECT_EQ(iter_div_u64_rem(0, 7, &rem), 0U);
	EXPECT_EQ(rem, 0U);
	EXPECT_EQ(iter_div_u64_rem(6, 7, &rem), 0U);
	EXPECT_EQ(rem, 6U);
	EXPECT_EQ(iter_div_u64_rem(2999999999ULL, 1000000000, &rem), 2U);
	EXPECT_EQ(rem, 999999999U);
	for (int i = 0; i < 1000; i++) {
		u32 d = 1 + (u32)(rng() % 0xffffffffULL);
		u64 n = (u64)d * (rng() % 20) + rng() % d;
		ASSERT_EQ(iter_div_u64_rem(n, d, &rem), n / d);
		ASSERT_EQ(rem, n % d);
	}
}

TEST(IntSqrt, FloorOfTheRoot)
{
	struct {
		unsigned long x, root;
	} cases[] = {
	        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4},
	        {~0UL, 0xffffffffUL}, {0xfffffffe00000001UL, 0xffffffffUL},
	        {0xfffffffe00000000UL, 0xfffffffeUL},
	};
	for (const auto &c : cases)
		EXPECT_EQ(int_sqrt(c.x), c.root) << c.x;
	for (int i = 0; i < 20000; i++) {
		unsigned long x = rng() >> (rng() % 64);
		unsigned long r = int_sqrt(x);
		ASSERT_LE((unsigned __int128)r * r, x);
		ASSERT_GT((unsigned __int128)(r + 1) * (r + 1), x);
	}
}

TEST(WinMinmax, NewBestTakesOverAndOldBestExpires)
{
	struct minmax m;
	const u32 win = 100;
	minmax_reset(&m, 0, 10);
	EXPECT_EQ(minmax_running_max(&m, win, 10, 5), 10U);
	EXPECT_EQ(minmax_running_max(&m, win, 20, 50), 50U); // a new best at once
	EXPECT_EQ(minmax_running_max(&m, win, 60, 30), 50U);
	EXPECT_EQ(minmax_running_max(&m, win, 100, 20), 50U);
	// 50 was seen at 20; past 120 it has left the window and the best of
	// the later sub-windows (30 at 60) takes over.
	EXPECT_EQ(minmax_running_max(&m, win, 121, 10), 30U);
	// Nothing recent inside the window: start over with the new sample.
	EXPECT_EQ(minmax_running_max(&m, win, 400, 1), 1U);

	minmax_reset(&m, 0, 100);
	EXPECT_EQ(minmax_running_low(&m, win, 10, 200), 100U);
	EXPECT_EQ(minmax_running_low(&m, win, 20, 40), 40U);
	EXPECT_EQ(minmax_running_low(&m, win, 70, 60), 40U);
	EXPECT_EQ(minmax_running_low(&m, win, 121, 90), 60U);
}

TEST(WinMinmax, RunningMaxStaysWithinTheWindowAndAboveNewSamples)
{
	// Whatever the input, the reported maximum is one of the samples of the
	// last window (at most the whole window plus the sub-window slack
	// back), and never below the sample just fed.
	for (int run = 0; run < 50; run++) {
		struct minmax m;
		const u32 win = 40 + (u32)(rng() % 200);
		std::vector<std::pair<u32, u32>> seen;
		u32 t = 0;
		minmax_reset(&m, t, 0);
		seen.push_back({t, 0});
		for (int i = 0; i < 2000; i++) {
			t += (u32)(rng() % 10);
			u32 v = (u32)(rng() % 1000);
			u32 best = minmax_running_max(&m, win, t, v);
			seen.push_back({t, v});
			ASSERT_GE(best, v);
			bool found = false;
			for (auto it = seen.rbegin(); it != seen.rend() && t - it->first <= 2 * win; ++it)
				found |= it->second == best;
			ASSERT_TRUE(found) << "best " << best << " at " << t;
			// And it is at least the best of the last quarter window.
			u32 recent = 0;
			for (auto it = seen.rbegin(); it != seen.rend() && t - it->first <= win / 4; ++it)
				recent = std::max(recent, it->second);
			ASSERT_GE(best, recent);
		}
	}
}

TEST(Uuid, ParseValidateAndGenerate)
{
	const char *text = "00112233-4455-6677-8899-aabbccddeeff";
	uuid_t u;
	guid_t g;
	ASSERT_EQ(uuid_parse(text, &u), 0);
	const u8 in_order[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
	                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
	EXPECT_EQ(memcmp(u.b, in_order, 16), 0);
	ASSERT_EQ(guid_parse(text, &g), 0);
	const u8 guid_order[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
	                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
	EXPECT_EQ(memcmp(g.b, guid_order, 16), 0);
	EXPECT_EQ(uuid_parse("00112233-4455-6677-8899-AABBCCDDEEFF", &u), 0);
	EXPECT_EQ(memcmp(u.b, in_order, 16), 0);

	EXPECT_TRUE(uuid_is_valid("00112233-4455-6677-8899-aabbccddeeff and more"));
	const char *invalid[] = {
	        "00112233-44556-677-8899-aabbccddeeff", // '-' missing at 13
	        "00112233-4455-6677-8899-aabbccddeef",  // short
	        "00112233-4455-6677-8899-aabbccddeefg", // not hex
	        "0011223-34455-6677-8899-aabbccddeeff", // '-' misplaced
	        "",
	};
	for (const char *s : invalid) {
		EXPECT_FALSE(uuid_is_valid(s)) << s;
		EXPECT_EQ(uuid_parse(s, &u), -EINVAL) << s;
		EXPECT_EQ(guid_parse(s, &g), -EINVAL) << s;
	}

	// Version 4 and the RFC 4122 variant, in the byte each form keeps them.
	for (int i = 0; i < 32; i++) {
		unsigned char r[16];
		generate_random_uuid(r);
		EXPECT_EQ(r[6] & 0xf0, 0x40);
		EXPECT_EQ(r[8] & 0xc0, 0x80);
		uuid_gen(&u);
		EXPECT_EQ(u.b[6] & 0xf0, 0x40);
		EXPECT_EQ(u.b[8] & 0xc0, 0x80);
		guid_gen(&g);
		EXPECT_EQ(g.b[7] & 0xf0, 0x40);
		EXPECT_EQ(g.b[8] & 0xc0, 0x80);
	}
}
