// The AEAD frontend: transform set-up, keys at addresses the algorithm
// cannot take, tag sizes, the refusal of decryptions shorter than the tag,
// registration of algorithms and instances.
#include "internal.h"
#include <zorva/crypto/aead.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/mm.h>

namespace {

int setkey_unaligned(struct crypto_aead *tfm, const u8 *key, unsigned int keylen)
{
	unsigned long alignmask = crypto_aead_alignmask(tfm);

	u8 *buffer = (u8 *)kmalloc(keylen + alignmask, GFP_ATOMIC);
	if (!buffer)
		return -ENOMEM;

	u8 *alignbuffer = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);
	memcpy(alignbuffer, key, keylen);
	int ret = crypto_aead_alg(tfm)->setkey(tfm, alignbuffer, keylen);
	kzfree(buffer);
	return ret;
}

void crypto_aead_exit_tfm(struct crypto_tfm *tfm)
{
	struct crypto_aead *aead = __crypto_aead_cast(tfm);
	crypto_aead_alg(aead)->exit(aead);
}

int crypto_aead_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_aead *aead = __crypto_aead_cast(tfm);
	struct aead_alg *alg = crypto_aead_alg(aead);

	aead->authsize = alg->maxauthsize;
	if (alg->exit)
		aead->base.exit = crypto_aead_exit_tfm;
	if (alg->init)
		return alg->init(aead);
	return 0;
}

void crypto_aead_free_instance(struct crypto_instance *inst)
{
	struct aead_instance *aead = aead_instance(inst);
	aead->free(aead);
}

int aead_prepare_alg(struct aead_alg *alg)
{
	struct crypto_alg *base = &alg->base;

	if (max(alg->maxauthsize, max(alg->ivsize, alg->chunksize)) > PAGE_SIZE / 8)
		return -EINVAL;

	if (!alg->chunksize)
		alg->chunksize = base->blocksize;

	base->type = &crypto_aead_type;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= CRYPTO_ALG_TYPE_AEAD;
	return 0;
}

} // namespace

extern "C" {

const struct crypto_type crypto_aead_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_alg_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_aead_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = crypto_aead_free_instance,
	.type_bits = CRYPTO_ALG_TYPE_AEAD,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_MASK,
	.head_size = offsetof(struct crypto_aead, base),
};

int crypto_aead_setkey(struct crypto_aead *tfm, const u8 *key, unsigned int keylen)
{
	if ((unsigned long)key & crypto_aead_alignmask(tfm))
		return setkey_unaligned(tfm, key, keylen);
	return crypto_aead_alg(tfm)->setkey(tfm, key, keylen);
}

int crypto_aead_setauthsize(struct crypto_aead *tfm, unsigned int authsize)
{
	if (authsize > crypto_aead_maxauthsize(tfm))
		return -EINVAL;

	if (crypto_aead_alg(tfm)->setauthsize) {
		int err = crypto_aead_alg(tfm)->setauthsize(tfm, authsize);
		if (err)
			return err;
	}

	tfm->authsize = authsize;
	return 0;
}

int crypto_aead_encrypt(struct aead_request *req)
{
	return crypto_aead_alg(crypto_aead_reqtfm(req))->encrypt(req);
}

int crypto_aead_decrypt(struct aead_request *req)
{
	struct crypto_aead *aead = crypto_aead_reqtfm(req);

	if (req->cryptlen < crypto_aead_authsize(aead))
		return -EINVAL;
	return crypto_aead_alg(aead)->decrypt(req);
}

struct crypto_aead *crypto_alloc_aead(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_aead *)crypto_alloc_tfm(alg_name, &crypto_aead_type, type, mask);
}

int crypto_grab_aead(struct crypto_aead_spawn *spawn, const char *name, u32 type, u32 mask)
{
	spawn->base.frontend = &crypto_aead_type;
	return crypto_grab_spawn(&spawn->base, name, type, mask);
}

int crypto_register_aead(struct aead_alg *alg)
{
	int err = aead_prepare_alg(alg);
	return err ? err : crypto_register_alg(&alg->base);
}

void crypto_unregister_aead(struct aead_alg *alg) { crypto_unregister_alg(&alg->base); }

int crypto_register_aeads(struct aead_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_aead(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_aead(&algs[i]);
	return ret;
}

void crypto_unregister_aeads(struct aead_alg *algs, int count)
{
	for (int i = count - 1; i >= 0; --i)
		crypto_unregister_aead(&algs[i]);
}

int aead_register_instance(struct crypto_template *tmpl, struct aead_instance *inst)
{
	int err = aead_prepare_alg(&inst->alg);
	return err ? err : crypto_register_instance(tmpl, aead_crypto_instance(inst));
}

}
