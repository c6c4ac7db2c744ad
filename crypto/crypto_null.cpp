// The null algorithms, which pass data through unchanged ("digest_null",
// "cipher_null", "ecb(cipher_null)", "compress_null"), for places where a
// transform is required but no protection is wanted; and the shared,
// reference-counted "ecb(cipher_null)" transform kernel users borrow to copy
// between scatter lists.
#include "internal.h"
#include <zorva/crypto/null.h>
#include <zorva/crypto/hash.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/mutex.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/init.h>

namespace {

DEFINE_MUTEX(crypto_default_null_skcipher_lock);
struct crypto_skcipher *crypto_default_null_skcipher;
int crypto_default_null_skcipher_refcnt;

int null_compress(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen)
{
	if (slen > *dlen)
		return -EINVAL;
	memcpy(dst, src, slen);
	*dlen = slen;
	return 0;
}

int null_init(struct shash_desc *desc) { return 0; }
int null_update(struct shash_desc *desc, const u8 *data, unsigned int len) { return 0; }
int null_final(struct shash_desc *desc, u8 *out) { return 0; }
int null_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out) { return 0; }
int null_digest(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out) { return 0; }
int null_hash_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen) { return 0; }
int null_setkey(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen) { return 0; }

void null_crypt(struct crypto_tfm *tfm, u8 *dst, const u8 *src) { memcpy(dst, src, NULL_BLOCK_SIZE); }

int skcipher_null_crypt(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
                        unsigned int nbytes)
{
	struct blkcipher_walk walk;
	int err;

	blkcipher_walk_init(&walk, dst, src, nbytes);
	err = blkcipher_walk_virt(desc, &walk);

	while (walk.nbytes) {
		if (walk.src.virt.addr != walk.dst.virt.addr)
			memcpy(walk.dst.virt.addr, walk.src.virt.addr, walk.nbytes);
		err = blkcipher_walk_done(desc, &walk, 0);
	}
	return err;
}

struct shash_alg digest_null = {
	.init = null_init,
	.update = null_update,
	.final = null_final,
	.finup = null_finup,
	.digest = null_digest,
	.setkey = null_hash_setkey,
	.descsize = 0,
	.halg = {
		.digestsize = NULL_DIGEST_SIZE,
		.base = {
			.flags = CRYPTO_ALG_TYPE_SHASH,
			.blocksize = NULL_BLOCK_SIZE,
			.name = "digest_null",
		},
	},
};

struct crypto_alg null_algs[3] = {
	{
		.flags = CRYPTO_ALG_TYPE_CIPHER,
		.blocksize = NULL_BLOCK_SIZE,
		.ctxsize = 0,
		.name = "cipher_null",
		.ops = {.cipher = {NULL_KEY_SIZE, NULL_KEY_SIZE, null_setkey, null_crypt, null_crypt}},
	},
	{
		.flags = CRYPTO_ALG_TYPE_BLKCIPHER,
		.blocksize = NULL_BLOCK_SIZE,
		.ctxsize = 0,
		.priority = 100,
		.name = "ecb(cipher_null)",
		.driver_name = "ecb-cipher_null",
		.type = &crypto_blkcipher_type,
		.ops = {.blkcipher = {null_setkey, skcipher_null_crypt, skcipher_null_crypt, nullptr, NULL_KEY_SIZE,
		                      NULL_KEY_SIZE, NULL_IV_SIZE}},
	},
	{
		.flags = CRYPTO_ALG_TYPE_COMPRESS,
		.blocksize = NULL_BLOCK_SIZE,
		.ctxsize = 0,
		.name = "compress_null",
		.ops = {.compress = {null_compress, null_compress}},
	},
};

} // namespace

extern "C" struct crypto_skcipher *crypto_get_default_null_skcipher(void)
{
	struct crypto_skcipher *tfm;

	mutex_lock(&crypto_default_null_skcipher_lock);
	tfm = crypto_default_null_skcipher;
	if (!tfm) {
		tfm = crypto_alloc_skcipher("ecb(cipher_null)", 0, ALG_ASYNC);
		if (IS_ERR(tfm))
			goto unlock;
		crypto_default_null_skcipher = tfm;
	}
	crypto_default_null_skcipher_refcnt++;
unlock:
	mutex_unlock(&crypto_default_null_skcipher_lock);
	return tfm;
}

extern "C" void crypto_put_default_null_skcipher(void)
{
	mutex_lock(&crypto_default_null_skcipher_lock);
	if (!--crypto_default_null_skcipher_refcnt) {
		crypto_free_skcipher(crypto_default_null_skcipher);
		crypto_default_null_skcipher = nullptr;
	}
	mutex_unlock(&crypto_default_null_skcipher_lock);
}

extern "C" int __init crypto_null_mod_init(void)
{
	int ret = crypto_register_algs(null_algs, ARRAY_SIZE(null_algs));
	if (ret < 0)
		return ret;

	ret = crypto_register_shash(&digest_null);
	if (ret < 0)
		crypto_unregister_algs(null_algs, ARRAY_SIZE(null_algs));
	return ret;
}

extern "C" void crypto_null_mod_fini(void)
{
	crypto_unregister_shash(&digest_null);
	crypto_unregister_algs(null_algs, ARRAY_SIZE(null_algs));
}
