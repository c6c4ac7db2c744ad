// SHA-1 (FIPS 180-4) as the synchronous hash "sha1" ("sha1-generic"): the
// shared buffering scheme over the library's block function, with its
// workspace cleared after each batch of blocks.
#include <zorva/crypto/sha.h>
#include <zorva/crypto/algapi.h>
#include <zorva/cryptohash.h>
#include <zorva/string.h>
#include <zorva/init.h>

namespace {

int sha1_base_init(struct shash_desc *desc)
{
	struct sha1_state *sctx = (struct sha1_state *)shash_desc_ctx(desc);

	sctx->state[0] = SHA1_H0;
	sctx->state[1] = SHA1_H1;
	sctx->state[2] = SHA1_H2;
	sctx->state[3] = SHA1_H3;
	sctx->state[4] = SHA1_H4;
	sctx->count = 0;
	return 0;
}

void sha1_blocks(struct sha1_state *sctx, const u8 *src, unsigned int blocks)
{
	u32 temp[SHA_WORKSPACE_WORDS];

	while (blocks--) {
		sha_transform(sctx->state, (const char *)src, temp);
		src += SHA1_BLOCK_SIZE;
	}
	memzero_explicit(temp, sizeof(temp));
}

int sha1_final(struct shash_desc *desc, u8 *out)
{
	struct sha1_state *sctx = (struct sha1_state *)shash_desc_ctx(desc);
	const unsigned int bit_offset = SHA1_BLOCK_SIZE - sizeof(u64);
	unsigned int partial = (unsigned int)(sctx->count % SHA1_BLOCK_SIZE);

	sctx->buffer[partial++] = 0x80;
	if (partial > bit_offset) {
		memset(sctx->buffer + partial, 0, SHA1_BLOCK_SIZE - partial);
		partial = 0;
		sha1_blocks(sctx, sctx->buffer, 1);
	}
	memset(sctx->buffer + partial, 0, bit_offset - partial);
	crypto_store_be64(sctx->buffer + bit_offset, sctx->count << 3);
	sha1_blocks(sctx, sctx->buffer, 1);

	for (unsigned int i = 0; i < SHA1_DIGEST_SIZE / 4; i++)
		crypto_store_be32(out + 4 * i, sctx->state[i]);
	memzero_explicit(sctx, sizeof(*sctx));
	return 0;
}

struct shash_alg sha1_alg = {
	.init = sha1_base_init,
	.update = crypto_sha1_update,
	.final = sha1_final,
	.finup = crypto_sha1_finup,
	.descsize = sizeof(struct sha1_state),
	.halg = {
		.digestsize = SHA1_DIGEST_SIZE,
		.base = {
			.flags = CRYPTO_ALG_TYPE_SHASH,
			.blocksize = SHA1_BLOCK_SIZE,
			.name = "sha1",
			.driver_name = "sha1-generic",
		},
	},
};

} // namespace

extern "C" {

const u8 sha1_zero_message_hash[SHA1_DIGEST_SIZE] = {
	0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
	0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09,
};

int crypto_sha1_update(struct shash_desc *desc, const u8 *data, unsigned int len)
{
	struct sha1_state *sctx = (struct sha1_state *)shash_desc_ctx(desc);
	unsigned int partial = (unsigned int)(sctx->count % SHA1_BLOCK_SIZE);

	sctx->count += len;
	if (partial + len >= SHA1_BLOCK_SIZE) {
		if (partial) {
			unsigned int p = SHA1_BLOCK_SIZE - partial;
			memcpy(sctx->buffer + partial, data, p);
			data += p;
			len -= p;
			sha1_blocks(sctx, sctx->buffer, 1);
		}
		unsigned int blocks = len / SHA1_BLOCK_SIZE;
		len %= SHA1_BLOCK_SIZE;
		if (blocks) {
			sha1_blocks(sctx, data, blocks);
			data += blocks * SHA1_BLOCK_SIZE;
		}
		partial = 0;
	}
	if (len)
		memcpy(sctx->buffer + partial, data, len);
	return 0;
}

int crypto_sha1_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	crypto_sha1_update(desc, data, len);
	return sha1_final(desc, out);
}

int __init sha1_generic_mod_init(void) { return crypto_register_shash(&sha1_alg); }

void sha1_generic_mod_fini(void) { crypto_unregister_shash(&sha1_alg); }
}
