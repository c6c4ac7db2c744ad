// SHA-256 and SHA-224 (FIPS 180-4) as the synchronous hashes "sha256"
// ("sha256-generic") and "sha224" ("sha224-generic"), sharing one state, one
// buffering scheme and the compression function, whose message schedule is
// cleared after each block.
#include <zorva/crypto/sha.h>
#include <zorva/crypto/algapi.h>
#include <zorva/string.h>
#include <zorva/kernel.h>
#include <zorva/init.h>

namespace {

constexpr u32 kK[64] = {
	0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
	0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
	0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
	0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
	0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
	0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
	0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
	0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline u32 ch(u32 x, u32 y, u32 z) { return z ^ (x & (y ^ z)); }
inline u32 maj(u32 x, u32 y, u32 z) { return (x & y) | (z & (x | y)); }
inline u32 e0(u32 x) { return crypto_ror32(x, 2) ^ crypto_ror32(x, 13) ^ crypto_ror32(x, 22); }
inline u32 e1(u32 x) { return crypto_ror32(x, 6) ^ crypto_ror32(x, 11) ^ crypto_ror32(x, 25); }
inline u32 s0(u32 x) { return crypto_ror32(x, 7) ^ crypto_ror32(x, 18) ^ (x >> 3); }
inline u32 s1(u32 x) { return crypto_ror32(x, 17) ^ crypto_ror32(x, 19) ^ (x >> 10); }

// One round with the working variables renamed instead of moved.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                    \
	do {                                                              \
		u32 t1 = h + e1(e) + ch(e, f, g) + (k) + (w);                 \
		d += t1;                                                      \
		h = t1 + e0(a) + maj(a, b, c);                                \
	} while (0)

// The message schedule lives in a ring of 16 words: word i + 16 replaces
// word i.
#define SHA256_SCHEDULE(w, i) \
	(w[(i) & 15] += s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + s0(w[((i) + 1) & 15]))

void sha256_transform(u32 *state, const u8 *input)
{
	u32 w[16];

	for (int i = 0; i < 16; i++)
		w[i] = crypto_load_be32(input + 4 * i);

	u32 a = state[0], b = state[1], c = state[2], d = state[3];
	u32 e = state[4], f = state[5], g = state[6], h = state[7];

#pragma clang loop unroll(full)
	for (int i = 0; i < 64; i += 8) {
		if (i >= 16) {
#pragma clang loop unroll(full)
			for (int j = 0; j < 8; j++)
				SHA256_SCHEDULE(w, i + j);
		}
		SHA256_ROUND(a, b, c, d, e, f, g, h, kK[i + 0], w[(i + 0) & 15]);
		SHA256_ROUND(h, a, b, c, d, e, f, g, kK[i + 1], w[(i + 1) & 15]);
		SHA256_ROUND(g, h, a, b, c, d, e, f, kK[i + 2], w[(i + 2) & 15]);
		SHA256_ROUND(f, g, h, a, b, c, d, e, kK[i + 3], w[(i + 3) & 15]);
		SHA256_ROUND(e, f, g, h, a, b, c, d, kK[i + 4], w[(i + 4) & 15]);
		SHA256_ROUND(d, e, f, g, h, a, b, c, kK[i + 5], w[(i + 5) & 15]);
		SHA256_ROUND(c, d, e, f, g, h, a, b, kK[i + 6], w[(i + 6) & 15]);
		SHA256_ROUND(b, c, d, e, f, g, h, a, kK[i + 7], w[(i + 7) & 15]);
	}

	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
	state[4] += e;
	state[5] += f;
	state[6] += g;
	state[7] += h;
	memzero_explicit(w, sizeof(w));
}

void sha256_blocks(struct sha256_state *sctx, const u8 *src, unsigned int blocks)
{
	while (blocks--) {
		sha256_transform(sctx->state, src);
		src += SHA256_BLOCK_SIZE;
	}
}

int sha224_init(struct shash_desc *desc)
{
	struct sha256_state *sctx = (struct sha256_state *)shash_desc_ctx(desc);
	static const u32 iv[8] = {SHA224_H0, SHA224_H1, SHA224_H2, SHA224_H3,
	                          SHA224_H4, SHA224_H5, SHA224_H6, SHA224_H7};

	memcpy(sctx->state, iv, sizeof(iv));
	sctx->count = 0;
	return 0;
}

int sha256_init(struct shash_desc *desc)
{
	struct sha256_state *sctx = (struct sha256_state *)shash_desc_ctx(desc);
	static const u32 iv[8] = {SHA256_H0, SHA256_H1, SHA256_H2, SHA256_H3,
	                          SHA256_H4, SHA256_H5, SHA256_H6, SHA256_H7};

	memcpy(sctx->state, iv, sizeof(iv));
	sctx->count = 0;
	return 0;
}

int sha256_final(struct shash_desc *desc, u8 *out)
{
	struct sha256_state *sctx = (struct sha256_state *)shash_desc_ctx(desc);
	const unsigned int bit_offset = SHA256_BLOCK_SIZE - sizeof(u64);
	unsigned int partial = (unsigned int)(sctx->count % SHA256_BLOCK_SIZE);
	unsigned int digest_size = crypto_shash_digestsize(desc->tfm);

	sctx->buf[partial++] = 0x80;
	if (partial > bit_offset) {
		memset(sctx->buf + partial, 0, SHA256_BLOCK_SIZE - partial);
		partial = 0;
		sha256_blocks(sctx, sctx->buf, 1);
	}
	memset(sctx->buf + partial, 0, bit_offset - partial);
	crypto_store_be64(sctx->buf + bit_offset, sctx->count << 3);
	sha256_blocks(sctx, sctx->buf, 1);

	for (unsigned int i = 0; i < digest_size / 4; i++)
		crypto_store_be32(out + 4 * i, sctx->state[i]);
	memzero_explicit(sctx, sizeof(*sctx));
	return 0;
}

struct shash_alg sha256_algs[2] = {
	{
		.init = sha256_init,
		.update = crypto_sha256_update,
		.final = sha256_final,
		.finup = crypto_sha256_finup,
		.descsize = sizeof(struct sha256_state),
		.halg = {
			.digestsize = SHA256_DIGEST_SIZE,
			.base = {
				.flags = CRYPTO_ALG_TYPE_SHASH,
				.blocksize = SHA256_BLOCK_SIZE,
				.name = "sha256",
				.driver_name = "sha256-generic",
			},
		},
	},
	{
		.init = sha224_init,
		.update = crypto_sha256_update,
		.final = sha256_final,
		.finup = crypto_sha256_finup,
		.descsize = sizeof(struct sha256_state),
		.halg = {
			.digestsize = SHA224_DIGEST_SIZE,
			.base = {
				.flags = CRYPTO_ALG_TYPE_SHASH,
				.blocksize = SHA224_BLOCK_SIZE,
				.name = "sha224",
				.driver_name = "sha224-generic",
			},
		},
	},
};

} // namespace

extern "C" {

const u8 sha224_zero_message_hash[SHA224_DIGEST_SIZE] = {
	0xd1, 0x4a, 0x02, 0x8c, 0x2a, 0x3a, 0x2b, 0xc9, 0x47, 0x61, 0x02, 0xbb, 0x28, 0x82,
	0x34, 0xc4, 0x15, 0xa2, 0xb0, 0x1f, 0x82, 0x8e, 0xa6, 0x2a, 0xc5, 0xb3, 0xe4, 0x2f,
};

const u8 sha256_zero_message_hash[SHA256_DIGEST_SIZE] = {
	0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0x6f, 0xb9, 0x24,
	0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55,
};

int crypto_sha256_update(struct shash_desc *desc, const u8 *data, unsigned int len)
{
	struct sha256_state *sctx = (struct sha256_state *)shash_desc_ctx(desc);
	unsigned int partial = (unsigned int)(sctx->count % SHA256_BLOCK_SIZE);

	sctx->count += len;
	if (partial + len >= SHA256_BLOCK_SIZE) {
		if (partial) {
			unsigned int p = SHA256_BLOCK_SIZE - partial;
			memcpy(sctx->buf + partial, data, p);
			data += p;
			len -= p;
			sha256_blocks(sctx, sctx->buf, 1);
		}
		unsigned int blocks = len / SHA256_BLOCK_SIZE;
		len %= SHA256_BLOCK_SIZE;
		if (blocks) {
			sha256_blocks(sctx, data, blocks);
			data += blocks * SHA256_BLOCK_SIZE;
		}
		partial = 0;
	}
	if (len)
		memcpy(sctx->buf + partial, data, len);
	return 0;
}

int crypto_sha256_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	crypto_sha256_update(desc, data, len);
	return sha256_final(desc, out);
}

int __init sha256_generic_mod_init(void) { return crypto_register_shashes(sha256_algs, ARRAY_SIZE(sha256_algs)); }

void sha256_generic_mod_fini(void) { crypto_unregister_shashes(sha256_algs, ARRAY_SIZE(sha256_algs)); }
}
