// The public-key cipher (akcipher) and key-agreement (kpp) frontends: the
// transform is the generic one; set-up installs the algorithm's exit as the
// destructor and runs its init.
#include "internal.h"
#include <zorva/crypto/akcipher.h>
#include <zorva/crypto/kpp.h>
#include <zorva/slab.h>
#include <zorva/errno.h>

namespace {

void crypto_akcipher_exit_tfm(struct crypto_tfm *tfm)
{
	struct crypto_akcipher *akcipher = container_of(tfm, struct crypto_akcipher, base);
	crypto_akcipher_alg(akcipher)->exit(akcipher);
}

int crypto_akcipher_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_akcipher *akcipher = container_of(tfm, struct crypto_akcipher, base);
	struct akcipher_alg *alg = crypto_akcipher_alg(akcipher);

	if (alg->exit)
		akcipher->base.exit = crypto_akcipher_exit_tfm;
	if (alg->init)
		return alg->init(akcipher);
	return 0;
}

void crypto_akcipher_free_instance(struct crypto_instance *inst)
{
	struct akcipher_instance *akcipher = container_of(inst, struct akcipher_instance, s.base);
	akcipher->free(akcipher);
}

void akcipher_prepare_alg(struct akcipher_alg *alg)
{
	struct crypto_alg *base = &alg->base;

	base->type = &crypto_akcipher_type;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= CRYPTO_ALG_TYPE_AKCIPHER;
}

void crypto_kpp_exit_tfm(struct crypto_tfm *tfm)
{
	struct crypto_kpp *kpp = container_of(tfm, struct crypto_kpp, base);
	crypto_kpp_alg(kpp)->exit(kpp);
}

int crypto_kpp_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_kpp *kpp = container_of(tfm, struct crypto_kpp, base);
	struct kpp_alg *alg = crypto_kpp_alg(kpp);

	if (alg->exit)
		kpp->base.exit = crypto_kpp_exit_tfm;
	if (alg->init)
		return alg->init(kpp);
	return 0;
}

} // namespace

extern "C" {

const struct crypto_type crypto_akcipher_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_alg_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_akcipher_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = crypto_akcipher_free_instance,
	.type_bits = CRYPTO_ALG_TYPE_AKCIPHER,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_MASK,
	.head_size = 0,
};

const struct crypto_type crypto_kpp_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_alg_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_kpp_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = nullptr,
	.type_bits = CRYPTO_ALG_TYPE_KPP,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_MASK,
	.head_size = 0,
};

struct crypto_akcipher *crypto_alloc_akcipher(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_akcipher *)crypto_alloc_tfm(alg_name, &crypto_akcipher_type, type, mask);
}

int crypto_grab_akcipher(struct crypto_akcipher_spawn *spawn, const char *name, u32 type, u32 mask)
{
	spawn->base.frontend = &crypto_akcipher_type;
	return crypto_grab_spawn(&spawn->base, name, type, mask);
}

int crypto_register_akcipher(struct akcipher_alg *alg)
{
	akcipher_prepare_alg(alg);
	return crypto_register_alg(&alg->base);
}

void crypto_unregister_akcipher(struct akcipher_alg *alg) { crypto_unregister_alg(&alg->base); }

int akcipher_register_instance(struct crypto_template *tmpl, struct akcipher_instance *inst)
{
	akcipher_prepare_alg(&inst->alg);
	return crypto_register_instance(tmpl, akcipher_crypto_instance(inst));
}

struct crypto_kpp *crypto_alloc_kpp(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_kpp *)crypto_alloc_tfm(alg_name, &crypto_kpp_type, type, mask);
}

int crypto_register_kpp(struct kpp_alg *alg)
{
	struct crypto_alg *base = &alg->base;

	base->type = &crypto_kpp_type;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= CRYPTO_ALG_TYPE_KPP;
	return crypto_register_alg(base);
}

void crypto_unregister_kpp(struct kpp_alg *alg) { crypto_unregister_alg(&alg->base); }

}
