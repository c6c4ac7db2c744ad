// The asynchronous hash frontend (ahash): transform set-up over ahash and
// shash algorithms, keys and results at addresses the algorithm cannot take
// (a misaligned result is bounced through a saved caller state that the
// completion restores), the default finup of algorithms without one,
// registration, and the walk that feeds a request's scatter list to a hash.
#include "internal.h"
#include <zorva/crypto/hash.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/mm.h>

namespace {

// The caller's state kept while a misaligned result is bounced, and the
// aligned digest buffer behind it.
struct ahash_request_priv {
	crypto_completion_t complete;
	void *data;
	u8 *result;
	u32 flags;
	void *ubuf[] CRYPTO_MINALIGN_ATTR;
};

// ---- The walk ----

int hash_walk_next(struct crypto_hash_walk *walk)
{
	unsigned int alignmask = walk->alignmask;
	unsigned int offset = walk->offset;
	unsigned int nbytes = min(walk->entrylen, (unsigned int)PAGE_SIZE - offset);

	walk->data = (char *)page_address(walk->pg) + offset;
	// A misaligned start gets a chunk up to the next boundary, so that
	// the following one starts aligned.
	if (offset & alignmask) {
		unsigned int unaligned = alignmask + 1 - (offset & alignmask);
		if (nbytes > unaligned)
			nbytes = unaligned;
	}
	walk->entrylen -= nbytes;
	return (int)nbytes;
}

int hash_walk_new_entry(struct crypto_hash_walk *walk)
{
	struct scatterlist *sg = walk->sg;

	walk->pg = sg_page(sg) + (sg->offset >> PAGE_SHIFT);
	walk->offset = sg->offset & (PAGE_SIZE - 1);
	walk->entrylen = sg->length;
	if (walk->entrylen > walk->total)
		walk->entrylen = walk->total;
	walk->total -= walk->entrylen;
	return hash_walk_next(walk);
}

// ---- Transform set-up ----

int ahash_nosetkey(struct crypto_ahash *tfm, const u8 *key, unsigned int keylen) { return -ENOSYS; }
int ahash_no_export(struct ahash_request *req, void *out) { return -ENOSYS; }
int ahash_no_import(struct ahash_request *req, const void *in) { return -ENOSYS; }

int ahash_setkey_unaligned(struct crypto_ahash *tfm, const u8 *key, unsigned int keylen)
{
	unsigned long alignmask = crypto_ahash_alignmask(tfm);
	u8 *buffer = (u8 *)kmalloc(keylen + alignmask, GFP_KERNEL);
	if (!buffer)
		return -ENOMEM;

	u8 *alignbuffer = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);
	memcpy(alignbuffer, key, keylen);
	int ret = tfm->setkey(tfm, alignbuffer, keylen);
	kzfree(buffer);
	return ret;
}

// ---- Misaligned results ----

int ahash_save_req(struct ahash_request *req, crypto_completion_t cplt)
{
	struct crypto_ahash *tfm = crypto_ahash_reqtfm(req);
	unsigned long alignmask = crypto_ahash_alignmask(tfm);
	unsigned int ds = crypto_ahash_digestsize(tfm);
	gfp_t gfp = (req->base.flags & REQ_MAY_SLEEP) ? GFP_KERNEL : GFP_ATOMIC;

	struct ahash_request_priv *priv =
		(struct ahash_request_priv *)kmalloc(sizeof(*priv) + ds + alignmask, gfp);
	if (!priv)
		return -ENOMEM;

	priv->result = req->result;
	priv->complete = req->base.callback;
	priv->data = req->base.data;
	priv->flags = req->base.flags;

	req->result = (u8 *)ALIGN((unsigned long)priv->ubuf, alignmask + 1);
	req->base.callback = cplt;
	req->base.data = req;
	req->priv = priv;
	return 0;
}

void ahash_restore_req(struct ahash_request *req, int err)
{
	struct ahash_request_priv *priv = (struct ahash_request_priv *)req->priv;

	if (!err)
		memcpy(priv->result, req->result, crypto_ahash_digestsize(crypto_ahash_reqtfm(req)));

	req->result = priv->result;
	ahash_request_set_callback(req, priv->flags, priv->complete, priv->data);
	req->priv = nullptr;
	kzfree(priv);
}

// Tells the caller that its backlogged request has started.
void ahash_notify_einprogress(struct ahash_request *req)
{
	struct ahash_request_priv *priv = (struct ahash_request_priv *)req->priv;
	struct crypto_async_request oreq = req->base;

	oreq.data = priv->data;
	priv->complete(&oreq, -EINPROGRESS);
}

bool ahash_in_progress(struct ahash_request *req, int err)
{
	return err == -EINPROGRESS || (err == -EBUSY && (ahash_request_flags(req) & REQ_MAY_BACKLOG));
}

void ahash_op_unaligned_done(struct crypto_async_request *req_base, int err)
{
	struct ahash_request *req = (struct ahash_request *)req_base->data;

	if (err == -EINPROGRESS) {
		ahash_notify_einprogress(req);
		return;
	}
	ahash_restore_req(req, err);
	req->base.callback(&req->base, err);
}

int ahash_op_unaligned(struct ahash_request *req, int (*op)(struct ahash_request *))
{
	int err = ahash_save_req(req, ahash_op_unaligned_done);
	if (err)
		return err;

	err = op(req);
	if (ahash_in_progress(req, err))
		return err;

	ahash_restore_req(req, err);
	return err;
}

int crypto_ahash_op(struct ahash_request *req, int (*op)(struct ahash_request *))
{
	unsigned long alignmask = crypto_ahash_alignmask(crypto_ahash_reqtfm(req));

	if ((unsigned long)req->result & alignmask)
		return ahash_op_unaligned(req, op);
	return op(req);
}

// ---- The default finup: update, then final, each possibly asynchronous ----

void ahash_def_finup_done2(struct crypto_async_request *req_base, int err)
{
	struct ahash_request *areq = (struct ahash_request *)req_base->data;

	if (err == -EINPROGRESS)
		return;
	ahash_restore_req(areq, err);
	areq->base.callback(&areq->base, err);
}

int ahash_def_finup_finish1(struct ahash_request *req, int err)
{
	if (err)
		goto out;

	req->base.callback = ahash_def_finup_done2;
	err = crypto_ahash_reqtfm(req)->final(req);
	if (ahash_in_progress(req, err))
		return err;
out:
	ahash_restore_req(req, err);
	return err;
}

void ahash_def_finup_done1(struct crypto_async_request *req_base, int err)
{
	struct ahash_request *areq = (struct ahash_request *)req_base->data;

	if (err == -EINPROGRESS) {
		ahash_notify_einprogress(areq);
		return;
	}

	// The rest runs in completion context: it must not sleep.
	areq->base.flags &= ~REQ_MAY_SLEEP;
	err = ahash_def_finup_finish1(areq, err);
	if (ahash_in_progress(areq, err))
		return;
	areq->base.callback(&areq->base, err);
}

int ahash_def_finup(struct ahash_request *req)
{
	int err = ahash_save_req(req, ahash_def_finup_done1);
	if (err)
		return err;

	err = crypto_ahash_reqtfm(req)->update(req);
	if (ahash_in_progress(req, err))
		return err;
	return ahash_def_finup_finish1(req, err);
}

int crypto_ahash_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_ahash *hash = __crypto_ahash_cast(tfm);
	struct ahash_alg *alg = __crypto_ahash_alg(tfm->alg);

	hash->setkey = ahash_nosetkey;
	hash->export_state = ahash_no_export;
	hash->import_state = ahash_no_import;
	hash->has_setkey = false;

	if (tfm->alg->type != &crypto_ahash_type)
		return crypto_init_shash_ops_async(tfm);

	hash->init = alg->init;
	hash->update = alg->update;
	hash->final = alg->final;
	hash->finup = alg->finup ? alg->finup : ahash_def_finup;
	hash->digest = alg->digest;
	if (alg->setkey) {
		hash->setkey = alg->setkey;
		hash->has_setkey = true;
	}
	if (alg->export_state)
		hash->export_state = alg->export_state;
	if (alg->import_state)
		hash->import_state = alg->import_state;
	return 0;
}

// The wrapper over an shash keeps one pointer; an ahash its own context.
unsigned int crypto_ahash_extsize(struct crypto_alg *alg)
{
	if (alg->type != &crypto_ahash_type)
		return sizeof(struct crypto_shash *);
	return crypto_alg_extsize(alg);
}

void crypto_ahash_free_instance(struct crypto_instance *inst)
{
	struct ahash_instance *ahash = ahash_instance(inst);
	ahash->free(ahash);
}

int ahash_prepare_alg(struct ahash_alg *alg)
{
	struct crypto_alg *base = &alg->halg.base;

	if (alg->halg.digestsize > PAGE_SIZE / 8 || alg->halg.statesize > PAGE_SIZE / 8 || alg->halg.statesize == 0)
		return -EINVAL;

	base->type = &crypto_ahash_type;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= CRYPTO_ALG_TYPE_AHASH;
	return 0;
}

} // namespace

extern "C" {

const struct crypto_type crypto_ahash_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_ahash_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_ahash_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = crypto_ahash_free_instance,
	.type_bits = CRYPTO_ALG_TYPE_AHASH,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_AHASH_MASK,
	.head_size = offsetof(struct crypto_ahash, base),
};

int crypto_hash_walk_done(struct crypto_hash_walk *walk, int err)
{
	unsigned int alignmask = walk->alignmask;

	walk->data -= walk->offset;

	// The rest of a misaligned chunk's page, from the next boundary on.
	if (walk->entrylen && (walk->offset & alignmask) && !err) {
		walk->offset = ALIGN(walk->offset, alignmask + 1);
		unsigned int nbytes = min(walk->entrylen, (unsigned int)PAGE_SIZE - walk->offset);
		if (nbytes) {
			walk->entrylen -= nbytes;
			walk->data += walk->offset;
			return (int)nbytes;
		}
	}

	if (!(walk->flags & ALG_ASYNC))
		crypto_yield(walk->flags);

	if (err)
		return err;

	if (walk->entrylen) {
		walk->offset = 0;
		walk->pg++;
		return hash_walk_next(walk);
	}

	if (!walk->total)
		return 0;

	walk->sg = sg_next(walk->sg);
	return hash_walk_new_entry(walk);
}

int crypto_hash_walk_first(struct ahash_request *req, struct crypto_hash_walk *walk)
{
	walk->total = req->nbytes;
	if (!walk->total) {
		walk->entrylen = 0;
		return 0;
	}

	walk->alignmask = crypto_ahash_alignmask(crypto_ahash_reqtfm(req));
	walk->sg = req->src;
	walk->flags = req->base.flags & CRYPTO_TFM_REQ_MASK;
	return hash_walk_new_entry(walk);
}

int crypto_ahash_walk_first(struct ahash_request *req, struct crypto_hash_walk *walk)
{
	walk->total = req->nbytes;
	if (!walk->total) {
		walk->entrylen = 0;
		return 0;
	}

	walk->alignmask = crypto_ahash_alignmask(crypto_ahash_reqtfm(req));
	walk->sg = req->src;
	walk->flags = (req->base.flags & CRYPTO_TFM_REQ_MASK) | ALG_ASYNC;
	return hash_walk_new_entry(walk);
}

struct crypto_ahash *crypto_alloc_ahash(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_ahash *)crypto_alloc_tfm(alg_name, &crypto_ahash_type, type, mask);
}

int crypto_has_ahash(const char *alg_name, u32 type, u32 mask)
{
	return crypto_type_has_alg(alg_name, &crypto_ahash_type, type, mask);
}

int crypto_ahash_setkey(struct crypto_ahash *tfm, const u8 *key, unsigned int keylen)
{
	if ((unsigned long)key & crypto_ahash_alignmask(tfm))
		return ahash_setkey_unaligned(tfm, key, keylen);
	return tfm->setkey(tfm, key, keylen);
}

int crypto_ahash_final(struct ahash_request *req) { return crypto_ahash_op(req, crypto_ahash_reqtfm(req)->final); }
int crypto_ahash_finup(struct ahash_request *req) { return crypto_ahash_op(req, crypto_ahash_reqtfm(req)->finup); }
int crypto_ahash_digest(struct ahash_request *req) { return crypto_ahash_op(req, crypto_ahash_reqtfm(req)->digest); }

int crypto_register_ahash(struct ahash_alg *alg)
{
	int err = ahash_prepare_alg(alg);
	return err ? err : crypto_register_alg(&alg->halg.base);
}

int crypto_unregister_ahash(struct ahash_alg *alg) { return crypto_unregister_alg(&alg->halg.base); }

int crypto_register_ahashes(struct ahash_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_ahash(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_ahash(&algs[i]);
	return ret;
}

void crypto_unregister_ahashes(struct ahash_alg *algs, int count)
{
	for (int i = count - 1; i >= 0; --i)
		crypto_unregister_ahash(&algs[i]);
}

int ahash_register_instance(struct crypto_template *tmpl, struct ahash_instance *inst)
{
	int err = ahash_prepare_alg(&inst->alg);
	return err ? err : crypto_register_instance(tmpl, ahash_crypto_instance(inst));
}

void ahash_free_instance(struct crypto_instance *inst)
{
	crypto_drop_spawn((struct crypto_spawn *)crypto_instance_ctx(inst));
	kfree(ahash_instance(inst));
}

int crypto_init_ahash_spawn(struct crypto_ahash_spawn *spawn, struct hash_alg_common *alg,
                            struct crypto_instance *inst)
{
	return crypto_init_spawn2(&spawn->base, &alg->base, inst, &crypto_ahash_type);
}

struct hash_alg_common *ahash_attr_alg(struct rtattr_header *rta, u32 type, u32 mask)
{
	struct crypto_alg *alg = crypto_attr_alg2(rta, &crypto_ahash_type, type, mask);
	return IS_ERR(alg) ? (struct hash_alg_common *)alg : __crypto_hash_alg_common(alg);
}

}
