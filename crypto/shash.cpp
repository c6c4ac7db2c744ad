// The synchronous hash frontend (shash): registration with the defaults that
// let an implementation provide only init, update and final, the calls that
// bounce misaligned keys, data and results, templates' instances and spawns,
// and the wrapper that serves shash algorithms through the ahash frontend.
#include "internal.h"
#include <zorva/crypto/hash.h>
#include <zorva/crypto/scatterwalk.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/mm.h>

extern "C" int shash_no_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen) { return -ENOSYS; }

namespace {

inline unsigned long misaligned(const void *p, unsigned long alignmask) { return (unsigned long)p & alignmask; }

int shash_setkey_unaligned(struct crypto_shash *tfm, const u8 *key, unsigned int keylen)
{
	struct shash_alg *shash = crypto_shash_alg(tfm);
	unsigned long alignmask = crypto_shash_alignmask(tfm);
	unsigned long absize = keylen + (alignmask & ~(CRYPTO_MINALIGN - 1));

	u8 *buffer = (u8 *)kmalloc(absize, GFP_ATOMIC);
	if (!buffer)
		return -ENOMEM;

	u8 *alignbuffer = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);
	memcpy(alignbuffer, key, keylen);
	int err = shash->setkey(tfm, alignbuffer, keylen);
	kzfree(buffer);
	return err;
}

// Feeds the bytes up to the next alignment boundary through an aligned
// stack buffer, then the rest straight from the (now aligned) input.
int shash_update_unaligned(struct shash_desc *desc, const u8 *data, unsigned int len)
{
	struct crypto_shash *tfm = desc->tfm;
	struct shash_alg *shash = crypto_shash_alg(tfm);
	unsigned long alignmask = crypto_shash_alignmask(tfm);
	unsigned int unaligned_len = (unsigned int)(alignmask + 1 - misaligned(data, alignmask));
	u8 ubuf[MAX_HASH_ALIGNMASK * 2 + 2];
	u8 *buf = (u8 *)ALIGN((unsigned long)ubuf, alignmask + 1);

	if (unaligned_len > len)
		unaligned_len = len;

	memcpy(buf, data, unaligned_len);
	int err = shash->update(desc, buf, unaligned_len);
	memzero_explicit(buf, unaligned_len);

	return err ? err : shash->update(desc, data + unaligned_len, len - unaligned_len);
}

int shash_final_unaligned(struct shash_desc *desc, u8 *out)
{
	struct crypto_shash *tfm = desc->tfm;
	unsigned long alignmask = crypto_shash_alignmask(tfm);
	struct shash_alg *shash = crypto_shash_alg(tfm);
	unsigned int ds = crypto_shash_digestsize(tfm);
	u8 ubuf[HASH_MAX_DIGESTSIZE + MAX_HASH_ALIGNMASK + 1];
	u8 *buf = (u8 *)ALIGN((unsigned long)ubuf, alignmask + 1);

	int err = shash->final(desc, buf);
	if (!err)
		memcpy(out, buf, ds);
	memzero_explicit(buf, ds);
	return err;
}

// The default compositions, through the misalignment-safe calls.
int shash_finup_unaligned(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	int err = crypto_shash_update(desc, data, len);
	return err ? err : crypto_shash_final(desc, out);
}

int shash_digest_unaligned(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	int err = crypto_shash_init(desc);
	return err ? err : shash_finup_unaligned(desc, data, len, out);
}

// Without an export of its own a hash exports its whole descriptor state.
int shash_default_export(struct shash_desc *desc, void *out)
{
	memcpy(out, shash_desc_ctx(desc), crypto_shash_descsize(desc->tfm));
	return 0;
}

int shash_default_import(struct shash_desc *desc, const void *in)
{
	memcpy(shash_desc_ctx(desc), in, crypto_shash_descsize(desc->tfm));
	return 0;
}

int crypto_shash_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_shash *hash = __crypto_shash_cast(tfm);

	hash->descsize = crypto_shash_alg(hash)->descsize;
	return 0;
}

void crypto_shash_free_instance(struct crypto_instance *inst)
{
	struct shash_instance *shash = shash_instance(inst);
	shash->free(shash);
}

int shash_prepare_alg(struct shash_alg *alg)
{
	struct crypto_alg *base = &alg->halg.base;

	if (alg->halg.digestsize > PAGE_SIZE / 8 || alg->descsize > PAGE_SIZE / 8 ||
	    alg->halg.statesize > PAGE_SIZE / 8)
		return -EINVAL;
	// Misaligned data and results are bounced through the stack.
	if (base->alignmask && (base->alignmask > MAX_HASH_ALIGNMASK || alg->halg.digestsize > HASH_MAX_DIGESTSIZE))
		return -EINVAL;

	base->type = &crypto_shash_type;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= CRYPTO_ALG_TYPE_SHASH;

	if (!alg->finup)
		alg->finup = shash_finup_unaligned;
	if (!alg->digest)
		alg->digest = shash_digest_unaligned;
	if (!alg->export_state) {
		alg->export_state = shash_default_export;
		alg->import_state = shash_default_import;
		alg->halg.statesize = alg->descsize;
	}
	if (!alg->setkey)
		alg->setkey = shash_no_setkey;
	return 0;
}

// ---- shash through ahash ----

struct crypto_shash **shash_async_ctx(struct crypto_ahash *tfm)
{
	return (struct crypto_shash **)crypto_ahash_ctx(tfm);
}

int shash_async_setkey(struct crypto_ahash *tfm, const u8 *key, unsigned int keylen)
{
	return crypto_shash_setkey(*shash_async_ctx(tfm), key, keylen);
}

int shash_async_init(struct ahash_request *req)
{
	struct shash_desc *desc = (struct shash_desc *)ahash_request_ctx(req);

	desc->tfm = *shash_async_ctx(crypto_ahash_reqtfm(req));
	desc->flags = req->base.flags;
	return crypto_shash_init(desc);
}

int shash_async_update(struct ahash_request *req)
{
	return shash_ahash_update(req, (struct shash_desc *)ahash_request_ctx(req));
}

int shash_async_final(struct ahash_request *req)
{
	return crypto_shash_final((struct shash_desc *)ahash_request_ctx(req), req->result);
}

int shash_async_finup(struct ahash_request *req)
{
	return shash_ahash_finup(req, (struct shash_desc *)ahash_request_ctx(req));
}

int shash_async_digest(struct ahash_request *req)
{
	struct shash_desc *desc = (struct shash_desc *)ahash_request_ctx(req);

	desc->tfm = *shash_async_ctx(crypto_ahash_reqtfm(req));
	desc->flags = req->base.flags;
	return shash_ahash_digest(req, desc);
}

int shash_async_export(struct ahash_request *req, void *out)
{
	return crypto_shash_export((struct shash_desc *)ahash_request_ctx(req), out);
}

int shash_async_import(struct ahash_request *req, const void *in)
{
	struct shash_desc *desc = (struct shash_desc *)ahash_request_ctx(req);

	desc->tfm = *shash_async_ctx(crypto_ahash_reqtfm(req));
	desc->flags = req->base.flags;
	return crypto_shash_import(desc, in);
}

void crypto_exit_shash_ops_async(struct crypto_tfm *tfm)
{
	crypto_free_shash(*(struct crypto_shash **)crypto_tfm_ctx(tfm));
}

} // namespace

extern "C" {

const struct crypto_type crypto_shash_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_alg_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_shash_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = crypto_shash_free_instance,
	.type_bits = CRYPTO_ALG_TYPE_SHASH,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_MASK,
	.head_size = offsetof(struct crypto_shash, base),
};

}

// The ahash frontend's set-up of a transform over an shash algorithm: an
// inner shash transform whose descriptor lives in each request.
extern "C" int crypto_init_shash_ops_async(struct crypto_tfm *tfm)
{
	struct crypto_alg *calg = tfm->alg;
	struct shash_alg *alg = __crypto_shash_alg(calg);
	struct crypto_ahash *crt = __crypto_ahash_cast(tfm);
	struct crypto_shash **ctx = (struct crypto_shash **)crypto_tfm_ctx(tfm);

	if (!crypto_mod_get(calg))
		return -EAGAIN;

	struct crypto_shash *shash = (struct crypto_shash *)crypto_create_tfm(calg, &crypto_shash_type);
	if (IS_ERR(shash)) {
		crypto_mod_put(calg);
		return (int)PTR_ERR(shash);
	}

	*ctx = shash;
	tfm->exit = crypto_exit_shash_ops_async;

	crt->init = shash_async_init;
	crt->update = shash_async_update;
	crt->final = shash_async_final;
	crt->finup = shash_async_finup;
	crt->digest = shash_async_digest;
	crt->setkey = shash_async_setkey;
	crt->has_setkey = crypto_shash_alg_has_setkey(alg);
	if (alg->export_state)
		crt->export_state = shash_async_export;
	if (alg->import_state)
		crt->import_state = shash_async_import;
	crt->reqsize = sizeof(struct shash_desc) + crypto_shash_descsize(shash);
	return 0;
}

extern "C" int crypto_shash_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen)
{
	if (misaligned(key, crypto_shash_alignmask(tfm)))
		return shash_setkey_unaligned(tfm, key, keylen);
	return crypto_shash_alg(tfm)->setkey(tfm, key, keylen);
}

extern "C" int crypto_shash_update(struct shash_desc *desc, const u8 *data, unsigned int len)
{
	if (misaligned(data, crypto_shash_alignmask(desc->tfm)))
		return shash_update_unaligned(desc, data, len);
	return crypto_shash_alg(desc->tfm)->update(desc, data, len);
}

extern "C" int crypto_shash_final(struct shash_desc *desc, u8 *out)
{
	if (misaligned(out, crypto_shash_alignmask(desc->tfm)))
		return shash_final_unaligned(desc, out);
	return crypto_shash_alg(desc->tfm)->final(desc, out);
}

extern "C" int crypto_shash_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	unsigned long alignmask = crypto_shash_alignmask(desc->tfm);

	if (misaligned(data, alignmask) || misaligned(out, alignmask))
		return shash_finup_unaligned(desc, data, len, out);
	return crypto_shash_alg(desc->tfm)->finup(desc, data, len, out);
}

extern "C" int crypto_shash_digest(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	unsigned long alignmask = crypto_shash_alignmask(desc->tfm);

	if (misaligned(data, alignmask) || misaligned(out, alignmask))
		return shash_digest_unaligned(desc, data, len, out);
	return crypto_shash_alg(desc->tfm)->digest(desc, data, len, out);
}

extern "C" int shash_ahash_update(struct ahash_request *req, struct shash_desc *desc)
{
	struct crypto_hash_walk walk;
	int nbytes;

	for (nbytes = crypto_hash_walk_first(req, &walk); nbytes > 0; nbytes = crypto_hash_walk_done(&walk, nbytes))
		nbytes = crypto_shash_update(desc, (const u8 *)walk.data, nbytes);
	return nbytes;
}

extern "C" int shash_ahash_finup(struct ahash_request *req, struct shash_desc *desc)
{
	struct crypto_hash_walk walk;
	int nbytes = crypto_hash_walk_first(req, &walk);

	if (!nbytes)
		return crypto_shash_final(desc, req->result);

	do {
		nbytes = crypto_hash_walk_last(&walk) ? crypto_shash_finup(desc, (const u8 *)walk.data, nbytes, req->result)
		                                      : crypto_shash_update(desc, (const u8 *)walk.data, nbytes);
		nbytes = crypto_hash_walk_done(&walk, nbytes);
	} while (nbytes > 0);
	return nbytes;
}

extern "C" int shash_ahash_digest(struct ahash_request *req, struct shash_desc *desc)
{
	unsigned int nbytes = req->nbytes;
	struct scatterlist *sg = req->src;

	if (nbytes) {
		unsigned int offset = sg->offset & (PAGE_SIZE - 1);
		unsigned int in_page = (unsigned int)PAGE_SIZE - offset;
		if (nbytes < min(sg->length, in_page)) {
			// The data lie in one run of one page: no walk needed.
			const u8 *data = (const u8 *)page_address(sg_page(sg) + (sg->offset >> PAGE_SHIFT)) + offset;
			int err = crypto_shash_digest(desc, data, nbytes, req->result);
			crypto_yield(desc->flags);
			return err;
		}
	}

	int err = crypto_shash_init(desc);
	return err ? err : shash_ahash_finup(req, desc);
}

extern "C" struct crypto_shash *crypto_alloc_shash(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_shash *)crypto_alloc_tfm(alg_name, &crypto_shash_type, type, mask);
}

extern "C" int crypto_register_shash(struct shash_alg *alg)
{
	int err = shash_prepare_alg(alg);
	return err ? err : crypto_register_alg(&alg->halg.base);
}

extern "C" int crypto_unregister_shash(struct shash_alg *alg) { return crypto_unregister_alg(&alg->halg.base); }

extern "C" int crypto_register_shashes(struct shash_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_shash(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_shash(&algs[i]);
	return ret;
}

extern "C" int crypto_unregister_shashes(struct shash_alg *algs, int count)
{
	for (int i = count - 1; i >= 0; --i) {
		int ret = crypto_unregister_shash(&algs[i]);
		if (ret)
			pr_err("Failed to unregister %s %s: %d\n", algs[i].halg.base.driver_name, algs[i].halg.base.name, ret);
	}
	return 0;
}

extern "C" int shash_register_instance(struct crypto_template *tmpl, struct shash_instance *inst)
{
	int err = shash_prepare_alg(&inst->alg);
	return err ? err : crypto_register_instance(tmpl, shash_crypto_instance(inst));
}

extern "C" void shash_free_instance(struct crypto_instance *inst)
{
	crypto_drop_spawn((struct crypto_spawn *)crypto_instance_ctx(inst));
	kfree(shash_instance(inst));
}

extern "C" int crypto_init_shash_spawn(struct crypto_shash_spawn *spawn, struct shash_alg *alg,
                                       struct crypto_instance *inst)
{
	return crypto_init_spawn2(&spawn->base, &alg->halg.base, inst, &crypto_shash_type);
}

extern "C" struct shash_alg *shash_attr_alg(struct rtattr_header *rta, u32 type, u32 mask)
{
	struct crypto_alg *alg = crypto_attr_alg2(rta, &crypto_shash_type, type, mask);
	return IS_ERR(alg) ? (struct shash_alg *)alg : __crypto_shash_alg(alg);
}
