// The "hmac" template (RFC 2104): a keyed synchronous hash over any unkeyed
// synchronous hash. The inner and outer states after absorbing the padded
// key are computed once at setkey and kept in the transform, so a message
// costs its own blocks plus one outer block.
#include <zorva/crypto/hash.h>
#include <zorva/crypto/algapi.h>
#include <zorva/crypto/hmac.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

struct hmac_ctx {
	struct crypto_shash *hash;
};

// The state size rounded to the inner hash's alignment.
inline unsigned int hmac_state_size(struct crypto_shash *parent)
{
	return ALIGN(crypto_shash_statesize(parent), crypto_shash_alignmask(parent) + 1);
}

// The ipad state, the opad state, then the pointer to the inner transform.
inline void *hmac_align_ptr(void *p) { return (void *)ALIGN((unsigned long)p, (unsigned long)CRYPTO_MINALIGN); }

inline struct hmac_ctx *hmac_ctx(struct crypto_shash *tfm)
{
	return (struct hmac_ctx *)hmac_align_ptr((u8 *)crypto_shash_ctx_aligned(tfm) + 2 * hmac_state_size(tfm));
}

// The nested inner descriptor carries only the caller's may-sleep bit.
inline void hmac_nest(struct shash_desc *desc, struct shash_desc *inner, struct crypto_shash *hash)
{
	inner->tfm = hash;
	inner->flags = desc->flags & REQ_MAY_SLEEP;
}

int hmac_setkey(struct crypto_shash *parent, const u8 *inkey, unsigned int keylen)
{
	unsigned int bs = crypto_shash_blocksize(parent);
	unsigned int ds = crypto_shash_digestsize(parent);
	unsigned int ss = crypto_shash_statesize(parent);
	u8 *ipad = (u8 *)crypto_shash_ctx_aligned(parent);
	u8 *opad = ipad + ss;
	struct crypto_shash *hash = hmac_ctx(parent)->hash;
	SHASH_DESC_ON_STACK(shash, hash);
	int err;

	shash->tfm = hash;
	shash->flags = crypto_shash_get_flags(parent) & REQ_MAY_SLEEP;

	if (keylen > bs) {
		err = crypto_shash_digest(shash, inkey, keylen, ipad);
		if (err)
			goto out;
		keylen = ds;
	} else {
		memcpy(ipad, inkey, keylen);
	}

	memset(ipad + keylen, 0, bs - keylen);
	memcpy(opad, ipad, bs);
	for (unsigned int i = 0; i < bs; i++) {
		ipad[i] ^= 0x36;
		opad[i] ^= 0x5c;
	}

	err = crypto_shash_init(shash);
	if (!err)
		err = crypto_shash_update(shash, ipad, bs);
	if (!err)
		err = crypto_shash_export(shash, ipad);
	if (!err)
		err = crypto_shash_init(shash);
	if (!err)
		err = crypto_shash_update(shash, opad, bs);
	if (!err)
		err = crypto_shash_export(shash, opad);
out:
	// The stack descriptor held key-dependent state.
	memzero_explicit(shash, sizeof(*shash) + crypto_shash_descsize(hash));
	return err;
}

struct shash_desc *hmac_inner(struct shash_desc *pdesc) { return (struct shash_desc *)shash_desc_ctx(pdesc); }

int hmac_export(struct shash_desc *pdesc, void *out)
{
	struct shash_desc *desc = hmac_inner(pdesc);
	desc->flags = pdesc->flags & REQ_MAY_SLEEP;
	return crypto_shash_export(desc, out);
}

int hmac_import(struct shash_desc *pdesc, const void *in)
{
	struct shash_desc *desc = hmac_inner(pdesc);
	hmac_nest(pdesc, desc, hmac_ctx(pdesc->tfm)->hash);
	return crypto_shash_import(desc, in);
}

int hmac_init(struct shash_desc *pdesc) { return hmac_import(pdesc, crypto_shash_ctx_aligned(pdesc->tfm)); }

int hmac_update(struct shash_desc *pdesc, const u8 *data, unsigned int nbytes)
{
	struct shash_desc *desc = hmac_inner(pdesc);
	desc->flags = pdesc->flags & REQ_MAY_SLEEP;
	return crypto_shash_update(desc, data, nbytes);
}

// The outer pass over the inner digest already in `out`.
int hmac_outer(struct shash_desc *pdesc, u8 *out)
{
	struct crypto_shash *parent = pdesc->tfm;
	struct shash_desc *desc = hmac_inner(pdesc);
	const u8 *opad = (const u8 *)crypto_shash_ctx_aligned(parent) + crypto_shash_statesize(parent);

	int err = crypto_shash_import(desc, opad);
	return err ? err : crypto_shash_finup(desc, out, crypto_shash_digestsize(parent), out);
}

int hmac_final(struct shash_desc *pdesc, u8 *out)
{
	struct shash_desc *desc = hmac_inner(pdesc);
	desc->flags = pdesc->flags & REQ_MAY_SLEEP;
	int err = crypto_shash_final(desc, out);
	return err ? err : hmac_outer(pdesc, out);
}

int hmac_finup(struct shash_desc *pdesc, const u8 *data, unsigned int nbytes, u8 *out)
{
	struct shash_desc *desc = hmac_inner(pdesc);
	desc->flags = pdesc->flags & REQ_MAY_SLEEP;
	int err = crypto_shash_finup(desc, data, nbytes, out);
	return err ? err : hmac_outer(pdesc, out);
}

int hmac_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_shash *parent = __crypto_shash_cast(tfm);
	struct crypto_instance *inst = crypto_tfm_alg_instance(tfm);
	struct crypto_shash_spawn *spawn = (struct crypto_shash_spawn *)crypto_instance_ctx(inst);

	struct crypto_shash *hash = crypto_spawn_shash(spawn);
	if (IS_ERR(hash))
		return (int)PTR_ERR(hash);

	parent->descsize = sizeof(struct shash_desc) + crypto_shash_descsize(hash);
	hmac_ctx(parent)->hash = hash;
	return 0;
}

void hmac_exit_tfm(struct crypto_tfm *tfm)
{
	struct hmac_ctx *ctx = hmac_ctx(__crypto_shash_cast(tfm));
	crypto_free_shash(ctx->hash);
}

int hmac_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	int err = crypto_check_attr_type(tb, CRYPTO_ALG_TYPE_SHASH);
	if (err)
		return err;

	struct shash_alg *salg = shash_attr_alg(tb[1], 0, 0);
	if (IS_ERR(salg))
		return (int)PTR_ERR(salg);
	struct crypto_alg *alg = &salg->halg.base;
	struct shash_instance *inst = nullptr;

	unsigned int ds = salg->halg.digestsize;
	unsigned int ss = salg->halg.statesize;
	err = -EINVAL;
	if (crypto_shash_alg_has_setkey(salg) || ds > alg->blocksize || ss < alg->blocksize)
		goto out_put_alg;

	inst = (struct shash_instance *)crypto_alloc_instance2("hmac", alg, offsetof(struct shash_instance, s.base));
	if (IS_ERR(inst)) {
		err = (int)PTR_ERR(inst);
		goto out_put_alg;
	}

	err = crypto_init_shash_spawn((struct crypto_shash_spawn *)shash_instance_ctx(inst), salg,
	                              shash_crypto_instance(inst));
	if (err)
		goto out_free_inst;

	inst->alg.halg.base.priority = alg->priority;
	inst->alg.halg.base.blocksize = alg->blocksize;
	inst->alg.halg.base.alignmask = alg->alignmask;

	ss = ALIGN(ss, alg->alignmask + 1);
	inst->alg.halg.digestsize = ds;
	inst->alg.halg.statesize = ss;

	inst->alg.halg.base.ctxsize = (unsigned int)(sizeof(struct hmac_ctx) + ALIGN(ss * 2, CRYPTO_MINALIGN));
	inst->alg.halg.base.init = hmac_init_tfm;
	inst->alg.halg.base.exit = hmac_exit_tfm;

	inst->alg.init = hmac_init;
	inst->alg.update = hmac_update;
	inst->alg.final = hmac_final;
	inst->alg.finup = hmac_finup;
	inst->alg.export_state = hmac_export;
	inst->alg.import_state = hmac_import;
	inst->alg.setkey = hmac_setkey;
	inst->free = [](struct shash_instance *i) { shash_free_instance(shash_crypto_instance(i)); };

	err = shash_register_instance(tmpl, inst);
	if (err) {
	out_free_inst:
		shash_free_instance(shash_crypto_instance(inst));
	}

out_put_alg:
	crypto_mod_put(alg);
	return err;
}

struct crypto_template hmac_tmpl = {
	.create = hmac_create,
	.name = "hmac",
};

} // namespace

extern "C" {
int __init hmac_module_init(void) { return crypto_register_template(&hmac_tmpl); }
void hmac_module_exit(void) { crypto_unregister_template(&hmac_tmpl); }
}
