// The "cbc" template: cipher block chaining over a single-block cipher as an
// skcipher. The chaining value lives in the request's IV buffer, so that a
// message split over several requests chains across them.
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/algapi.h>
#include <zorva/crypto/modes.h>
#include <zorva/log2.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

struct crypto_cbc_ctx {
	struct crypto_cipher *child;
};

// The largest block of a single-block cipher this system carries.
constexpr unsigned int kMaxCipherBlock = 16;

struct crypto_cbc_ctx *cbc_ctx(struct crypto_skcipher *tfm) { return (struct crypto_cbc_ctx *)crypto_skcipher_ctx(tfm); }

int crypto_cbc_setkey(struct crypto_skcipher *parent, const u8 *key, unsigned int keylen)
{
	struct crypto_cipher *child = cbc_ctx(parent)->child;

	crypto_cipher_clear_flags(child, CRYPTO_TFM_REQ_MASK);
	crypto_cipher_set_flags(child, crypto_skcipher_get_flags(parent) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_cipher_setkey(child, key, keylen);
	crypto_skcipher_set_flags(parent, crypto_cipher_get_flags(child) & CRYPTO_TFM_RES_MASK);
	return err;
}

// One walk step; the result is the bytes left after the last whole block.
unsigned int cbc_encrypt_segment(struct skcipher_walk *walk, struct crypto_cipher *tfm)
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	unsigned int nbytes = walk->nbytes;
	const u8 *src = (const u8 *)walk->src.virt.addr;
	u8 *dst = (u8 *)walk->dst.virt.addr;
	u8 *iv = walk->iv;

	do {
		crypto_xor(iv, src, bsize);
		crypto_cipher_encrypt_one(tfm, dst, iv);
		memcpy(iv, dst, bsize);
		src += bsize;
		dst += bsize;
	} while ((nbytes -= bsize) >= bsize);
	return nbytes;
}

unsigned int cbc_encrypt_inplace(struct skcipher_walk *walk, struct crypto_cipher *tfm)
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	unsigned int nbytes = walk->nbytes;
	u8 *src = (u8 *)walk->src.virt.addr;
	u8 *iv = walk->iv;

	do {
		crypto_xor(src, iv, bsize);
		crypto_cipher_encrypt_one(tfm, src, src);
		iv = src;
		src += bsize;
	} while ((nbytes -= bsize) >= bsize);
	memcpy(walk->iv, iv, bsize);
	return nbytes;
}

unsigned int cbc_decrypt_segment(struct skcipher_walk *walk, struct crypto_cipher *tfm)
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	unsigned int nbytes = walk->nbytes;
	const u8 *src = (const u8 *)walk->src.virt.addr;
	u8 *dst = (u8 *)walk->dst.virt.addr;
	const u8 *iv = walk->iv;

	do {
		crypto_cipher_decrypt_one(tfm, dst, src);
		crypto_xor(dst, iv, bsize);
		iv = src;
		src += bsize;
		dst += bsize;
	} while ((nbytes -= bsize) >= bsize);
	memcpy(walk->iv, iv, bsize);
	return nbytes;
}

unsigned int cbc_decrypt_inplace(struct skcipher_walk *walk, struct crypto_cipher *tfm)
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	unsigned int nbytes = walk->nbytes;
	u8 *src = (u8 *)walk->src.virt.addr;
	u8 last_iv[kMaxCipherBlock];

	// From the last block back to the first, each block still has its
	// predecessor's ciphertext to chain with.
	src += nbytes - (nbytes & (bsize - 1)) - bsize;
	memcpy(last_iv, src, bsize);

	for (;;) {
		crypto_cipher_decrypt_one(tfm, src, src);
		if ((nbytes -= bsize) < bsize)
			break;
		crypto_xor(src, src - bsize, bsize);
		src -= bsize;
	}
	crypto_xor(src, walk->iv, bsize);
	memcpy(walk->iv, last_iv, bsize);
	return nbytes;
}

int crypto_cbc_walk(struct skcipher_request *req, bool encrypt)
{
	struct crypto_cipher *child = cbc_ctx(crypto_skcipher_reqtfm(req))->child;
	struct skcipher_walk walk;

	int err = skcipher_walk_virt(&walk, req, false);
	while (walk.nbytes) {
		bool inplace = walk.src.virt.addr == walk.dst.virt.addr;
		unsigned int left;
		if (encrypt)
			left = inplace ? cbc_encrypt_inplace(&walk, child) : cbc_encrypt_segment(&walk, child);
		else
			left = inplace ? cbc_decrypt_inplace(&walk, child) : cbc_decrypt_segment(&walk, child);
		err = skcipher_walk_done(&walk, (int)left);
	}
	return err;
}

int crypto_cbc_encrypt(struct skcipher_request *req) { return crypto_cbc_walk(req, true); }
int crypto_cbc_decrypt(struct skcipher_request *req) { return crypto_cbc_walk(req, false); }

int crypto_cbc_init_tfm(struct crypto_skcipher *tfm)
{
	struct skcipher_instance *inst = skcipher_alg_instance(tfm);
	struct crypto_spawn *spawn = (struct crypto_spawn *)skcipher_instance_ctx(inst);

	struct crypto_cipher *cipher = crypto_spawn_cipher(spawn);
	if (IS_ERR(cipher))
		return (int)PTR_ERR(cipher);
	cbc_ctx(tfm)->child = cipher;
	return 0;
}

void crypto_cbc_exit_tfm(struct crypto_skcipher *tfm) { crypto_free_cipher(cbc_ctx(tfm)->child); }

void crypto_cbc_free(struct skcipher_instance *inst)
{
	crypto_drop_spawn((struct crypto_spawn *)skcipher_instance_ctx(inst));
	kfree(inst);
}

int crypto_cbc_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	int err = crypto_check_attr_type(tb, CRYPTO_ALG_TYPE_SKCIPHER);
	if (err)
		return err;

	struct skcipher_instance *inst =
		(struct skcipher_instance *)kzalloc(sizeof(*inst) + sizeof(struct crypto_spawn), GFP_KERNEL);
	if (!inst)
		return -ENOMEM;

	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	struct crypto_spawn *spawn = (struct crypto_spawn *)skcipher_instance_ctx(inst);
	struct crypto_alg *alg;
	u32 mask;

	err = (int)PTR_ERR(algt);
	if (IS_ERR(algt))
		goto err_free_inst;

	mask = CRYPTO_ALG_TYPE_MASK | crypto_requires_off(algt->type, algt->mask, ALG_NEED_FALLBACK);
	alg = crypto_attr_alg(tb[1], CRYPTO_ALG_TYPE_CIPHER, mask);
	err = (int)PTR_ERR(alg);
	if (IS_ERR(alg))
		goto err_free_inst;

	err = crypto_init_spawn(spawn, alg, skcipher_crypto_instance(inst), CRYPTO_ALG_TYPE_MASK);
	crypto_mod_put(alg);
	if (err)
		goto err_free_inst;

	err = crypto_inst_setname(skcipher_crypto_instance(inst), tmpl->name, alg);
	if (err)
		goto err_drop_spawn;

	err = -EINVAL;
	if (!is_power_of_2(alg->blocksize) || alg->blocksize > kMaxCipherBlock)
		goto err_drop_spawn;

	inst->alg.base.priority = alg->priority;
	inst->alg.base.blocksize = alg->blocksize;
	inst->alg.base.alignmask = alg->alignmask;
	inst->alg.ivsize = alg->blocksize;
	inst->alg.min_keysize = alg->ops.cipher.min_keysize;
	inst->alg.max_keysize = alg->ops.cipher.max_keysize;
	inst->alg.base.ctxsize = sizeof(struct crypto_cbc_ctx);
	inst->alg.init = crypto_cbc_init_tfm;
	inst->alg.exit = crypto_cbc_exit_tfm;
	inst->alg.setkey = crypto_cbc_setkey;
	inst->alg.encrypt = crypto_cbc_encrypt;
	inst->alg.decrypt = crypto_cbc_decrypt;
	inst->free = crypto_cbc_free;

	err = skcipher_register_instance(tmpl, inst);
	if (err)
		goto err_drop_spawn;
	return 0;

err_drop_spawn:
	crypto_drop_spawn(spawn);
err_free_inst:
	kfree(inst);
	return err;
}

struct crypto_template crypto_cbc_tmpl = {
	.create = crypto_cbc_create,
	.name = "cbc",
};

} // namespace

extern "C" {
int __init crypto_cbc_module_init(void) { return crypto_register_template(&crypto_cbc_tmpl); }
void crypto_cbc_module_exit(void) { crypto_unregister_template(&crypto_cbc_tmpl); }
}
