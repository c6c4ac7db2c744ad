// The legacy synchronous block cipher (blkcipher): its frontend (a
// synchronous transform with an IV area behind the context, or asynchronous
// wrappers that turn a request into a descriptor call) and its walks, which
// run the skcipher walk's steps with the legacy rules: separate step and
// cipher blocks, allocations that never sleep, a short input reported in the
// descriptor's result flags and the IV copied back to the descriptor.
#include "internal.h"
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/aead.h>
#include <zorva/crypto/scatterwalk.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/mm.h>

namespace {

int blkcipher_walk_first(struct blkcipher_desc *desc, struct blkcipher_walk *walk)
{
	walk->iv = (u8 *)desc->info;
	walk->oiv = (u8 *)desc->info;
	walk->nbytes = walk->total;
	walk->buffer = nullptr;
	walk->page = nullptr;
	walk->result_flags = &desc->flags;
	walk->flags |= WALK_ATOMIC_ALLOC;
	if (desc->flags & REQ_MAY_SLEEP)
		walk->flags |= WALK_SLEEP;
	else
		walk->flags &= ~WALK_SLEEP;

	if (unlikely(!walk->total))
		return 0;

	scatterwalk_start(&walk->in, walk->in.sg);
	scatterwalk_start(&walk->out, walk->out.sg);
	return skcipher_walk_first(walk);
}

void blkcipher_walk_setup(struct blkcipher_desc *desc, struct blkcipher_walk *walk, unsigned int walk_blocksize,
                          int phys)
{
	struct crypto_blkcipher *tfm = desc->tfm;

	walk->flags = phys;
	walk->stride = walk_blocksize;
	walk->blocksize = crypto_blkcipher_blocksize(tfm);
	walk->ivsize = crypto_blkcipher_ivsize(tfm);
	walk->alignmask = crypto_blkcipher_alignmask(tfm);
}

// ---- The frontend ----

int setkey_unaligned(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen)
{
	struct blkcipher_alg *cipher = &tfm->alg->ops.blkcipher;
	unsigned long alignmask = crypto_tfm_alg_alignmask(tfm);

	u8 *buffer = (u8 *)kmalloc(keylen + alignmask, GFP_ATOMIC);
	if (!buffer)
		return -ENOMEM;

	u8 *alignbuffer = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);
	memcpy(alignbuffer, key, keylen);
	int ret = cipher->setkey(tfm, alignbuffer, keylen);
	kzfree(buffer);
	return ret;
}

int setkey(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen)
{
	struct blkcipher_alg *cipher = &tfm->alg->ops.blkcipher;
	unsigned long alignmask = crypto_tfm_alg_alignmask(tfm);

	if (keylen < cipher->min_keysize || keylen > cipher->max_keysize) {
		tfm->flags |= RES_BAD_KEY_LEN;
		return -EINVAL;
	}

	if ((unsigned long)key & alignmask)
		return setkey_unaligned(tfm, key, keylen);
	return cipher->setkey(tfm, key, keylen);
}

int async_setkey(struct crypto_ablkcipher *tfm, const u8 *key, unsigned int keylen)
{
	return setkey(crypto_ablkcipher_tfm(tfm), key, keylen);
}

template <bool Encrypt> int async_crypt(struct ablkcipher_request *req)
{
	struct crypto_tfm *tfm = req->base.tfm;
	struct blkcipher_alg *alg = &tfm->alg->ops.blkcipher;
	struct blkcipher_desc desc = {(struct crypto_blkcipher *)tfm, req->info, req->base.flags};

	return Encrypt ? alg->encrypt(&desc, req->dst, req->src, req->nbytes)
	               : alg->decrypt(&desc, req->dst, req->src, req->nbytes);
}

// A synchronous transform keeps its IV after the context.
unsigned int crypto_blkcipher_ctxsize(struct crypto_alg *alg, u32 type, u32 mask)
{
	struct blkcipher_alg *cipher = &alg->ops.blkcipher;
	unsigned int len = alg->ctxsize;

	if ((mask & CRYPTO_ALG_TYPE_MASK) == CRYPTO_ALG_TYPE_MASK && cipher->ivsize) {
		len = ALIGN(len, (unsigned long)alg->alignmask + 1);
		len += cipher->ivsize;
	}
	return len;
}

int crypto_init_blkcipher_ops(struct crypto_tfm *tfm, u32 type, u32 mask)
{
	struct blkcipher_alg *alg = &tfm->alg->ops.blkcipher;

	if (alg->ivsize > PAGE_SIZE / 8)
		return -EINVAL;

	if ((mask & CRYPTO_ALG_TYPE_MASK) == CRYPTO_ALG_TYPE_MASK) {
		struct blkcipher_tfm *crt = &tfm->kind_ops.blkcipher;
		unsigned long align = crypto_tfm_alg_alignmask(tfm) + 1;

		crt->setkey = setkey;
		crt->encrypt = alg->encrypt;
		crt->decrypt = alg->decrypt;
		unsigned long addr = ALIGN((unsigned long)crypto_tfm_ctx(tfm), align);
		addr += ALIGN(tfm->alg->ctxsize, align);
		crt->iv = (void *)addr;
		return 0;
	}

	struct ablkcipher_tfm *crt = &tfm->kind_ops.ablkcipher;
	crt->setkey = async_setkey;
	crt->encrypt = async_crypt<true>;
	crt->decrypt = async_crypt<false>;
	crt->base = __crypto_ablkcipher_cast(tfm);
	crt->ivsize = alg->ivsize;
	return 0;
}

} // namespace

extern "C" {

const struct crypto_type crypto_blkcipher_type = {
	.ctx_size = crypto_blkcipher_ctxsize,
	.ext_size = nullptr,
	.init_ops = crypto_init_blkcipher_ops,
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

int blkcipher_walk_done(struct blkcipher_desc *desc, struct blkcipher_walk *walk, int err)
{
	return skcipher_walk_done(walk, err);
}

int blkcipher_walk_virt(struct blkcipher_desc *desc, struct blkcipher_walk *walk)
{
	blkcipher_walk_setup(desc, walk, crypto_blkcipher_blocksize(desc->tfm), 0);
	return blkcipher_walk_first(desc, walk);
}

int blkcipher_walk_phys(struct blkcipher_desc *desc, struct blkcipher_walk *walk)
{
	blkcipher_walk_setup(desc, walk, crypto_blkcipher_blocksize(desc->tfm), WALK_PHYS);
	return blkcipher_walk_first(desc, walk);
}

int blkcipher_walk_virt_block(struct blkcipher_desc *desc, struct blkcipher_walk *walk, unsigned int blocksize)
{
	blkcipher_walk_setup(desc, walk, blocksize, 0);
	return blkcipher_walk_first(desc, walk);
}

int blkcipher_aead_walk_virt_block(struct blkcipher_desc *desc, struct blkcipher_walk *walk,
                                   struct crypto_aead *aead, unsigned int blocksize)
{
	walk->flags = 0;
	walk->stride = blocksize;
	walk->blocksize = crypto_aead_blocksize(aead);
	walk->ivsize = crypto_aead_ivsize(aead);
	walk->alignmask = crypto_aead_alignmask(aead);
	return blkcipher_walk_first(desc, walk);
}

}
