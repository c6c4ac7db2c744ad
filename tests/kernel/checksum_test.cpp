// CRCs, checksums and hashes in the kernel image, with the published
// vectors: the CRC check values (the T10 DIF CRC through its fallback, as no
// crypto transform is registered), the Internet checksum, SHA-1, SipHash and
// the ChaCha20 block; and the pseudo-random generator's recurrence and
// seeding.
#include "ktest.h"
#include <zorva/percpu.h>
#include <zorva/crc32.h>
#include <zorva/crc16.h>
#include <zorva/crc-ccitt.h>
#include <zorva/crc-t10dif.h>
#include <zorva/checksum.h>
#include <zorva/cryptohash.h>
#include <zorva/siphash.h>
#include <zorva/chacha20.h>
#include <zorva/random.h>

static const unsigned char check_digits[] = "123456789";

static void crc_check_values(struct ktest *t)
{
	KT_EXPECT_EQ(t, ~crc32_le(~0u, check_digits, 9), 0xcbf43926u);
	KT_EXPECT_EQ(t, ~__crc32c_le(~0u, check_digits, 9), 0xe3069283u);
	KT_EXPECT_EQ(t, ~crc32_be(~0u, check_digits, 9), 0xfc891918u);
	KT_EXPECT_EQ(t, crc16(0, check_digits, 9), 0xbb3d);
	KT_EXPECT_EQ(t, crc_ccitt(0xffff, check_digits, 9), 0x6f91);
	KT_EXPECT_EQ(t, crc_t10dif(check_digits, 9), 0xd0db);
	KT_EXPECT_EQ(t, crc_t10dif_update(0x1234, check_digits, 0), 0x1234);

	// Unaligned and split inputs, and the zero-byte shift.
	static unsigned char buf[64 + 3];
	for (int i = 0; i < 64; i++)
		buf[3 + i] = (unsigned char)(i * 7 + 1);
	u32 whole = crc32_le(~0u, buf + 3, 64);
	KT_EXPECT_EQ(t, crc32_le(crc32_le(~0u, buf + 3, 21), buf + 24, 43), whole);
	static unsigned char zeros[13];
	KT_EXPECT_EQ(t, crc32_le_shift(whole, 13), crc32_le(whole, zeros, 13));
	KT_EXPECT_EQ(t, __crc32c_le_shift(whole, 13), __crc32c_le(whole, zeros, 13));
}

static void internet_checksum(struct ktest *t)
{
	static const unsigned char rfc[8] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
	static unsigned char buf[16] __aligned(8);
	for (int off = 0; off < 4; off++) {
		memcpy(buf + off, rfc, 8);
		KT_EXPECT_EQ(t, ip_compute_csum(buf + off, 8), (u16)~0xf2dd);
	}
	memcpy(buf, "\x01\x02\x03", 3);
	KT_EXPECT_EQ(t, csum_partial(buf, 3, 0), 0x0204u);
	KT_EXPECT_EQ(t, ip_compute_csum(buf, 0), 0xffff);
}

static void sha1_block(struct ktest *t)
{
	// "abc", padded to one block.
	static char block[64];
	memset(block, 0, sizeof(block));
	memcpy(block, "abc", 3);
	block[3] = (char)0x80;
	block[63] = 24;
	u32 digest[SHA_DIGEST_WORDS], workspace[SHA_WORKSPACE_WORDS];
	sha_init(digest);
	sha_transform(digest, block, workspace);
	static const u32 expected[5] = {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d};
	KT_EXPECT_MEMEQ(t, digest, expected, sizeof(expected));
}

static void siphash_vectors(struct ktest *t)
{
	static const siphash_key_t key = {{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}};
	static const hsiphash_key_t hkey = {{0x0706050403020100UL, 0x0f0e0d0c0b0a0908UL}};
	unsigned char msg[16];
	for (int i = 0; i < 16; i++)
		msg[i] = (unsigned char)i;
	KT_EXPECT_EQ(t, __siphash_aligned(msg, 0, &key), 0x726fdb47dd0e0e31ULL);
	KT_EXPECT_EQ(t, __siphash_aligned(msg, 7, &key), 0xab0200f58b01d137ULL);
	KT_EXPECT_EQ(t, __siphash_aligned(msg, 15, &key), 0xa129ca6149be45e5ULL);
	KT_EXPECT_EQ(t, siphash_1u64(0x0706050403020100ULL, &key), 0x93f5f5799a932462ULL);
	KT_EXPECT_EQ(t, __hsiphash_aligned(msg, 8, &hkey), hsiphash_2u32(0x03020100, 0x07060504, &hkey));
}

static void chacha20_rfc7539(struct ktest *t)
{
	u32 state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
	                 0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
	                 0x00000001, 0x09000000, 0x4a000000, 0x00000000};
	static const u8 first16[16] = {0x10, 0xf1, 0xe7, 0xe4, 0xd1, 0x3b, 0x59, 0x15,
	                               0x50, 0x0f, 0xdd, 0x1f, 0xa3, 0x20, 0x71, 0xc4};
	static const u8 last16[16] = {0xb5, 0x12, 0x9c, 0xd1, 0xde, 0x16, 0x4e, 0xb9,
	                              0xcb, 0xd0, 0x83, 0xe8, 0xa2, 0x50, 0x3c, 0x4e};
	u8 stream[64];
	chacha20_block(state, stream);
	KT_EXPECT_MEMEQ(t, stream, first16, 16);
	KT_EXPECT_MEMEQ(t, stream + 48, last16, 16);
	KT_EXPECT_EQ(t, state[12], 2);
}


// The device-level initcalls do not run yet when the suites do: the T10 DIF
// set-up (which finds no crypto transform and enables the fallback) is run
// here instead.
static int checksum_setup(void) { return crc_t10dif_mod_init(); }

static const struct ktest_case checksum_cases[] = {
	KTEST_CASE(crc_check_values), KTEST_CASE(internet_checksum), KTEST_CASE(sha1_block),
	KTEST_CASE(siphash_vectors),  KTEST_CASE(chacha20_rfc7539),
};
static const struct ktest_suite checksum_suite __used __section(".ktest.suites") __aligned(8) = {
	"checksum", checksum_cases, ARRAY_SIZE(checksum_cases), checksum_setup};

// The combined Tausworthe step, written out independently.
static u32 step(u32 *s)
{
	s[0] = ((s[0] & 0xfffffffeu) << 18) ^ (((s[0] << 6) ^ s[0]) >> 13);
	s[1] = ((s[1] & 0xfffffff8u) << 2) ^ (((s[1] << 2) ^ s[1]) >> 27);
	s[2] = ((s[2] & 0xfffffff0u) << 7) ^ (((s[2] << 13) ^ s[2]) >> 21);
	s[3] = ((s[3] & 0xffffff80u) << 13) ^ (((s[3] << 3) ^ s[3]) >> 12);
	return s[0] ^ s[1] ^ s[2] ^ s[3];
}

static void prandom_recurrence_and_seeding(struct ktest *t)
{
	// The random generator gives nothing yet (its bytes stay zero), so a
	// full reseed raises every word to its minimum and warms up ten steps.
	struct rnd_state *pcpu_states = alloc_percpu(struct rnd_state);
	KT_EXPECT(t, pcpu_states != nullptr);
	if (!pcpu_states)
		return;
	prandom_seed_full_state(pcpu_states);
	struct rnd_state *states = per_cpu_ptr(pcpu_states, 0);
	u32 model[4] = {2, 8, 16, 128};
	for (int i = 0; i < 10; i++)
		step(model);
	KT_EXPECT_EQ(t, states[0].s1, model[0]);
	KT_EXPECT_EQ(t, states[0].s2, model[1]);
	KT_EXPECT_EQ(t, states[0].s3, model[2]);
	KT_EXPECT_EQ(t, states[0].s4, model[3]);

	// The next values follow the same recurrence.
	for (int i = 0; i < 5; i++)
		KT_EXPECT_EQ(t, prandom_u32_state(&states[0]), step(model));

	// Six bytes: one whole value, then the low two bytes of the next.
	struct rnd_state a = states[0], b = states[0];
	u8 bytes[8] = {0, 0, 0, 0, 0, 0, 0xee, 0xee};
	prandom_bytes_state(&a, bytes, 6);
	u32 v1 = prandom_u32_state(&b), v2 = prandom_u32_state(&b);
	KT_EXPECT_MEMEQ(t, bytes, &v1, 4);
	KT_EXPECT_EQ(t, bytes[4], v2 & 0xff);
	KT_EXPECT_EQ(t, bytes[5], (v2 >> 8) & 0xff);
	KT_EXPECT_EQ(t, bytes[6], 0xee);
	free_percpu(pcpu_states);

	// Mixing entropy into the shared states (all zero until the late-boot
	// reseed, which the suites run before) sets the first word: the shared
	// stream then moves on.
	prandom_seed(0x12345678);
	u32 first = prandom_u32(), second = prandom_u32();
	KT_EXPECT(t, first != second);
}

KTEST_SUITE(checksum_random32, "checksum.random32", KTEST_CASE(prandom_recurrence_and_seeding));
