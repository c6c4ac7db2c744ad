// GHASH (the hash of GCM) as the keyed synchronous hash "ghash"
// ("ghash-generic"): the key H becomes a 4 KiB multiplication table, and the
// accumulator absorbs 16-byte blocks, a trailing partial block counting as
// zero-padded.
#include <zorva/crypto/ghash.h>
#include <zorva/crypto/gf128mul.h>
#include <zorva/crypto/hash.h>
#include <zorva/crypto/algapi.h>
#include <zorva/string.h>
#include <zorva/init.h>
#include <zorva/errno.h>

namespace {

struct ghash_ctx {
	struct gf128mul_4k *gf128;
};

struct ghash_desc_ctx {
	u8 buffer[GHASH_BLOCK_SIZE];
	u32 bytes;  // bytes still missing from the open partial block
};

int ghash_init(struct shash_desc *desc)
{
	struct ghash_desc_ctx *dctx = (struct ghash_desc_ctx *)shash_desc_ctx(desc);
	memset(dctx, 0, sizeof(*dctx));
	return 0;
}

int ghash_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen)
{
	struct ghash_ctx *ctx = (struct ghash_ctx *)crypto_shash_ctx(tfm);

	if (keylen != GHASH_BLOCK_SIZE) {
		crypto_shash_set_flags(tfm, RES_BAD_KEY_LEN);
		return -EINVAL;
	}
	if (ctx->gf128)
		gf128mul_free_4k(ctx->gf128);
	be128 k;
	memcpy(&k, key, sizeof(k));
	ctx->gf128 = gf128mul_init_4k_lle(&k);
	memzero_explicit(&k, sizeof(k));
	return ctx->gf128 ? 0 : -ENOMEM;
}

int ghash_update(struct shash_desc *desc, const u8 *src, unsigned int srclen)
{
	struct ghash_desc_ctx *dctx = (struct ghash_desc_ctx *)shash_desc_ctx(desc);
	struct ghash_ctx *ctx = (struct ghash_ctx *)crypto_shash_ctx(desc->tfm);
	u8 *dst = dctx->buffer;

	if (!ctx->gf128)
		return -ENOKEY;

	if (dctx->bytes) {
		unsigned int n = min_t(unsigned int, srclen, dctx->bytes);
		u8 *pos = dst + (GHASH_BLOCK_SIZE - dctx->bytes);

		dctx->bytes -= n;
		srclen -= n;
		while (n--)
			*pos++ ^= *src++;
		if (!dctx->bytes)
			gf128mul_4k_lle((be128 *)dst, ctx->gf128);
	}

	while (srclen >= GHASH_BLOCK_SIZE) {
		crypto_xor(dst, src, GHASH_BLOCK_SIZE);
		gf128mul_4k_lle((be128 *)dst, ctx->gf128);
		src += GHASH_BLOCK_SIZE;
		srclen -= GHASH_BLOCK_SIZE;
	}

	if (srclen) {
		dctx->bytes = GHASH_BLOCK_SIZE - srclen;
		while (srclen--)
			*dst++ ^= *src++;
	}
	return 0;
}

int ghash_final(struct shash_desc *desc, u8 *dst)
{
	struct ghash_desc_ctx *dctx = (struct ghash_desc_ctx *)shash_desc_ctx(desc);
	struct ghash_ctx *ctx = (struct ghash_ctx *)crypto_shash_ctx(desc->tfm);

	if (!ctx->gf128)
		return -ENOKEY;
	// The absent bytes of an open block count as zeros.
	if (dctx->bytes)
		gf128mul_4k_lle((be128 *)dctx->buffer, ctx->gf128);
	dctx->bytes = 0;
	memcpy(dst, dctx->buffer, GHASH_BLOCK_SIZE);
	return 0;
}

void ghash_exit_tfm(struct crypto_tfm *tfm)
{
	struct ghash_ctx *ctx = (struct ghash_ctx *)crypto_tfm_ctx(tfm);
	if (ctx->gf128)
		gf128mul_free_4k(ctx->gf128);
}

struct shash_alg ghash_alg = {
	.init = ghash_init,
	.update = ghash_update,
	.final = ghash_final,
	.setkey = ghash_setkey,
	.descsize = sizeof(struct ghash_desc_ctx),
	.halg = {
		.digestsize = GHASH_DIGEST_SIZE,
		.base = {
			.flags = CRYPTO_ALG_TYPE_SHASH,
			.blocksize = GHASH_BLOCK_SIZE,
			.ctxsize = sizeof(struct ghash_ctx),
			.priority = 100,
			.name = "ghash",
			.driver_name = "ghash-generic",
			.exit = ghash_exit_tfm,
		},
	},
};

} // namespace

extern "C" {
int __init ghash_mod_init(void) { return crypto_register_shash(&ghash_alg); }
void ghash_mod_exit(void) { crypto_unregister_shash(&ghash_alg); }
}
