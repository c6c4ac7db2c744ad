// CRC-32C (Castagnoli) as the keyed synchronous hash "crc32c"
// ("crc32c-generic"): the key is the initial value (all ones by default),
// the running value goes through the library's table routine and the digest
// is its complement, little-endian.
#include <zorva/crypto/crc.h>
#include <zorva/crypto/hash.h>
#include <zorva/crypto/algapi.h>
#include <zorva/crc32.h>
#include <zorva/init.h>
#include <zorva/errno.h>

namespace {

constexpr unsigned int kDigestSize = 4;

struct chksum_ctx {
	u32 key;
};

struct chksum_desc_ctx {
	u32 crc;
};

int chksum_init(struct shash_desc *desc)
{
	struct chksum_ctx *mctx = (struct chksum_ctx *)crypto_shash_ctx(desc->tfm);
	((struct chksum_desc_ctx *)shash_desc_ctx(desc))->crc = mctx->key;
	return 0;
}

int chksum_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen)
{
	struct chksum_ctx *mctx = (struct chksum_ctx *)crypto_shash_ctx(tfm);

	if (keylen != sizeof(mctx->key)) {
		crypto_shash_set_flags(tfm, RES_BAD_KEY_LEN);
		return -EINVAL;
	}
	mctx->key = crypto_load_le32(key);
	return 0;
}

int chksum_update(struct shash_desc *desc, const u8 *data, unsigned int length)
{
	struct chksum_desc_ctx *ctx = (struct chksum_desc_ctx *)shash_desc_ctx(desc);
	ctx->crc = __crc32c_le(ctx->crc, data, length);
	return 0;
}

int chksum_final(struct shash_desc *desc, u8 *out)
{
	crypto_store_le32(out, ~((struct chksum_desc_ctx *)shash_desc_ctx(desc))->crc);
	return 0;
}

int chksum_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	struct chksum_desc_ctx *ctx = (struct chksum_desc_ctx *)shash_desc_ctx(desc);
	crypto_store_le32(out, ~__crc32c_le(ctx->crc, data, len));
	return 0;
}

int chksum_digest(struct shash_desc *desc, const u8 *data, unsigned int length, u8 *out)
{
	struct chksum_ctx *mctx = (struct chksum_ctx *)crypto_shash_ctx(desc->tfm);
	crypto_store_le32(out, ~__crc32c_le(mctx->key, data, length));
	return 0;
}

int crc32c_cra_init(struct crypto_tfm *tfm)
{
	((struct chksum_ctx *)crypto_tfm_ctx(tfm))->key = ~0u;
	return 0;
}

struct shash_alg alg = {
	.init = chksum_init,
	.update = chksum_update,
	.final = chksum_final,
	.finup = chksum_finup,
	.digest = chksum_digest,
	.setkey = chksum_setkey,
	.descsize = sizeof(struct chksum_desc_ctx),
	.halg = {
		.digestsize = kDigestSize,
		.base = {
			.flags = CRYPTO_ALG_TYPE_SHASH,
			.blocksize = 1,
			.ctxsize = sizeof(struct chksum_ctx),
			.alignmask = 3,
			.priority = 100,
			.name = "crc32c",
			.driver_name = "crc32c-generic",
			.init = crc32c_cra_init,
		},
	},
};

} // namespace

extern "C" {
int __init crc32c_mod_init(void) { return crypto_register_shash(&alg); }
void crc32c_mod_fini(void) { crypto_unregister_shash(&alg); }
}
