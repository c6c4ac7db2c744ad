// The Internet checksum: the RFC 1071 example and small cases, agreement with
// a plain 16-bit ones'-complement sum at every alignment, the pseudo-header
// against the same sum over its bytes, and the copying forms with a fault.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include <zorva/checksum.h>
#include <zorva/errno.h>

namespace {

// Folded ones'-complement sum of little-endian 16-bit words (a last odd byte
// is the low byte of its word), independent of the buffer's address.
uint16_t ref_sum(const unsigned char *p, size_t n)
{
	uint64_t s = 0;
	for (size_t i = 0; i + 1 < n; i += 2)
		s += p[i] | (p[i + 1] << 8);
	if (n & 1)
		s += p[n - 1];
	while (s >> 16)
		s = (s & 0xffff) + (s >> 16);
	return (uint16_t)s;
}

uint16_t fold(uint32_t s) { return (uint16_t)~csum_fold(s); }

TEST(Checksum, SmallCasesAndRfc1071Example)
{
	alignas(4) unsigned char three[4] = {0x01, 0x02, 0x03};
	EXPECT_EQ(csum_partial(three, 3, 0), 0x0204u);
	EXPECT_EQ(ip_compute_csum(three, 0), 0xffff);
	EXPECT_EQ(csum_partial(three, 0, 0x1234), 0x1234u);
	EXPECT_EQ(csum_partial(three, -1, 0x1234), 0x1234u);

	// RFC 1071: 0001 f203 f4f5 f6f7 sums to ddf2 (big-endian words); this
	// machine reads them little-endian, giving the bytes swapped.
	static const unsigned char rfc[8] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
	alignas(8) unsigned char buf[16];
	for (int off = 0; off < 8; off++) {
		memcpy(buf + off, rfc, 8);
		EXPECT_EQ(fold(csum_partial(buf + off, 8, 0)), 0xf2dd) << off;
		EXPECT_EQ(ip_compute_csum(buf + off, 8), (uint16_t)~0xf2dd) << off;
	}
}

TEST(Checksum, MatchesPlainSumAtEveryAlignmentAndLength)
{
	std::mt19937 rng(5);
	std::vector<unsigned char> data(3000);
	for (auto &b : data)
		b = (unsigned char)rng();
	for (size_t off = 0; off < 8; off++)
		for (size_t len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 1499, 2048}) {
			const unsigned char *p = data.data() + off;
			ASSERT_EQ(fold(csum_partial(p, (int)len, 0)), ref_sum(p, len)) << off << "/" << len;
		}
	// All ones in 32-bit words exercises the separately counted carries.
	std::vector<unsigned char> ones(1024, 0xff);
	EXPECT_EQ(fold(csum_partial(ones.data(), 1024, 0)), 0xffff);
}

TEST(Checksum, AddingThePartialSumCarriesAround)
{
	alignas(4) unsigned char two[2] = {0x01, 0x00};
	// 0xffffffff + 1 wraps to 0, and the carry comes back as 1.
	EXPECT_EQ(csum_partial(two, 2, 0xffffffff), 1u);
	EXPECT_EQ(csum_partial(two, 2, 0xfffffffe), 0xffffffffu);
}

// The pseudo-header sum equals the checksum of its 12 bytes: source,
// destination, zero, protocol, length (big-endian) and the partial sum.
TEST(Checksum, PseudoHeaderEqualsSumOfItsBytes)
{
	static const struct {
		uint8_t saddr[4], daddr[4];
		uint16_t len;
		uint8_t proto;
		uint32_t sum;
	} cases[] = {
		{{192, 168, 0, 1}, {10, 0, 0, 7}, 20, 6, 0},
		{{255, 255, 255, 255}, {255, 255, 255, 254}, 65535, 17, 0xffffffff},
		{{1, 2, 3, 4}, {5, 6, 7, 8}, 1400, 17, 0x12345678},
	};
	for (const auto &c : cases) {
		unsigned char ph[12];
		memcpy(ph, c.saddr, 4);
		memcpy(ph + 4, c.daddr, 4);
		ph[8] = 0;
		ph[9] = c.proto;
		ph[10] = (unsigned char)(c.len >> 8);
		ph[11] = (unsigned char)c.len;
		uint32_t s, d;
		memcpy(&s, c.saddr, 4);
		memcpy(&d, c.daddr, 4);
		EXPECT_EQ(fold(csum_tcpudp_nofold(s, d, c.len, c.proto, c.sum)),
		          fold(csum_partial(ph, 12, c.sum)));
	}
}

TEST(Checksum, CopyingForms)
{
	unsigned char src[20], dst[20];
	for (int i = 0; i < 20; i++)
		src[i] = (unsigned char)(0x40 + i);

	memset(dst, 0, sizeof(dst));
	EXPECT_EQ(csum_partial_copy(src, dst, 20, 7), csum_partial(src, 20, 7));
	EXPECT_EQ(0, memcmp(src, dst, 20));

	int err = 1;
	memset(dst, 0xee, sizeof(dst));
	EXPECT_EQ(csum_partial_copy_from_user(src, dst, 20, 0, &err), csum_partial(src, 20, 0));
	EXPECT_EQ(err, 0);

	// A fault after 10 bytes: the tail is zeroed, -EFAULT reported, and the
	// sum still covers all 20 destination bytes.
	memset(dst, 0xee, sizeof(dst));
	host_uaccess_fault_from(src + 10);
	__wsum sum = csum_partial_copy_from_user(src, dst, 20, 0, &err);
	host_uaccess_fault_from(nullptr);
	EXPECT_EQ(err, -EFAULT);
	EXPECT_EQ(0, memcmp(dst, src, 10));
	for (int i = 10; i < 20; i++)
		EXPECT_EQ(dst[i], 0) << i;
	EXPECT_EQ(sum, csum_partial(dst, 20, 0));
}

} // namespace
