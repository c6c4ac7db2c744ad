// The random-number generator kind: registration, allocation, seeding (from
// the system pool when no seed is given), and the default generator, the
// highest-priority implementation of "stdrng", that kernel users borrow.
#include "internal.h"
#include <zorva/crypto/rng.h>
#include <zorva/random.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/mm.h>

extern "C" {
struct crypto_rng *crypto_default_rng;
DEFINE_MUTEX(crypto_default_rng_lock);
}

namespace {

int crypto_default_rng_refcnt;

int crypto_rng_init_tfm(struct crypto_tfm *tfm) { return 0; }

} // namespace

extern "C" {

const struct crypto_type crypto_rng_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_alg_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_rng_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = nullptr,
	.type_bits = CRYPTO_ALG_TYPE_RNG,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_MASK,
	.head_size = 0,
};

int crypto_rng_reset(struct crypto_rng *tfm, const u8 *seed, unsigned int slen)
{
	u8 *buf = nullptr;
	int err;

	if (!seed && slen) {
		buf = (u8 *)kmalloc(slen, GFP_KERNEL);
		if (!buf)
			return -ENOMEM;

		err = wait_for_random_bytes();
		if (err)
			goto out;
		get_random_bytes(buf, (int)slen);
		seed = buf;
	}

	err = crypto_rng_alg(tfm)->seed(tfm, seed, slen);
out:
	kzfree(buf);
	return err;
}

struct crypto_rng *crypto_alloc_rng(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_rng *)crypto_alloc_tfm(alg_name, &crypto_rng_type, type, mask);
}

int crypto_get_default_rng(void)
{
	int err;

	mutex_lock(&crypto_default_rng_lock);
	if (!crypto_default_rng) {
		struct crypto_rng *rng = crypto_alloc_rng("stdrng", 0, 0);
		err = (int)PTR_ERR(rng);
		if (IS_ERR(rng))
			goto unlock;

		err = crypto_rng_reset(rng, nullptr, crypto_rng_seedsize(rng));
		if (err) {
			crypto_free_rng(rng);
			goto unlock;
		}
		crypto_default_rng = rng;
	}

	crypto_default_rng_refcnt++;
	err = 0;
unlock:
	mutex_unlock(&crypto_default_rng_lock);
	return err;
}

void crypto_put_default_rng(void)
{
	mutex_lock(&crypto_default_rng_lock);
	crypto_default_rng_refcnt--;
	mutex_unlock(&crypto_default_rng_lock);
}

int crypto_del_default_rng(void)
{
	int err = -EBUSY;

	mutex_lock(&crypto_default_rng_lock);
	if (crypto_default_rng_refcnt)
		goto out;

	crypto_free_rng(crypto_default_rng);
	crypto_default_rng = nullptr;
	err = 0;
out:
	mutex_unlock(&crypto_default_rng_lock);
	return err;
}

int crypto_register_rng(struct rng_alg *alg)
{
	struct crypto_alg *base = &alg->base;

	if (alg->seedsize > PAGE_SIZE / 8)
		return -EINVAL;

	base->type = &crypto_rng_type;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= CRYPTO_ALG_TYPE_RNG;
	return crypto_register_alg(base);
}

void crypto_unregister_rng(struct rng_alg *alg) { crypto_unregister_alg(&alg->base); }

int crypto_register_rngs(struct rng_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_rng(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_rng(&algs[i]);
	return ret;
}

void crypto_unregister_rngs(struct rng_alg *algs, int count)
{
	for (int i = count - 1; i >= 0; --i)
		crypto_unregister_rng(&algs[i]);
}

}
