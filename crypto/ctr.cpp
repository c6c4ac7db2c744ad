// The "ctr" template (counter mode over a single-block cipher, as a
// synchronous block cipher with stream semantics) and the "rfc3686" template
// (the IPsec form: a 4-byte nonce taken from the end of the key, an 8-byte
// IV and a 32-bit block counter starting at 1, over any CTR skcipher).
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/algapi.h>
#include <zorva/crypto/modes.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/slab.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

// The largest block of a single-block cipher this system carries.
constexpr unsigned int kMaxCipherBlock = 16;

struct crypto_ctr_ctx {
	struct crypto_cipher *child;
};

struct crypto_rfc3686_ctx {
	struct crypto_skcipher *child;
	u8 nonce[CTR_RFC3686_NONCE_SIZE];
};

struct crypto_rfc3686_req_ctx {
	u8 iv[CTR_RFC3686_BLOCK_SIZE];
	struct skcipher_request subreq CRYPTO_MINALIGN_ATTR;
};

int crypto_ctr_setkey(struct crypto_tfm *parent, const u8 *key, unsigned int keylen)
{
	struct crypto_ctr_ctx *ctx = (struct crypto_ctr_ctx *)crypto_tfm_ctx(parent);
	struct crypto_cipher *child = ctx->child;

	crypto_cipher_clear_flags(child, CRYPTO_TFM_REQ_MASK);
	crypto_cipher_set_flags(child, crypto_tfm_get_flags(parent) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_cipher_setkey(child, key, keylen);
	crypto_tfm_set_flags(parent, crypto_cipher_get_flags(child) & CRYPTO_TFM_RES_MASK);
	return err;
}

// The final partial block: the keystream of one more counter value.
void crypto_ctr_crypt_final(struct blkcipher_walk *walk, struct crypto_cipher *tfm)
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	alignas(16) u8 keystream[kMaxCipherBlock];
	u8 *ctrblk = walk->iv;
	const u8 *src = (const u8 *)walk->src.virt.addr;
	u8 *dst = (u8 *)walk->dst.virt.addr;
	unsigned int nbytes = walk->nbytes;

	crypto_cipher_encrypt_one(tfm, keystream, ctrblk);
	crypto_xor_cpy(dst, keystream, src, nbytes);
	crypto_inc(ctrblk, bsize);
	memzero_explicit(keystream, sizeof(keystream));
}

unsigned int crypto_ctr_crypt_segment(struct blkcipher_walk *walk, struct crypto_cipher *tfm)
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	u8 *ctrblk = walk->iv;
	const u8 *src = (const u8 *)walk->src.virt.addr;
	u8 *dst = (u8 *)walk->dst.virt.addr;
	unsigned int nbytes = walk->nbytes;

	do {
		crypto_cipher_encrypt_one(tfm, dst, ctrblk);
		crypto_xor(dst, src, bsize);
		crypto_inc(ctrblk, bsize);
		src += bsize;
		dst += bsize;
	} while ((nbytes -= bsize) >= bsize);
	return nbytes;
}

unsigned int crypto_ctr_crypt_inplace(struct blkcipher_walk *walk, struct crypto_cipher *tfm)
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	alignas(16) u8 keystream[kMaxCipherBlock];
	u8 *ctrblk = walk->iv;
	u8 *src = (u8 *)walk->src.virt.addr;
	unsigned int nbytes = walk->nbytes;

	do {
		crypto_cipher_encrypt_one(tfm, keystream, ctrblk);
		crypto_xor(src, keystream, bsize);
		crypto_inc(ctrblk, bsize);
		src += bsize;
	} while ((nbytes -= bsize) >= bsize);
	memzero_explicit(keystream, sizeof(keystream));
	return nbytes;
}

int crypto_ctr_crypt(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
                     unsigned int nbytes)
{
	struct blkcipher_walk walk;
	struct crypto_ctr_ctx *ctx = (struct crypto_ctr_ctx *)crypto_blkcipher_ctx(desc->tfm);
	struct crypto_cipher *child = ctx->child;
	unsigned int bsize = crypto_cipher_blocksize(child);

	blkcipher_walk_init(&walk, dst, src, nbytes);
	int err = blkcipher_walk_virt_block(desc, &walk, bsize);

	while (walk.nbytes >= bsize) {
		if (walk.src.virt.addr == walk.dst.virt.addr)
			nbytes = crypto_ctr_crypt_inplace(&walk, child);
		else
			nbytes = crypto_ctr_crypt_segment(&walk, child);
		err = blkcipher_walk_done(desc, &walk, (int)nbytes);
	}

	if (walk.nbytes) {
		crypto_ctr_crypt_final(&walk, child);
		err = blkcipher_walk_done(desc, &walk, 0);
	}
	return err;
}

int crypto_ctr_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_instance *inst = crypto_tfm_alg_instance(tfm);
	struct crypto_spawn *spawn = (struct crypto_spawn *)crypto_instance_ctx(inst);
	struct crypto_ctr_ctx *ctx = (struct crypto_ctr_ctx *)crypto_tfm_ctx(tfm);

	struct crypto_cipher *cipher = crypto_spawn_cipher(spawn);
	if (IS_ERR(cipher))
		return (int)PTR_ERR(cipher);
	ctx->child = cipher;
	return 0;
}

void crypto_ctr_exit_tfm(struct crypto_tfm *tfm)
{
	struct crypto_ctr_ctx *ctx = (struct crypto_ctr_ctx *)crypto_tfm_ctx(tfm);
	crypto_free_cipher(ctx->child);
}

struct crypto_instance *crypto_ctr_alloc(struct rtattr_header **tb)
{
	int err = crypto_check_attr_type(tb, CRYPTO_ALG_TYPE_BLKCIPHER);
	if (err)
		return (struct crypto_instance *)ERR_PTR(err);

	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	if (IS_ERR(algt))
		return (struct crypto_instance *)algt;
	u32 mask = CRYPTO_ALG_TYPE_MASK | crypto_requires_off(algt->type, algt->mask, ALG_NEED_FALLBACK);

	struct crypto_alg *alg = crypto_attr_alg(tb[1], CRYPTO_ALG_TYPE_CIPHER, mask);
	if (IS_ERR(alg))
		return (struct crypto_instance *)alg;

	struct crypto_instance *inst;
	// The counter is incremented as whole 32-bit words of the block.
	if (alg->blocksize < 4 || (alg->blocksize % 4) || alg->blocksize > kMaxCipherBlock) {
		inst = (struct crypto_instance *)ERR_PTR(-EINVAL);
		goto out;
	}

	inst = crypto_alloc_instance("ctr", alg);
	if (IS_ERR(inst))
		goto out;

	inst->alg.flags = CRYPTO_ALG_TYPE_BLKCIPHER;
	inst->alg.priority = alg->priority;
	inst->alg.blocksize = 1;
	inst->alg.alignmask = alg->alignmask;
	inst->alg.type = &crypto_blkcipher_type;
	inst->alg.ops.blkcipher.ivsize = alg->blocksize;
	inst->alg.ops.blkcipher.min_keysize = alg->ops.cipher.min_keysize;
	inst->alg.ops.blkcipher.max_keysize = alg->ops.cipher.max_keysize;
	inst->alg.ops.blkcipher.geniv = "chainiv";
	inst->alg.ctxsize = sizeof(struct crypto_ctr_ctx);
	inst->alg.init = crypto_ctr_init_tfm;
	inst->alg.exit = crypto_ctr_exit_tfm;
	inst->alg.ops.blkcipher.setkey = crypto_ctr_setkey;
	inst->alg.ops.blkcipher.encrypt = crypto_ctr_crypt;
	inst->alg.ops.blkcipher.decrypt = crypto_ctr_crypt;

out:
	crypto_mod_put(alg);
	return inst;
}

void crypto_ctr_free(struct crypto_instance *inst)
{
	crypto_drop_spawn((struct crypto_spawn *)crypto_instance_ctx(inst));
	kfree(inst);
}

struct crypto_template crypto_ctr_tmpl = {
	.alloc = crypto_ctr_alloc,
	.free = crypto_ctr_free,
	.name = "ctr",
};

// ---- RFC 3686 ----

struct crypto_rfc3686_ctx *rfc3686_ctx(struct crypto_skcipher *tfm)
{
	return (struct crypto_rfc3686_ctx *)crypto_skcipher_ctx(tfm);
}

int crypto_rfc3686_setkey(struct crypto_skcipher *parent, const u8 *key, unsigned int keylen)
{
	struct crypto_rfc3686_ctx *ctx = rfc3686_ctx(parent);
	struct crypto_skcipher *child = ctx->child;

	// The nonce is the last four bytes of the key.
	if (keylen < CTR_RFC3686_NONCE_SIZE)
		return -EINVAL;
	memcpy(ctx->nonce, key + (keylen - CTR_RFC3686_NONCE_SIZE), CTR_RFC3686_NONCE_SIZE);
	keylen -= CTR_RFC3686_NONCE_SIZE;

	crypto_skcipher_clear_flags(child, CRYPTO_TFM_REQ_MASK);
	crypto_skcipher_set_flags(child, crypto_skcipher_get_flags(parent) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_skcipher_setkey(child, key, keylen);
	crypto_skcipher_set_flags(parent, crypto_skcipher_get_flags(child) & CRYPTO_TFM_RES_MASK);
	return err;
}

int crypto_rfc3686_crypt(struct skcipher_request *req)
{
	struct crypto_skcipher *tfm = crypto_skcipher_reqtfm(req);
	struct crypto_rfc3686_ctx *ctx = rfc3686_ctx(tfm);
	struct crypto_skcipher *child = ctx->child;
	unsigned long align = crypto_skcipher_alignmask(tfm);
	struct crypto_rfc3686_req_ctx *rctx =
		(struct crypto_rfc3686_req_ctx *)ALIGN((unsigned long)skcipher_request_ctx(req), align + 1);
	struct skcipher_request *subreq = &rctx->subreq;
	u8 *iv = rctx->iv;

	// The counter block: nonce, IV, then the block counter 1.
	memcpy(iv, ctx->nonce, CTR_RFC3686_NONCE_SIZE);
	memcpy(iv + CTR_RFC3686_NONCE_SIZE, req->iv, CTR_RFC3686_IV_SIZE);
	crypto_store_be32(iv + CTR_RFC3686_NONCE_SIZE + CTR_RFC3686_IV_SIZE, 1);

	skcipher_request_set_tfm(subreq, child);
	skcipher_request_set_callback(subreq, req->base.flags, req->base.callback, req->base.data);
	skcipher_request_set_crypt(subreq, req->src, req->dst, req->cryptlen, iv);
	return crypto_skcipher_encrypt(subreq);
}

int crypto_rfc3686_init_tfm(struct crypto_skcipher *tfm)
{
	struct skcipher_instance *inst = skcipher_alg_instance(tfm);
	struct crypto_skcipher_spawn *spawn = (struct crypto_skcipher_spawn *)skcipher_instance_ctx(inst);
	struct crypto_rfc3686_ctx *ctx = rfc3686_ctx(tfm);
	unsigned long align;

	struct crypto_skcipher *cipher = crypto_spawn_skcipher(spawn);
	if (IS_ERR(cipher))
		return (int)PTR_ERR(cipher);
	ctx->child = cipher;

	align = crypto_skcipher_alignmask(tfm);
	align &= ~(CRYPTO_MINALIGN - 1);
	crypto_skcipher_set_reqsize(tfm, (unsigned int)(sizeof(struct crypto_rfc3686_req_ctx) +
	                                                crypto_skcipher_reqsize(cipher) + align));
	return 0;
}

void crypto_rfc3686_exit_tfm(struct crypto_skcipher *tfm) { crypto_free_skcipher(rfc3686_ctx(tfm)->child); }

void crypto_rfc3686_free(struct skcipher_instance *inst)
{
	crypto_drop_skcipher((struct crypto_skcipher_spawn *)skcipher_instance_ctx(inst));
	kfree(inst);
}

int crypto_rfc3686_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	if (IS_ERR(algt))
		return (int)PTR_ERR(algt);
	if ((algt->type ^ CRYPTO_ALG_TYPE_SKCIPHER) & algt->mask)
		return -EINVAL;

	const char *cipher_name = crypto_attr_alg_name(tb[1]);
	if (IS_ERR(cipher_name))
		return (int)PTR_ERR(cipher_name);

	struct skcipher_instance *inst =
		(struct skcipher_instance *)kzalloc(sizeof(*inst) + sizeof(struct crypto_skcipher_spawn), GFP_KERNEL);
	if (!inst)
		return -ENOMEM;

	u32 mask = crypto_requires_sync(algt->type, algt->mask) |
	           crypto_requires_off(algt->type, algt->mask, ALG_NEED_FALLBACK);
	struct crypto_skcipher_spawn *spawn = (struct crypto_skcipher_spawn *)skcipher_instance_ctx(inst);
	struct skcipher_alg *alg;

	crypto_set_skcipher_spawn(spawn, skcipher_crypto_instance(inst));
	int err = crypto_grab_skcipher(spawn, cipher_name, 0, mask);
	if (err)
		goto err_free_inst;

	alg = crypto_spawn_skcipher_alg(spawn);

	// Only a stream CTR with a full 16-byte counter block fits.
	err = -EINVAL;
	if (crypto_skcipher_alg_ivsize(alg) != CTR_RFC3686_BLOCK_SIZE || alg->base.blocksize != 1)
		goto err_drop_spawn;

	err = -ENAMETOOLONG;
	if (snprintf(inst->alg.base.name, CRYPTO_MAX_ALG_NAME, "rfc3686(%s)", alg->base.name) >= CRYPTO_MAX_ALG_NAME)
		goto err_drop_spawn;
	if (snprintf(inst->alg.base.driver_name, CRYPTO_MAX_ALG_NAME, "rfc3686(%s)", alg->base.driver_name) >=
	    CRYPTO_MAX_ALG_NAME)
		goto err_drop_spawn;

	inst->alg.base.priority = alg->base.priority;
	inst->alg.base.blocksize = 1;
	inst->alg.base.alignmask = alg->base.alignmask;
	inst->alg.base.flags = alg->base.flags & ALG_ASYNC;

	inst->alg.ivsize = CTR_RFC3686_IV_SIZE;
	inst->alg.chunksize = crypto_skcipher_alg_chunksize(alg);
	inst->alg.min_keysize = crypto_skcipher_alg_min_keysize(alg) + CTR_RFC3686_NONCE_SIZE;
	inst->alg.max_keysize = crypto_skcipher_alg_max_keysize(alg) + CTR_RFC3686_NONCE_SIZE;

	inst->alg.setkey = crypto_rfc3686_setkey;
	inst->alg.encrypt = crypto_rfc3686_crypt;
	inst->alg.decrypt = crypto_rfc3686_crypt;
	inst->alg.base.ctxsize = sizeof(struct crypto_rfc3686_ctx);
	inst->alg.init = crypto_rfc3686_init_tfm;
	inst->alg.exit = crypto_rfc3686_exit_tfm;
	inst->free = crypto_rfc3686_free;

	err = skcipher_register_instance(tmpl, inst);
	if (err)
		goto err_drop_spawn;
	return 0;

err_drop_spawn:
	crypto_drop_skcipher(spawn);
err_free_inst:
	kfree(inst);
	return err;
}

struct crypto_template crypto_rfc3686_tmpl = {
	.create = crypto_rfc3686_create,
	.name = "rfc3686",
};

} // namespace

extern "C" {
int __init crypto_ctr_module_init(void)
{
	int err = crypto_register_template(&crypto_ctr_tmpl);
	if (err)
		return err;
	err = crypto_register_template(&crypto_rfc3686_tmpl);
	if (err)
		crypto_unregister_template(&crypto_ctr_tmpl);
	return err;
}

void crypto_ctr_module_exit(void)
{
	crypto_unregister_template(&crypto_rfc3686_tmpl);
	crypto_unregister_template(&crypto_ctr_tmpl);
}
}
