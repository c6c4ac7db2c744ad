// The CRC family: the standard check values, the reference table entries,
// agreement with zlib's CRC-32 on random data at every alignment, the
// zero-byte shift and the combination of concatenated buffers.
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "bench/crc_zlib_ref.h"
#include <zorva/crc32.h>
#include <zorva/crc16.h>
#include <zorva/crc-ccitt.h>
#include <zorva/crc-t10dif.h>

namespace {

const unsigned char check[] = "123456789";

// Bit-at-a-time references, straight from the polynomials.
uint32_t ref_reflected(uint32_t crc, const unsigned char *p, size_t len, uint32_t poly)
{
	while (len--) {
		crc ^= *p++;
		for (int i = 0; i < 8; i++)
			crc = (crc >> 1) ^ ((crc & 1) ? poly : 0);
	}
	return crc;
}

uint32_t ref_crc32_be(uint32_t crc, const unsigned char *p, size_t len)
{
	while (len--) {
		crc ^= (uint32_t)*p++ << 24;
		for (int i = 0; i < 8; i++)
			crc = (crc << 1) ^ ((crc & 0x80000000u) ? 0x04c11db7 : 0);
	}
	return crc;
}

std::vector<unsigned char> random_bytes(size_t n, unsigned seed)
{
	std::mt19937 rng(seed);
	std::vector<unsigned char> v(n);
	for (auto &b : v)
		b = (unsigned char)rng();
	return v;
}

TEST(Crc, StandardCheckValues)
{
	EXPECT_EQ(~crc32_le(~0u, check, 9), 0xcbf43926u);
	EXPECT_EQ(~__crc32c_le(~0u, check, 9), 0xe3069283u);
	EXPECT_EQ(~crc32_be(~0u, check, 9), 0xfc891918u);
	EXPECT_EQ(crc16(0, check, 9), 0xbb3d);
	EXPECT_EQ(crc_ccitt(0xffff, check, 9), 0x6f91);
	EXPECT_EQ(crc_t10dif_generic(0, check, 9), 0xd0db);
}

TEST(Crc, ReferenceTableEntries)
{
	EXPECT_EQ(crc_ccitt_table[1], 0x1189);
	EXPECT_EQ(crc16_table[1], 0xc0c1);
	// The byte tables agree with the polynomial bit by bit.
	for (unsigned i = 0; i < 256; i++) {
		unsigned char b = (unsigned char)i;
		ASSERT_EQ(crc16_table[i], ref_reflected(0, &b, 1, 0xa001)) << i;
		ASSERT_EQ(crc_ccitt_table[i], ref_reflected(0, &b, 1, 0x8408)) << i;
	}
}

TEST(Crc, ZeroLengthKeepsTheCrc)
{
	const uint32_t seed = 0x5a5aa5a5;
	EXPECT_EQ(crc32_le(seed, check, 0), seed);
	EXPECT_EQ(crc32_be(seed, check, 0), seed);
	EXPECT_EQ(__crc32c_le(seed, check, 0), seed);
	EXPECT_EQ(crc16(0x1234, check, 0), 0x1234);
	EXPECT_EQ(crc_ccitt(0x1234, check, 0), 0x1234);
	EXPECT_EQ(crc_t10dif_generic(0x1234, check, 0), 0x1234);
	EXPECT_EQ(crc32_le_shift(seed, 0), seed);
	EXPECT_EQ(__crc32c_le_shift(seed, 0), seed);
}

// Every length up to a few groups and every start alignment, against zlib
// (CRC-32) and the bit-wise references (all three 32-bit CRCs).
TEST(Crc, SliceBy8MatchesReferencesAtEveryAlignmentAndLength)
{
	auto data = random_bytes(4096 + 64, 1);
	for (size_t offset = 0; offset < 8; offset++) {
		for (size_t len = 0; len < 80; len++) {
			const unsigned char *p = data.data() + offset;
			ASSERT_EQ(~crc32_le(~0u, p, len), zlib_crc32(0, p, len)) << offset << "/" << len;
			ASSERT_EQ(crc32_le(0x1234567, p, len), ref_reflected(0x1234567, p, len, 0xedb88320));
			ASSERT_EQ(__crc32c_le(~0u, p, len), ref_reflected(~0u, p, len, 0x82f63b78));
			ASSERT_EQ(crc32_be(0x89abcdef, p, len), ref_crc32_be(0x89abcdef, p, len));
		}
	}
	// Long random buffers.
	for (unsigned seed = 2; seed < 12; seed++) {
		auto buf = random_bytes(1 + seed * 977, seed);
		EXPECT_EQ(~crc32_le(~0u, buf.data(), buf.size()), zlib_crc32(0, buf.data(), buf.size()));
		EXPECT_EQ(crc32_be(0, buf.data(), buf.size()), ref_crc32_be(0, buf.data(), buf.size()));
	}
}

TEST(Crc, UnalignedCopyGivesTheSameResult)
{
	auto data = random_bytes(1000, 7);
	alignas(8) unsigned char aligned[1000];
	memcpy(aligned, data.data(), sizeof(aligned));
	std::vector<unsigned char> shifted(1003);
	memcpy(shifted.data() + 3, data.data(), 1000);
	EXPECT_EQ(crc32_le(1, aligned, 1000), crc32_le(1, shifted.data() + 3, 1000));
	EXPECT_EQ(crc32_be(1, aligned, 1000), crc32_be(1, shifted.data() + 3, 1000));
	EXPECT_EQ(__crc32c_le(1, aligned, 1000), __crc32c_le(1, shifted.data() + 3, 1000));
}

// crc_shift(crc(A), m) is the CRC of A followed by m zero bytes, for lengths
// that are and are not multiples of 4; and CRCs of concatenated buffers combine.
TEST(Crc, ShiftOverZeroBytesAndCombination)
{
	auto a = random_bytes(37, 3);
	for (size_t m : {1, 2, 3, 4, 5, 8, 13, 64, 255, 1000, 4097}) {
		std::vector<unsigned char> padded(a);
		padded.resize(a.size() + m, 0);
		uint32_t c = 0xdeadbeef;
		EXPECT_EQ(crc32_le_shift(crc32_le(c, a.data(), a.size()), m),
		          crc32_le(c, padded.data(), padded.size()))
			<< m;
		EXPECT_EQ(__crc32c_le_shift(__crc32c_le(c, a.data(), a.size()), m),
		          __crc32c_le(c, padded.data(), padded.size()))
			<< m;
	}

	auto b = random_bytes(123, 4);
	std::vector<unsigned char> ab(a);
	ab.insert(ab.end(), b.begin(), b.end());
	EXPECT_EQ(crc32_le_shift(crc32_le(0, a.data(), a.size()), b.size()) ^ crc32_le(0, b.data(), b.size()),
	          crc32_le(0, ab.data(), ab.size()));
}

} // namespace
