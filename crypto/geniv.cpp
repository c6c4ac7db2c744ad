// IV generators over an AEAD: the instance that wraps an inner AEAD, and the
// generator transform's set-up (a random per-transform salt from the default
// generator, the shared null cipher for copies, the inner transform).
#include "internal.h"
#include <zorva/crypto/aead.h>
#include <zorva/crypto/rng.h>
#include <zorva/crypto/null.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/sprintf.h>
#include <zorva/slab.h>
#include <zorva/errno.h>

namespace {

int aead_geniv_setkey(struct crypto_aead *tfm, const u8 *key, unsigned int keylen)
{
	struct aead_geniv_ctx *ctx = (struct aead_geniv_ctx *)crypto_aead_ctx(tfm);
	return crypto_aead_setkey(ctx->child, key, keylen);
}

int aead_geniv_setauthsize(struct crypto_aead *tfm, unsigned int authsize)
{
	struct aead_geniv_ctx *ctx = (struct aead_geniv_ctx *)crypto_aead_ctx(tfm);
	return crypto_aead_setauthsize(ctx->child, authsize);
}

} // namespace

extern "C" struct aead_instance *aead_geniv_alloc(struct crypto_template *tmpl, struct rtattr_header **tb, u32 type,
                                                  u32 mask)
{
	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	if (IS_ERR(algt))
		return (struct aead_instance *)algt;
	if ((algt->type ^ CRYPTO_ALG_TYPE_AEAD) & algt->mask)
		return (struct aead_instance *)ERR_PTR(-EINVAL);

	const char *name = crypto_attr_alg_name(tb[1]);
	if (IS_ERR(name))
		return (struct aead_instance *)name;

	struct aead_instance *inst =
		(struct aead_instance *)kzalloc(sizeof(*inst) + sizeof(struct crypto_aead_spawn), GFP_KERNEL);
	if (!inst)
		return (struct aead_instance *)ERR_PTR(-ENOMEM);

	struct crypto_aead_spawn *spawn = (struct crypto_aead_spawn *)aead_instance_ctx(inst);

	// A request for a synchronous algorithm excludes asynchronous inner ones.
	mask |= crypto_requires_sync(algt->type, algt->mask);

	crypto_set_aead_spawn(spawn, aead_crypto_instance(inst));
	int err = crypto_grab_aead(spawn, name, type, mask);
	if (err)
		goto err_free_inst;

	{
		struct aead_alg *alg = crypto_spawn_aead_alg(spawn);

		err = -EINVAL;
		if (crypto_aead_alg_ivsize(alg) < sizeof(u64))
			goto err_drop_alg;

		err = -ENAMETOOLONG;
		if (snprintf(inst->alg.base.name, CRYPTO_MAX_ALG_NAME, "%s(%s)", tmpl->name, alg->base.name) >=
		    CRYPTO_MAX_ALG_NAME)
			goto err_drop_alg;
		if (snprintf(inst->alg.base.driver_name, CRYPTO_MAX_ALG_NAME, "%s(%s)", tmpl->name,
		             alg->base.driver_name) >= CRYPTO_MAX_ALG_NAME)
			goto err_drop_alg;

		inst->alg.base.flags = alg->base.flags & ALG_ASYNC;
		inst->alg.base.priority = alg->base.priority;
		inst->alg.base.blocksize = alg->base.blocksize;
		inst->alg.base.alignmask = alg->base.alignmask;
		inst->alg.base.ctxsize = sizeof(struct aead_geniv_ctx);

		inst->alg.setkey = aead_geniv_setkey;
		inst->alg.setauthsize = aead_geniv_setauthsize;
		inst->alg.ivsize = crypto_aead_alg_ivsize(alg);
		inst->alg.maxauthsize = crypto_aead_alg_maxauthsize(alg);
		inst->free = aead_geniv_free;
	}
	return inst;

err_drop_alg:
	crypto_drop_aead(spawn);
err_free_inst:
	kfree(inst);
	return (struct aead_instance *)ERR_PTR(err);
}

extern "C" void aead_geniv_free(struct aead_instance *inst)
{
	crypto_drop_aead((struct crypto_aead_spawn *)aead_instance_ctx(inst));
	kfree(inst);
}

extern "C" int aead_init_geniv(struct crypto_aead *aead)
{
	struct aead_geniv_ctx *ctx = (struct aead_geniv_ctx *)crypto_aead_ctx(aead);
	struct aead_instance *inst = aead_alg_instance(aead);

	spin_lock_init(&ctx->lock);

	int err = crypto_get_default_rng();
	if (err)
		return err;
	err = crypto_rng_get_bytes(crypto_default_rng, ctx->salt, crypto_aead_ivsize(aead));
	crypto_put_default_rng();
	if (err)
		return err;

	ctx->sknull = crypto_get_default_null_skcipher();
	if (IS_ERR(ctx->sknull))
		return (int)PTR_ERR(ctx->sknull);

	struct crypto_aead *child = crypto_spawn_aead((struct crypto_aead_spawn *)aead_instance_ctx(inst));
	if (IS_ERR(child)) {
		crypto_put_default_null_skcipher();
		return (int)PTR_ERR(child);
	}

	ctx->child = child;
	crypto_aead_set_reqsize(aead, crypto_aead_reqsize(child) + sizeof(struct aead_request));
	return 0;
}

extern "C" void aead_exit_geniv(struct crypto_aead *tfm)
{
	struct aead_geniv_ctx *ctx = (struct aead_geniv_ctx *)crypto_aead_ctx(tfm);

	crypto_free_aead(ctx->child);
	crypto_put_default_null_skcipher();
}
