// The legacy asynchronous block cipher (ablkcipher) and the givcipher, an
// ablkcipher that makes its own IVs: their frontends and the physical walk
// of hardware drivers, which runs the skcipher walk's steps with bounced
// steps queued for write-back until the hardware is done.
#include "internal.h"
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/scatterwalk.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/mm.h>

namespace {

int setkey_unaligned(struct crypto_ablkcipher *tfm, const u8 *key, unsigned int keylen)
{
	struct ablkcipher_alg *cipher = &crypto_ablkcipher_tfm(tfm)->alg->ops.ablkcipher;
	unsigned long alignmask = crypto_ablkcipher_alignmask(tfm);

	u8 *buffer = (u8 *)kmalloc(keylen + alignmask, GFP_ATOMIC);
	if (!buffer)
		return -ENOMEM;

	u8 *alignbuffer = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);
	memcpy(alignbuffer, key, keylen);
	int ret = cipher->setkey(crypto_ablkcipher_tfm(tfm), alignbuffer, keylen);
	kzfree(buffer);
	return ret;
}

int setkey(struct crypto_ablkcipher *tfm, const u8 *key, unsigned int keylen)
{
	struct ablkcipher_alg *cipher = &crypto_ablkcipher_tfm(tfm)->alg->ops.ablkcipher;
	unsigned long alignmask = crypto_ablkcipher_alignmask(tfm);

	if (keylen < cipher->min_keysize || keylen > cipher->max_keysize) {
		crypto_ablkcipher_set_flags(tfm, RES_BAD_KEY_LEN);
		return -EINVAL;
	}

	if ((unsigned long)key & alignmask)
		return setkey_unaligned(tfm, key, keylen);
	return cipher->setkey(crypto_ablkcipher_tfm(tfm), key, keylen);
}

// A givcipher that makes its own IVs takes its key as it is.
int geniv_setkey(struct crypto_ablkcipher *tfm, const u8 *key, unsigned int keylen)
{
	return crypto_ablkcipher_tfm(tfm)->alg->ops.ablkcipher.setkey(crypto_ablkcipher_tfm(tfm), key, keylen);
}

unsigned int crypto_ablkcipher_ctxsize(struct crypto_alg *alg, u32 type, u32 mask) { return alg->ctxsize; }

int init_ablkcipher(struct crypto_tfm *tfm, bool giv)
{
	struct ablkcipher_alg *alg = &tfm->alg->ops.ablkcipher;
	struct ablkcipher_tfm *crt = &tfm->kind_ops.ablkcipher;

	if (alg->ivsize > PAGE_SIZE / 8)
		return -EINVAL;

	crt->setkey = giv && (tfm->alg->flags & ALG_GENIV) ? geniv_setkey : setkey;
	crt->encrypt = alg->encrypt;
	crt->decrypt = alg->decrypt;
	crt->givencrypt = alg->givencrypt;
	crt->givdecrypt = alg->givdecrypt;
	crt->base = __crypto_ablkcipher_cast(tfm);
	crt->ivsize = alg->ivsize;
	return 0;
}

int crypto_init_ablkcipher_ops(struct crypto_tfm *tfm, u32 type, u32 mask) { return init_ablkcipher(tfm, false); }
int crypto_init_givcipher_ops(struct crypto_tfm *tfm, u32 type, u32 mask) { return init_ablkcipher(tfm, true); }

} // namespace

extern "C" {

const struct crypto_type crypto_ablkcipher_type = {
	.ctx_size = crypto_ablkcipher_ctxsize,
	.ext_size = nullptr,
	.init_ops = crypto_init_ablkcipher_ops,
	.init_tfm = nullptr,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = nullptr,
	.type_bits = 0,
	.mask_clear = 0,
	.mask_set = 0,
	.head_size = 0,
};

const struct crypto_type crypto_givcipher_type = {
	.ctx_size = crypto_ablkcipher_ctxsize,
	.ext_size = nullptr,
	.init_ops = crypto_init_givcipher_ops,
	.init_tfm = nullptr,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = nullptr,
	.type_bits = 0,
	.mask_clear = 0,
	.mask_set = 0,
	.head_size = 0,
};

int ablkcipher_walk_phys(struct ablkcipher_request *req, struct ablkcipher_walk *walk)
{
	struct crypto_tfm *tfm = req->base.tfm;

	walk->flags = WALK_PHYS | WALK_ATOMIC_ALLOC;
	walk->blocksize = crypto_tfm_alg_blocksize(tfm);
	walk->stride = walk->blocksize;
	walk->alignmask = crypto_tfm_alg_alignmask(tfm);
	walk->ivsize = tfm->kind_ops.ablkcipher.ivsize;
	walk->iv = (u8 *)req->info;
	walk->oiv = (u8 *)req->info;
	walk->result_flags = &req->base.flags;
	walk->nbytes = walk->total;
	walk->buffer = nullptr;
	walk->page = nullptr;

	if (unlikely(!walk->total))
		return 0;

	scatterwalk_start(&walk->in, walk->in.sg);
	scatterwalk_start(&walk->out, walk->out.sg);
	return skcipher_walk_first(walk);
}

int ablkcipher_walk_done(struct ablkcipher_request *req, struct ablkcipher_walk *walk, int err)
{
	return skcipher_walk_done(walk, err);
}

void __ablkcipher_walk_complete(struct ablkcipher_walk *walk) { skcipher_walk_complete(walk, 0); }

}
