// The asynchronous compression frontend (acomp): transforms over acomp
// algorithms, and over scomp algorithms through the bridge of
// scompress.cpp; requests, whose output list may be allocated for them.
#include "internal.h"
#include <zorva/crypto/acompress.h>
#include <zorva/slab.h>
#include <zorva/errno.h>

namespace {

struct acomp_alg *crypto_acomp_alg(struct crypto_acomp *tfm)
{
	return container_of(crypto_acomp_tfm(tfm)->alg, struct acomp_alg, base);
}

void crypto_acomp_exit_tfm(struct crypto_tfm *tfm)
{
	struct crypto_acomp *acomp = __crypto_acomp_tfm(tfm);
	crypto_acomp_alg(acomp)->exit(acomp);
}

int crypto_acomp_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_acomp *acomp = __crypto_acomp_tfm(tfm);
	struct acomp_alg *alg = crypto_acomp_alg(acomp);

	if (tfm->alg->type != &crypto_acomp_type)
		return crypto_init_scomp_ops_async(tfm);

	acomp->compress = alg->compress;
	acomp->decompress = alg->decompress;
	acomp->dst_free = alg->dst_free;
	acomp->reqsize = alg->reqsize;

	if (alg->exit)
		acomp->base.exit = crypto_acomp_exit_tfm;
	if (alg->init)
		return alg->init(acomp);
	return 0;
}

// A bridged transform keeps the inner scomp transform in one more pointer.
unsigned int crypto_acomp_extsize(struct crypto_alg *alg)
{
	unsigned int extsize = crypto_alg_extsize(alg);

	if (alg->type != &crypto_acomp_type)
		extsize += sizeof(struct crypto_scomp *);
	return extsize;
}

void acomp_prepare_alg(struct crypto_alg *base, const struct crypto_type *type, u32 kind)
{
	base->type = type;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= kind;
}

} // namespace

extern "C" {

const struct crypto_type crypto_acomp_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_acomp_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_acomp_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = nullptr,
	.type_bits = CRYPTO_ALG_TYPE_ACOMPRESS,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_ACOMPRESS_MASK,
	.head_size = offsetof(struct crypto_acomp, base),
};

struct crypto_acomp *crypto_alloc_acomp(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_acomp *)crypto_alloc_tfm(alg_name, &crypto_acomp_type, type, mask);
}

struct acomp_req *acomp_request_alloc(struct crypto_acomp *acomp)
{
	struct crypto_tfm *tfm = crypto_acomp_tfm(acomp);
	struct acomp_req *req = (struct acomp_req *)kzalloc(sizeof(*req) + acomp->reqsize, GFP_KERNEL);

	if (unlikely(!req))
		return nullptr;

	req->base.tfm = tfm;
	if (tfm->alg->type != &crypto_acomp_type && crypto_acomp_scomp_alloc_ctx(req)) {
		kfree(req);
		return nullptr;
	}
	return req;
}

void acomp_request_free(struct acomp_req *req)
{
	struct crypto_acomp *acomp = crypto_acomp_reqtfm(req);
	struct crypto_tfm *tfm = crypto_acomp_tfm(acomp);

	if (tfm->alg->type != &crypto_acomp_type)
		crypto_acomp_scomp_free_ctx(req);

	if (req->flags & ACOMP_ALLOC_OUTPUT) {
		acomp->dst_free(req->dst);
		req->dst = nullptr;
	}
	kzfree(req);
}

int crypto_register_acomp(struct acomp_alg *alg)
{
	acomp_prepare_alg(&alg->base, &crypto_acomp_type, CRYPTO_ALG_TYPE_ACOMPRESS);
	return crypto_register_alg(&alg->base);
}

int crypto_unregister_acomp(struct acomp_alg *alg) { return crypto_unregister_alg(&alg->base); }

int crypto_register_acomps(struct acomp_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_acomp(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_acomp(&algs[i]);
	return ret;
}

void crypto_unregister_acomps(struct acomp_alg *algs, int count)
{
	for (int i = count - 1; i >= 0; --i)
		crypto_unregister_acomp(&algs[i]);
}

int crypto_register_scomp(struct scomp_alg *alg)
{
	acomp_prepare_alg(&alg->base, &crypto_scomp_type, CRYPTO_ALG_TYPE_SCOMPRESS);
	return crypto_register_alg(&alg->base);
}

int crypto_unregister_scomp(struct scomp_alg *alg) { return crypto_unregister_alg(&alg->base); }

int crypto_register_scomps(struct scomp_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_scomp(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_scomp(&algs[i]);
	return ret;
}

void crypto_unregister_scomps(struct scomp_alg *algs, int count)
{
	for (int i = count - 1; i >= 0; --i)
		crypto_unregister_scomp(&algs[i]);
}

}
