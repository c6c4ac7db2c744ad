// The "ecb" template: a synchronous block cipher that runs the inner
// single-block cipher over every whole block of each walk step.
#include <zorva/crypto/algapi.h>
#include <zorva/crypto/modes.h>
#include <zorva/slab.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

struct crypto_ecb_ctx {
	struct crypto_cipher *child;
};

int crypto_ecb_setkey(struct crypto_tfm *parent, const u8 *key, unsigned int keylen)
{
	struct crypto_ecb_ctx *ctx = (struct crypto_ecb_ctx *)crypto_tfm_ctx(parent);
	struct crypto_cipher *child = ctx->child;

	crypto_cipher_clear_flags(child, CRYPTO_TFM_REQ_MASK);
	crypto_cipher_set_flags(child, crypto_tfm_get_flags(parent) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_cipher_setkey(child, key, keylen);
	crypto_tfm_set_flags(parent, crypto_cipher_get_flags(child) & CRYPTO_TFM_RES_MASK);
	return err;
}

int crypto_ecb_crypt(struct blkcipher_desc *desc, struct blkcipher_walk *walk, struct crypto_cipher *tfm,
                     void (*fn)(struct crypto_tfm *, u8 *, const u8 *))
{
	unsigned int bsize = crypto_cipher_blocksize(tfm);
	int err = blkcipher_walk_virt(desc, walk);
	unsigned int nbytes;

	while ((nbytes = walk->nbytes)) {
		u8 *wsrc = (u8 *)walk->src.virt.addr;
		u8 *wdst = (u8 *)walk->dst.virt.addr;

		do {
			fn(crypto_cipher_tfm(tfm), wdst, wsrc);
			wsrc += bsize;
			wdst += bsize;
		} while ((nbytes -= bsize) >= bsize);

		err = blkcipher_walk_done(desc, walk, (int)nbytes);
	}
	return err;
}

int crypto_ecb_encrypt(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
                       unsigned int nbytes)
{
	struct blkcipher_walk walk;
	struct crypto_ecb_ctx *ctx = (struct crypto_ecb_ctx *)crypto_blkcipher_ctx(desc->tfm);
	struct crypto_cipher *child = ctx->child;

	blkcipher_walk_init(&walk, dst, src, nbytes);
	return crypto_ecb_crypt(desc, &walk, child, crypto_cipher_tfm(child)->alg->ops.cipher.encrypt);
}

int crypto_ecb_decrypt(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
                       unsigned int nbytes)
{
	struct blkcipher_walk walk;
	struct crypto_ecb_ctx *ctx = (struct crypto_ecb_ctx *)crypto_blkcipher_ctx(desc->tfm);
	struct crypto_cipher *child = ctx->child;

	blkcipher_walk_init(&walk, dst, src, nbytes);
	return crypto_ecb_crypt(desc, &walk, child, crypto_cipher_tfm(child)->alg->ops.cipher.decrypt);
}

int crypto_ecb_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_instance *inst = crypto_tfm_alg_instance(tfm);
	struct crypto_spawn *spawn = (struct crypto_spawn *)crypto_instance_ctx(inst);
	struct crypto_ecb_ctx *ctx = (struct crypto_ecb_ctx *)crypto_tfm_ctx(tfm);

	struct crypto_cipher *cipher = crypto_spawn_cipher(spawn);
	if (IS_ERR(cipher))
		return (int)PTR_ERR(cipher);
	ctx->child = cipher;
	return 0;
}

void crypto_ecb_exit_tfm(struct crypto_tfm *tfm)
{
	struct crypto_ecb_ctx *ctx = (struct crypto_ecb_ctx *)crypto_tfm_ctx(tfm);
	crypto_free_cipher(ctx->child);
}

struct crypto_instance *crypto_ecb_alloc(struct rtattr_header **tb)
{
	int err = crypto_check_attr_type(tb, CRYPTO_ALG_TYPE_BLKCIPHER);
	if (err)
		return (struct crypto_instance *)ERR_PTR(err);

	struct crypto_alg *alg = crypto_attr_alg(tb[1], CRYPTO_ALG_TYPE_CIPHER, CRYPTO_ALG_TYPE_MASK);
	if (IS_ERR(alg))
		return (struct crypto_instance *)alg;

	struct crypto_instance *inst = crypto_alloc_instance("ecb", alg);
	if (IS_ERR(inst))
		goto out_put_alg;

	inst->alg.flags = CRYPTO_ALG_TYPE_BLKCIPHER;
	inst->alg.priority = alg->priority;
	inst->alg.blocksize = alg->blocksize;
	inst->alg.alignmask = alg->alignmask;
	inst->alg.type = &crypto_blkcipher_type;
	inst->alg.ops.blkcipher.min_keysize = alg->ops.cipher.min_keysize;
	inst->alg.ops.blkcipher.max_keysize = alg->ops.cipher.max_keysize;
	inst->alg.ctxsize = sizeof(struct crypto_ecb_ctx);
	inst->alg.init = crypto_ecb_init_tfm;
	inst->alg.exit = crypto_ecb_exit_tfm;
	inst->alg.ops.blkcipher.setkey = crypto_ecb_setkey;
	inst->alg.ops.blkcipher.encrypt = crypto_ecb_encrypt;
	inst->alg.ops.blkcipher.decrypt = crypto_ecb_decrypt;

out_put_alg:
	crypto_mod_put(alg);
	return inst;
}

void crypto_ecb_free(struct crypto_instance *inst)
{
	crypto_drop_spawn((struct crypto_spawn *)crypto_instance_ctx(inst));
	kfree(inst);
}

struct crypto_template crypto_ecb_tmpl = {
	.alloc = crypto_ecb_alloc,
	.free = crypto_ecb_free,
	.name = "ecb",
};

} // namespace

extern "C" {
int __init crypto_ecb_module_init(void) { return crypto_register_template(&crypto_ecb_tmpl); }
void crypto_ecb_module_exit(void) { crypto_unregister_template(&crypto_ecb_tmpl); }
}
