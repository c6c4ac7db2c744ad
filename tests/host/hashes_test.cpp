// SHA-1 block, SipHash and the ChaCha20 block against their published
// vectors: the FIPS 180 examples, the SipHash-2-4 test vectors for every
// length 0-63 (key 00..0f, message 00, 01, ...), SipHash-1-3 (the
// half-strength variant on this machine) computed with the same key and
// messages by an independent implementation, and the RFC 7539 block.
#include <cstdint>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include <zorva/cryptohash.h>
#include <zorva/siphash.h>
#include <zorva/chacha20.h>

namespace {

const uint64_t siphash24_vectors[64] = {
	0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL,
	0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL,
	0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL, 0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL,
	0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL, 0xa129ca6149be45e5ULL,
	0x3f2acc7f57c29bdbULL, 0x699ae9f52cbe4794ULL, 0x4bc1b3f0968dd39cULL, 0xbb6dc91da77961bdULL,
	0xbed65cf21aa2ee98ULL, 0xd0f2cbb02e3b67c7ULL, 0x93536795e3a33e88ULL, 0xa80c038ccd5ccec8ULL,
	0xb8ad50c6f649af94ULL, 0xbce192de8a85b8eaULL, 0x17d835b85bbb15f3ULL, 0x2f2e6163076bcfadULL,
	0xde4daaaca71dc9a5ULL, 0xa6a2506687956571ULL, 0xad87a3535c49ef28ULL, 0x32d892fad841c342ULL,
	0x7127512f72f27cceULL, 0xa7f32346f95978e3ULL, 0x12e0b01abb051238ULL, 0x15e034d40fa197aeULL,
	0x314dffbe0815a3b4ULL, 0x027990f029623981ULL, 0xcadcd4e59ef40c4dULL, 0x9abfd8766a33735cULL,
	0x0e3ea96b5304a7d0ULL, 0xad0c42d6fc585992ULL, 0x187306c89bc215a9ULL, 0xd4a60abcf3792b95ULL,
	0xf935451de4f21df2ULL, 0xa9538f0419755787ULL, 0xdb9acddff56ca510ULL, 0xd06c98cd5c0975ebULL,
	0xe612a3cb9ecba951ULL, 0xc766e62cfcadaf96ULL, 0xee64435a9752fe72ULL, 0xa192d576b245165aULL,
	0x0a8787bf8ecb74b2ULL, 0x81b3e73d20b49b6fULL, 0x7fa8220ba3b2eceaULL, 0x245731c13ca42499ULL,
	0xb78dbfaf3a8d83bdULL, 0xea1ad565322a1a0bULL, 0x60e61c23a3795013ULL, 0x6606d7e446282b93ULL,
	0x6ca4ecb15c5f91e1ULL, 0x9f626da15c9625f3ULL, 0xe51b38608ef25f57ULL, 0x958a324ceb064572ULL,
};

const uint32_t hsiphash13_vectors[64] = {
	0x050fc4dcU, 0x7d57ca93U, 0x4dc7d44dU, 0xe7ddf7fbU,
	0x88d38328U, 0x49533b67U, 0xc59f22a7U, 0x9bb11140U,
	0x8d299a8eU, 0x6c063de4U, 0x92ff097fU, 0xf94dc352U,
	0x57b4d9a2U, 0x1229ffa7U, 0xc0f95d34U, 0x2a519956U,
	0x7d908b66U, 0x63dbd80cU, 0xb473e63eU, 0x8d297d1cU,
	0xa6cce040U, 0x2b45f844U, 0xa320872eU, 0xdae6c123U,
	0x67349c8cU, 0x705b0979U, 0xca9913a5U, 0x4ade3b35U,
	0xef6cd00dU, 0x4ab1e1f4U, 0x43c5e663U, 0x8c21d1bcU,
	0x16a7b60dU, 0x7a8ff9bfU, 0x1f2a753eU, 0xbf186b91U,
	0xada26206U, 0xa3c33057U, 0xae3a36a1U, 0x7b108392U,
	0x99e41531U, 0x3f1ad944U, 0xc8138825U, 0xc28949a6U,
	0xfaf8876bU, 0x9f042196U, 0x68b1d623U, 0x8b5114fdU,
	0xdf074c46U, 0x12cc86b3U, 0x0a52098fU, 0x9d292f9aU,
	0xa2f41f12U, 0x43a71ed0U, 0x73f0bce6U, 0x70a7e980U,
	0x243c6d75U, 0xfdb71513U, 0xa67d8a08U, 0xb7e8f148U,
	0xf7a644eeU, 0x0f1837f2U, 0x4b6694e0U, 0xb7bbb3a8U,
};

// Pads a message of at most 119 bytes into one or two blocks and runs them.
void sha1_digest(const std::string &msg, uint32_t digest[5])
{
	unsigned char buf[128] = {};
	size_t blocks = msg.size() + 9 <= 64 ? 1 : 2;
	memcpy(buf, msg.data(), msg.size());
	buf[msg.size()] = 0x80;
	uint64_t bits = (uint64_t)msg.size() * 8;
	for (int i = 0; i < 8; i++)
		buf[blocks * 64 - 1 - i] = (unsigned char)(bits >> (8 * i));

	u32 workspace[SHA_WORKSPACE_WORDS];
	sha_init(digest);
	for (size_t b = 0; b < blocks; b++)
		sha_transform(digest, (const char *)buf + 64 * b, workspace);
}

TEST(Sha1, FipsExamples)
{
	static const struct {
		const char *msg;
		uint32_t digest[5];
	} cases[] = {
		{"abc", {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}},
		{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
		 {0x84983e44, 0x1c3bd26e, 0xbaae4aa1, 0xf95129e5, 0xe54670f1}},
		{"", {0xda39a3ee, 0x5e6b4b0d, 0x3255bfef, 0x95601890, 0xafd80709}},
	};
	for (const auto &c : cases) {
		uint32_t digest[5];
		sha1_digest(c.msg, digest);
		for (int i = 0; i < 5; i++)
			EXPECT_EQ(digest[i], c.digest[i]) << c.msg << " word " << i;
	}
}

TEST(Sha1, InitialValues)
{
	u32 state[5];
	sha_init(state);
	const u32 expected[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
	EXPECT_EQ(0, memcmp(state, expected, sizeof(state)));
}

const siphash_key_t test_key = {{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}};
const hsiphash_key_t test_hkey = {{0x0706050403020100UL, 0x0f0e0d0c0b0a0908UL}};

uint64_t le64(const unsigned char *p)
{
	uint64_t v;
	memcpy(&v, p, 8);
	return v;
}

uint32_t le32(const unsigned char *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return v;
}

TEST(SipHash, PublishedVectorsForEveryLength)
{
	unsigned char msg[64 + 1];
	for (int i = 0; i < 64; i++)
		msg[i] = (unsigned char)i;
	for (size_t len = 0; len < 64; len++) {
		EXPECT_EQ(__siphash_aligned(msg, len, &test_key), siphash24_vectors[len]) << len;
		// Any alignment gives the same hash.
		unsigned char shifted[64 + 3];
		memcpy(shifted + 3, msg, len);
		EXPECT_EQ(__siphash_aligned(shifted + 3, len, &test_key), siphash24_vectors[len]) << len;
		EXPECT_EQ(__hsiphash_aligned(msg, len, &test_hkey), hsiphash13_vectors[len]) << len;
	}
}

// The word forms hash the same bytes as the buffer form.
TEST(SipHash, WordFormsEqualTheBufferForm)
{
	unsigned char msg[32];
	for (int i = 0; i < 32; i++)
		msg[i] = (unsigned char)i;
	const siphash_key_t *k = &test_key;
	EXPECT_EQ(siphash_1u64(le64(msg), k), siphash24_vectors[8]);
	EXPECT_EQ(siphash_2u64(le64(msg), le64(msg + 8), k), siphash24_vectors[16]);
	EXPECT_EQ(siphash_3u64(le64(msg), le64(msg + 8), le64(msg + 16), k), siphash24_vectors[24]);
	EXPECT_EQ(siphash_4u64(le64(msg), le64(msg + 8), le64(msg + 16), le64(msg + 24), k),
	          siphash24_vectors[32]);
	EXPECT_EQ(siphash_1u32(le32(msg), k), siphash24_vectors[4]);
	EXPECT_EQ(siphash_2u32(le32(msg), le32(msg + 4), k), siphash24_vectors[8]);
	EXPECT_EQ(siphash_3u32(le32(msg), le32(msg + 4), le32(msg + 8), k), siphash24_vectors[12]);

	const hsiphash_key_t *hk = &test_hkey;
	EXPECT_EQ(hsiphash_1u32(le32(msg), hk), hsiphash13_vectors[4]);
	EXPECT_EQ(hsiphash_2u32(le32(msg), le32(msg + 4), hk), hsiphash13_vectors[8]);
	EXPECT_EQ(hsiphash_3u32(le32(msg), le32(msg + 4), le32(msg + 8), hk), hsiphash13_vectors[12]);
	EXPECT_EQ(hsiphash_4u32(le32(msg), le32(msg + 4), le32(msg + 8), le32(msg + 12), hk),
	          hsiphash13_vectors[16]);
}

// RFC 7539 section 2.3.2.
TEST(ChaCha20, Rfc7539BlockAndCounter)
{
	u32 state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
	                 0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
	                 0x00000001, 0x09000000, 0x4a000000, 0x00000000};
	static const unsigned char expected[64] = {
		0x10, 0xf1, 0xe7, 0xe4, 0xd1, 0x3b, 0x59, 0x15, 0x50, 0x0f, 0xdd, 0x1f, 0xa3, 0x20, 0x71, 0xc4,
		0xc7, 0xd1, 0xf4, 0xc7, 0x33, 0xc0, 0x68, 0x03, 0x04, 0x22, 0xaa, 0x9a, 0xc3, 0xd4, 0x6c, 0x4e,
		0xd2, 0x82, 0x64, 0x46, 0x07, 0x9f, 0xaa, 0x09, 0x14, 0xc2, 0xd7, 0x05, 0xd9, 0x8b, 0x02, 0xa2,
		0xb5, 0x12, 0x9c, 0xd1, 0xde, 0x16, 0x4e, 0xb9, 0xcb, 0xd0, 0x83, 0xe8, 0xa2, 0x50, 0x3c, 0x4e,
	};
	u8 stream[64];
	chacha20_block(state, stream);
	EXPECT_EQ(0, memcmp(stream, expected, 64));
	EXPECT_EQ(state[12], 2u);

	// The counter wraps without carrying into the nonce.
	state[12] = 0xffffffff;
	chacha20_block(state, stream);
	EXPECT_EQ(state[12], 0u);
	EXPECT_EQ(state[13], 0x09000000u);
}

} // namespace
