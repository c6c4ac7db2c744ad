// The scalar table-driven AES ("aes-arm64"): the shared table rounds over
// the exported lookup tables, used as its own single-block cipher and as the
// fallback of the SIMD implementations where SIMD may not be used.
#include <asm/crypto_aes.h>
#include <zorva/crypto/algapi.h>
#include <zorva/init.h>

namespace {

void aes_arm64_encrypt(struct crypto_tfm *tfm, u8 *out, const u8 *in)
{
	const struct aes_key_context *ctx = (const struct aes_key_context *)crypto_tfm_ctx(tfm);
	__aes_arm64_encrypt(ctx->key_enc, out, in, (int)aes_rounds(ctx->key_length));
}

void aes_arm64_decrypt(struct crypto_tfm *tfm, u8 *out, const u8 *in)
{
	const struct aes_key_context *ctx = (const struct aes_key_context *)crypto_tfm_ctx(tfm);
	__aes_arm64_decrypt(ctx->key_dec, out, in, (int)aes_rounds(ctx->key_length));
}

struct crypto_alg aes_alg = {
	.flags = CRYPTO_ALG_TYPE_CIPHER,
	.blocksize = AES_BLOCK_SIZE,
	.ctxsize = sizeof(struct aes_key_context),
	.priority = 200,
	.name = "aes",
	.driver_name = "aes-arm64",
	.ops = {.cipher = {AES_MIN_KEY_SIZE, AES_MAX_KEY_SIZE, crypto_aes_set_key, aes_arm64_encrypt, aes_arm64_decrypt}},
};

} // namespace

extern "C" {

void __aes_arm64_encrypt(const u32 *rk, u8 *out, const u8 *in, int rounds)
{
	aes_table_crypt<false>(rk, out, in, (unsigned int)rounds);
}

void __aes_arm64_decrypt(const u32 *rk, u8 *out, const u8 *in, int rounds)
{
	aes_table_crypt<true>(rk, out, in, (unsigned int)rounds);
}

int __init aes_arm64_init(void) { return crypto_register_alg(&aes_alg); }
void aes_arm64_fini(void) { crypto_unregister_alg(&aes_alg); }
}
