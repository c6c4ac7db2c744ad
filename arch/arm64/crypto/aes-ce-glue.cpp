// AES with the Crypto Extensions: the single-block cipher "aes-ce" and the
// synchronous counter mode "ctr-aes-ce", each inside a kernel-mode SIMD
// section when SIMD may be used here and through the scalar table code
// otherwise, so they serve any context. Registered only when the CPU
// reports the AES instructions.
#include <asm/crypto_aes.h>
#include <asm/fpsimd.h>
#include <asm/hwcap.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/algapi.h>
#include <zorva/string.h>
#include <zorva/init.h>
#include <zorva/errno.h>

namespace {

// The CE key schedule is the FIPS 197 schedule, and AESIMC is the
// InvMixColumns the portable expansion applies for the equivalent inverse
// cipher: both round-key sets equal the portable expansion's.
const struct aes_key_context *tfm_key(struct crypto_tfm *tfm)
{
	return (const struct aes_key_context *)crypto_tfm_ctx(tfm);
}

void aes_cipher_encrypt(struct crypto_tfm *tfm, u8 *dst, const u8 *src)
{
	const struct aes_key_context *ctx = tfm_key(tfm);
	int rounds = (int)aes_rounds(ctx->key_length);

	if (!may_use_simd()) {
		__aes_arm64_encrypt(ctx->key_enc, dst, src, rounds);
		return;
	}
	kernel_neon_begin();
	ce_aes_encrypt_block(dst, src, ctx->key_enc, rounds);
	kernel_neon_end();
}

void aes_cipher_decrypt(struct crypto_tfm *tfm, u8 *dst, const u8 *src)
{
	const struct aes_key_context *ctx = tfm_key(tfm);
	int rounds = (int)aes_rounds(ctx->key_length);

	if (!may_use_simd()) {
		__aes_arm64_decrypt(ctx->key_dec, dst, src, rounds);
		return;
	}
	kernel_neon_begin();
	ce_aes_decrypt_block(dst, src, ctx->key_dec, rounds);
	kernel_neon_end();
}

struct crypto_alg aes_ce_alg = {
	.flags = CRYPTO_ALG_TYPE_CIPHER,
	.blocksize = AES_BLOCK_SIZE,
	.ctxsize = sizeof(struct aes_key_context),
	.priority = 250,
	.name = "aes",
	.driver_name = "aes-ce",
	.ops = {.cipher = {AES_MIN_KEY_SIZE, AES_MAX_KEY_SIZE, ce_aes_setkey, aes_cipher_encrypt, aes_cipher_decrypt}},
};

// ---- Counter mode ----

int ctr_setkey(struct crypto_skcipher *tfm, const u8 *in_key, unsigned int key_len)
{
	return ce_aes_setkey(crypto_skcipher_tfm(tfm), in_key, key_len);
}

// Without SIMD: block by block with the scalar cipher.
int ctr_encrypt_scalar(struct skcipher_request *req, const struct aes_key_context *ctx)
{
	int rounds = (int)aes_rounds(ctx->key_length);
	struct skcipher_walk walk;
	int err = skcipher_walk_virt(&walk, req, true);

	while (walk.nbytes > 0) {
		const u8 *src = (const u8 *)walk.src.virt.addr;
		u8 *dst = (u8 *)walk.dst.virt.addr;
		unsigned int nbytes = walk.nbytes;
		// Before the last step only whole blocks; the rest is left to the walk.
		if (walk.nbytes < walk.total)
			nbytes -= nbytes % AES_BLOCK_SIZE;
		unsigned int tail = walk.nbytes - nbytes;

		while (nbytes > 0) {
			alignas(16) u8 ks[AES_BLOCK_SIZE];
			unsigned int n = min_t(unsigned int, nbytes, AES_BLOCK_SIZE);
			__aes_arm64_encrypt(ctx->key_enc, ks, walk.iv, rounds);
			crypto_xor_cpy(dst, src, ks, n);
			crypto_inc(walk.iv, AES_BLOCK_SIZE);
			dst += n;
			src += n;
			nbytes -= n;
		}
		err = skcipher_walk_done(&walk, (int)tail);
	}
	return err;
}

int ctr_encrypt(struct skcipher_request *req)
{
	struct crypto_skcipher *tfm = crypto_skcipher_reqtfm(req);
	const struct aes_key_context *ctx = tfm_key(crypto_skcipher_tfm(tfm));
	int rounds = (int)aes_rounds(ctx->key_length);

	if (!may_use_simd())
		return ctr_encrypt_scalar(req, ctx);

	// An atomic walk: nothing in it sleeps, so one SIMD section serves
	// the whole request.
	struct skcipher_walk walk;
	int err = skcipher_walk_virt(&walk, req, true);

	kernel_neon_begin();
	while (walk.nbytes >= AES_BLOCK_SIZE) {
		int blocks = (int)(walk.nbytes / AES_BLOCK_SIZE);
		ce_aes_ctr_encrypt((u8 *)walk.dst.virt.addr, (const u8 *)walk.src.virt.addr, ctx->key_enc, rounds, blocks,
		                   walk.iv);
		err = skcipher_walk_done(&walk, (int)(walk.nbytes % AES_BLOCK_SIZE));
	}
	if (walk.nbytes) {
		alignas(16) u8 tail[AES_BLOCK_SIZE];
		ce_aes_ctr_encrypt(tail, nullptr, ctx->key_enc, rounds, -1, walk.iv);
		crypto_xor_cpy((u8 *)walk.dst.virt.addr, (const u8 *)walk.src.virt.addr, tail, walk.nbytes);
		crypto_inc(walk.iv, AES_BLOCK_SIZE);
		err = skcipher_walk_done(&walk, 0);
	}
	kernel_neon_end();
	return err;
}

struct skcipher_alg ctr_alg = {
	.setkey = ctr_setkey,
	.encrypt = ctr_encrypt,
	.decrypt = ctr_encrypt,
	.min_keysize = AES_MIN_KEY_SIZE,
	.max_keysize = AES_MAX_KEY_SIZE,
	.ivsize = AES_BLOCK_SIZE,
	.chunksize = AES_BLOCK_SIZE,
	.base = {
		.blocksize = 1,
		.ctxsize = sizeof(struct aes_key_context),
		.priority = 299,
		.name = "ctr(aes)",
		.driver_name = "ctr-aes-ce",
	},
};

bool cpu_has_aes() { return elf_hwcap & HWCAP_AES; }

} // namespace

extern "C" {

int ce_aes_expandkey(struct aes_key_context *ctx, const u8 *in_key, unsigned int key_len)
{
	return crypto_aes_expand_key(ctx, in_key, key_len);
}

int ce_aes_setkey(struct crypto_tfm *tfm, const u8 *in_key, unsigned int key_len)
{
	struct aes_key_context *ctx = (struct aes_key_context *)crypto_tfm_ctx(tfm);

	if (!ce_aes_expandkey(ctx, in_key, key_len))
		return 0;
	tfm->flags |= RES_BAD_KEY_LEN;
	return -EINVAL;
}

int __init aes_ce_cipher_init(void)
{
	if (!cpu_has_aes())
		return -ENODEV;
	return crypto_register_alg(&aes_ce_alg);
}

void aes_ce_cipher_fini(void) { crypto_unregister_alg(&aes_ce_alg); }

int __init aes_ce_modes_init(void)
{
	if (!cpu_has_aes())
		return -ENODEV;
	return crypto_register_skcipher(&ctr_alg);
}

void aes_ce_modes_fini(void) { crypto_unregister_skcipher(&ctr_alg); }
}
