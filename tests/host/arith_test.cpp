// Arithmetic routines: division through a precomputed reciprocal, the
// software population counts, and the best rational approximation.
#include <cmath>
#include <random>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/reciprocal_div.h>
#include <zorva/bitops.h>
#include <zorva/rational.h>

namespace {
std::mt19937_64 rng(3);
}

TEST(ReciprocalDiv, ValuesAndExactQuotients)
{
	struct reciprocal_value r1 = reciprocal_value(1);
	EXPECT_EQ(r1.m, 1U);
	EXPECT_EQ(r1.sh1, 0);
	EXPECT_EQ(r1.sh2, 0);
	struct reciprocal_value r7 = reciprocal_value(7);
	EXPECT_EQ(r7.sh1, 1);
	EXPECT_EQ(r7.sh2, 2);

	const u32 divisors[] = {1, 2, 3, 5, 7, 10, 64, 100, 641, 1000000007, 0x80000000U,
	                        0x80000001U, 0xfffffffeU, 0xffffffffU};
	const u32 dividends[] = {0, 1, 2, 6, 7, 8, 0x7fffffffU, 0x80000000U, 0xfffffffeU, 0xffffffffU};
	for (u32 d : divisors) {
		struct reciprocal_value r = reciprocal_value(d);
		for (u32 a : dividends)
			EXPECT_EQ(reciprocal_divide(a, r), a / d) << a << "/" << d;
	}
	for (int i = 0; i < 100000; i++) {
		u32 d = (u32)(rng() >> (32 + rng() % 32));
		if (!d)
			d = 1;
		u32 a = (u32)rng();
		struct reciprocal_value r = reciprocal_value(d);
		ASSERT_EQ(reciprocal_divide(a, r), a / d) << a << "/" << d;
	}
}

TEST(Hweight, AgreesWithTheBuiltinCount)
{
	for (unsigned int v = 0; v < 256; v++)
		ASSERT_EQ(__sw_hweight8(v), (unsigned int)__builtin_popcount(v));
	for (unsigned int v = 0; v < 65536; v++)
		ASSERT_EQ(__sw_hweight16(v), (unsigned int)__builtin_popcount(v));
	EXPECT_EQ(__sw_hweight32(0xffffffffU), 32U);
	EXPECT_EQ(__sw_hweight64(~0ULL), 64UL);
	for (int i = 0; i < 100000; i++) {
		u64 v = rng();
		ASSERT_EQ(__sw_hweight32((u32)v), (unsigned int)__builtin_popcount((u32)v));
		ASSERT_EQ(__sw_hweight64(v), (unsigned long)__builtin_popcountll(v));
	}
}

TEST(Rational, BestApproximationWithinBounds)
{
	struct {
		unsigned long n, d, max_n, max_d, best_n, best_d;
	} cases[] = {
	        {1, 3, 0, 100, 0, 1},           // no numerator allowed
	        {5, 0, 1, 100, 1, 0},           // infinity
	        {6, 4, 100, 100, 3, 2},         // exact, reduced
	        {31415926, 10000000, 1000, 1000, 355, 113},
	        {31415926, 10000000, 100, 100, 22, 7},
	        {1000, 1, 10, 10, 1, 0},        // too big even for the first step
	        {0, 5, 10, 10, 0, 1},
	        {7, 7, 1, 1, 1, 1},
	};
	for (const auto &c : cases) {
		unsigned long n, d;
		rational_best_approximation(c.n, c.d, c.max_n, c.max_d, &n, &d);
		EXPECT_EQ(n, c.best_n) << c.n << "/" << c.d;
		EXPECT_EQ(d, c.best_d) << c.n << "/" << c.d;
	}
	// Random fractions: within bounds, and no worse than truncating.
	for (int i = 0; i < 2000; i++) {
		unsigned long gn = 1 + rng() % 1000000, gd = 1 + rng() % 1000000;
		unsigned long n, d;
		rational_best_approximation(gn, gd, 255, 255, &n, &d);
		ASSERT_LE(n, 255UL);
		ASSERT_LE(d, 255UL);
		if (d && gn / gd < 255) {
			double x = (double)gn / gd;
			ASSERT_LE(std::fabs((double)n / d - x), std::fabs((double)(gn / gd) - x) + 1e-12);
		}
	}
}
