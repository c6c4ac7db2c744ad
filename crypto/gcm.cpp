// Galois/Counter Mode (SP 800-38D) as AEAD templates: "gcm_base" (from a
// named CTR skcipher and a named GHASH), "gcm" (over a block cipher, with
// "ctr(cipher)" and "ghash"), "rfc4106" (GCM for IPsec ESP) and "rfc4543"
// (GMAC for ESP). A request encrypts the tag slot and the payload in one CTR
// pass (counter 1 masks the tag, counter 2 on the payload) and hashes the
// associated data, the ciphertext and the lengths block through a chain of
// GHASH steps, each of which may complete asynchronously.
#include <zorva/crypto/ghash.h>
#include <zorva/crypto/gf128mul.h>
#include <zorva/crypto/aead.h>
#include <zorva/crypto/hash.h>
#include <zorva/crypto/null.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/algapi.h>
#include <zorva/completion.h>
#include <zorva/scatterlist.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

struct gcm_instance_ctx {
	struct crypto_skcipher_spawn ctr;
	struct crypto_ahash_spawn ghash;
};

struct crypto_gcm_ctx {
	struct crypto_skcipher *ctr;
	struct crypto_ahash *ghash;
};

struct crypto_rfc4106_ctx {
	struct crypto_aead *child;
	u8 nonce[4];
};

struct crypto_rfc4106_req_ctx {
	struct scatterlist src[3];
	struct scatterlist dst[3];
	struct aead_request subreq;
};

struct crypto_rfc4543_instance_ctx {
	struct crypto_aead_spawn aead;
};

struct crypto_rfc4543_ctx {
	struct crypto_aead *child;
	struct crypto_skcipher *null;
	u8 nonce[4];
};

struct crypto_rfc4543_req_ctx {
	struct aead_request subreq;
};

// Where the GHASH chain stands: the ciphertext to hash and what follows it.
struct crypto_gcm_ghash_ctx {
	unsigned int cryptlen;
	struct scatterlist *src;
	int (*complete)(struct aead_request *req, u32 flags);
};

struct crypto_gcm_req_priv_ctx {
	u8 iv[16];
	u8 auth_tag[16];
	u8 iauth_tag[16];
	struct scatterlist src[3];
	struct scatterlist dst[3];
	struct scatterlist sg;
	struct crypto_gcm_ghash_ctx ghash_ctx;
	union {
		struct ahash_request ahreq;
		struct skcipher_request skreq;
	} u;
};

// Zero padding for the hash, shared by every request.
struct gcm_zero_block {
	u8 buf[16];
	struct scatterlist sg;
};
struct gcm_zero_block *gcm_zeroes;

// A setkey's wait for the CTR encryption of the zero block.
struct crypto_gcm_setkey_result {
	int err;
	struct completion completion;
};

inline void aead_request_complete(struct aead_request *req, int err) { req->base.callback(&req->base, err); }

inline struct crypto_gcm_req_priv_ctx *crypto_gcm_reqctx(struct aead_request *req)
{
	unsigned long align = crypto_aead_alignmask(crypto_aead_reqtfm(req));
	return (struct crypto_gcm_req_priv_ctx *)ALIGN((unsigned long)aead_request_ctx(req), align + 1);
}

void crypto_gcm_setkey_done(struct crypto_async_request *req, int err)
{
	struct crypto_gcm_setkey_result *result = (struct crypto_gcm_setkey_result *)req->data;

	if (err == -EINPROGRESS)
		return;
	result->err = err;
	complete(&result->completion);
}

int crypto_gcm_setkey(struct crypto_aead *aead, const u8 *key, unsigned int keylen)
{
	struct crypto_gcm_ctx *ctx = (struct crypto_gcm_ctx *)crypto_aead_ctx(aead);
	struct crypto_ahash *ghash = ctx->ghash;
	struct crypto_skcipher *ctr = ctx->ctr;
	struct setkey_data {
		be128 hash;
		u8 iv[16];
		struct crypto_gcm_setkey_result result;
		struct scatterlist sg[1];
		struct skcipher_request req;
	} *data;

	crypto_skcipher_clear_flags(ctr, CRYPTO_TFM_REQ_MASK);
	crypto_skcipher_set_flags(ctr, crypto_aead_get_flags(aead) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_skcipher_setkey(ctr, key, keylen);
	crypto_aead_set_flags(aead, crypto_skcipher_get_flags(ctr) & CRYPTO_TFM_RES_MASK);
	if (err)
		return err;

	data = (struct setkey_data *)kzalloc(sizeof(*data) + crypto_skcipher_reqsize(ctr), GFP_KERNEL);
	if (!data)
		return -ENOMEM;

	// H = E(K, 0^128): the zero block through CTR with a zero counter.
	init_completion(&data->result.completion);
	sg_init_one(data->sg, &data->hash, sizeof(data->hash));
	skcipher_request_set_tfm(&data->req, ctr);
	skcipher_request_set_callback(&data->req, REQ_MAY_SLEEP | REQ_MAY_BACKLOG, crypto_gcm_setkey_done,
	                              &data->result);
	skcipher_request_set_crypt(&data->req, data->sg, data->sg, sizeof(data->hash), data->iv);

	err = crypto_skcipher_encrypt(&data->req);
	if (err == -EINPROGRESS || err == -EBUSY) {
		wait_for_completion(&data->result.completion);
		err = data->result.err;
	}
	if (err)
		goto out;

	crypto_ahash_clear_flags(ghash, CRYPTO_TFM_REQ_MASK);
	crypto_ahash_set_flags(ghash, crypto_aead_get_flags(aead) & CRYPTO_TFM_REQ_MASK);
	err = crypto_ahash_setkey(ghash, (const u8 *)&data->hash, sizeof(be128));
	crypto_aead_set_flags(aead, crypto_ahash_get_flags(ghash) & CRYPTO_TFM_RES_MASK);

out:
	kzfree(data);
	return err;
}

int crypto_gcm_setauthsize(struct crypto_aead *tfm, unsigned int authsize)
{
	switch (authsize) {
	case 4:
	case 8:
	case 12:
	case 13:
	case 14:
	case 15:
	case 16:
		return 0;
	default:
		return -EINVAL;
	}
}

// The tag slot, then the payload after the associated data, in both lists.
void crypto_gcm_init_common(struct aead_request *req)
{
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct scatterlist *sg;

	memset(pctx->auth_tag, 0, sizeof(pctx->auth_tag));
	memcpy(pctx->iv, req->iv, GCM_AES_IV_SIZE);
	crypto_store_be32(pctx->iv + GCM_AES_IV_SIZE, 1);

	sg_init_table(pctx->src, 3);
	sg_set_buf(pctx->src, pctx->auth_tag, sizeof(pctx->auth_tag));
	sg = scatterwalk_ffwd(pctx->src + 1, req->src, req->assoclen);
	if (sg != pctx->src + 1)
		sg_chain(pctx->src, 2, sg);

	if (req->src != req->dst) {
		sg_init_table(pctx->dst, 3);
		sg_set_buf(pctx->dst, pctx->auth_tag, sizeof(pctx->auth_tag));
		sg = scatterwalk_ffwd(pctx->dst + 1, req->dst, req->assoclen);
		if (sg != pctx->dst + 1)
			sg_chain(pctx->dst, 2, sg);
	}
}

void crypto_gcm_init_crypt(struct aead_request *req, unsigned int cryptlen)
{
	struct crypto_gcm_ctx *ctx = (struct crypto_gcm_ctx *)crypto_aead_ctx(crypto_aead_reqtfm(req));
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct skcipher_request *skreq = &pctx->u.skreq;
	struct scatterlist *dst = req->src == req->dst ? pctx->src : pctx->dst;

	skcipher_request_set_tfm(skreq, ctx->ctr);
	skcipher_request_set_crypt(skreq, pctx->src, dst, cryptlen + sizeof(pctx->auth_tag), pctx->iv);
}

inline unsigned int gcm_remain(unsigned int len)
{
	len &= 0xfU;
	return len ? 16 - len : 0;
}

// ---- The GHASH chain: each step runs now, or later from its callback ----

void gcm_hash_len_done(struct crypto_async_request *areq, int err);

int gcm_hash_update(struct aead_request *req, crypto_completion_t done_fn, struct scatterlist *src, unsigned int len,
                    u32 flags)
{
	struct ahash_request *ahreq = &crypto_gcm_reqctx(req)->u.ahreq;

	ahash_request_set_callback(ahreq, flags, done_fn, req);
	ahash_request_set_crypt(ahreq, src, nullptr, len);
	return crypto_ahash_update(ahreq);
}

int gcm_hash_remain(struct aead_request *req, unsigned int remain, crypto_completion_t done_fn, u32 flags)
{
	return gcm_hash_update(req, done_fn, &gcm_zeroes->sg, remain, flags);
}

int gcm_hash_len(struct aead_request *req, u32 flags)
{
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct ahash_request *ahreq = &pctx->u.ahreq;
	struct crypto_gcm_ghash_ctx *gctx = &pctx->ghash_ctx;

	// The bit lengths of the associated data and the ciphertext.
	crypto_store_be64(pctx->iauth_tag, (u64)req->assoclen * 8);
	crypto_store_be64(pctx->iauth_tag + 8, (u64)gctx->cryptlen * 8);
	sg_init_one(&pctx->sg, pctx->iauth_tag, 16);
	ahash_request_set_callback(ahreq, flags, gcm_hash_len_done, req);
	ahash_request_set_crypt(ahreq, &pctx->sg, pctx->iauth_tag, 16);
	return crypto_ahash_finup(ahreq);
}

int gcm_hash_len_continue(struct aead_request *req, u32 flags)
{
	return crypto_gcm_reqctx(req)->ghash_ctx.complete(req, flags);
}

// A callback of a step: continue the chain without the request's flags,
// and finish the request unless the chain is pending again.
template <int (*Continue)(struct aead_request *, u32)> void gcm_step_done(struct crypto_async_request *areq, int err)
{
	struct aead_request *req = (struct aead_request *)areq->data;

	if (!err) {
		err = Continue(req, 0);
		if (err == -EINPROGRESS)
			return;
	}
	aead_request_complete(req, err);
}

void gcm_hash_len_done(struct crypto_async_request *areq, int err) { gcm_step_done<gcm_hash_len_continue>(areq, err); }

int gcm_hash_crypt_remain_continue(struct aead_request *req, u32 flags)
{
	int err = gcm_hash_len(req, flags);
	return err ? err : gcm_hash_len_continue(req, flags);
}

int gcm_hash_crypt_continue(struct aead_request *req, u32 flags)
{
	unsigned int remain = gcm_remain(crypto_gcm_reqctx(req)->ghash_ctx.cryptlen);

	if (remain) {
		int err = gcm_hash_remain(req, remain, gcm_step_done<gcm_hash_crypt_remain_continue>, flags);
		if (err)
			return err;
	}
	return gcm_hash_crypt_remain_continue(req, flags);
}

int gcm_hash_assoc_remain_continue(struct aead_request *req, u32 flags)
{
	struct crypto_gcm_ghash_ctx *gctx = &crypto_gcm_reqctx(req)->ghash_ctx;

	if (gctx->cryptlen) {
		int err = gcm_hash_update(req, gcm_step_done<gcm_hash_crypt_continue>, gctx->src, gctx->cryptlen, flags);
		return err ? err : gcm_hash_crypt_continue(req, flags);
	}
	return gcm_hash_crypt_remain_continue(req, flags);
}

int gcm_hash_assoc_continue(struct aead_request *req, u32 flags)
{
	unsigned int remain = gcm_remain(req->assoclen);

	if (remain) {
		int err = gcm_hash_remain(req, remain, gcm_step_done<gcm_hash_assoc_remain_continue>, flags);
		if (err)
			return err;
	}
	return gcm_hash_assoc_remain_continue(req, flags);
}

int gcm_hash_init_continue(struct aead_request *req, u32 flags)
{
	if (req->assoclen) {
		int err = gcm_hash_update(req, gcm_step_done<gcm_hash_assoc_continue>, req->src, req->assoclen, flags);
		return err ? err : gcm_hash_assoc_continue(req, flags);
	}
	return gcm_hash_assoc_remain_continue(req, flags);
}

int gcm_hash(struct aead_request *req, u32 flags)
{
	struct crypto_gcm_ctx *ctx = (struct crypto_gcm_ctx *)crypto_aead_ctx(crypto_aead_reqtfm(req));
	struct ahash_request *ahreq = &crypto_gcm_reqctx(req)->u.ahreq;

	ahash_request_set_tfm(ahreq, ctx->ghash);
	ahash_request_set_callback(ahreq, flags, gcm_step_done<gcm_hash_init_continue>, req);
	int err = crypto_ahash_init(ahreq);
	return err ? err : gcm_hash_init_continue(req, flags);
}

// ---- Encryption and decryption ----

int gcm_enc_copy_hash(struct aead_request *req, u32 flags)
{
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct crypto_aead *aead = crypto_aead_reqtfm(req);
	u8 *auth_tag = pctx->auth_tag;

	crypto_xor(auth_tag, pctx->iauth_tag, 16);
	scatterwalk_map_and_copy(auth_tag, req->dst, req->assoclen + req->cryptlen, crypto_aead_authsize(aead), 1);
	return 0;
}

int gcm_encrypt_continue(struct aead_request *req, u32 flags)
{
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct crypto_gcm_ghash_ctx *gctx = &pctx->ghash_ctx;

	gctx->src = sg_next(req->src == req->dst ? pctx->src : pctx->dst);
	gctx->cryptlen = req->cryptlen;
	gctx->complete = gcm_enc_copy_hash;
	return gcm_hash(req, flags);
}

int crypto_gcm_encrypt(struct aead_request *req)
{
	struct skcipher_request *skreq = &crypto_gcm_reqctx(req)->u.skreq;
	u32 flags = aead_request_flags(req);

	crypto_gcm_init_common(req);
	crypto_gcm_init_crypt(req, req->cryptlen);
	skcipher_request_set_callback(skreq, flags, gcm_step_done<gcm_encrypt_continue>, req);
	int err = crypto_skcipher_encrypt(skreq);
	return err ? err : gcm_encrypt_continue(req, flags);
}

int crypto_gcm_verify(struct aead_request *req)
{
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct crypto_aead *aead = crypto_aead_reqtfm(req);
	u8 *auth_tag = pctx->auth_tag;
	u8 *iauth_tag = pctx->iauth_tag;
	unsigned int authsize = crypto_aead_authsize(aead);
	unsigned int cryptlen = req->cryptlen - authsize;

	crypto_xor(auth_tag, iauth_tag, 16);
	scatterwalk_map_and_copy(iauth_tag, req->src, req->assoclen + cryptlen, authsize, 0);
	return crypto_memneq(iauth_tag, auth_tag, authsize) ? -EBADMSG : 0;
}

void gcm_decrypt_done(struct crypto_async_request *areq, int err)
{
	struct aead_request *req = (struct aead_request *)areq->data;

	if (!err)
		err = crypto_gcm_verify(req);
	aead_request_complete(req, err);
}

int gcm_dec_hash_continue(struct aead_request *req, u32 flags)
{
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct skcipher_request *skreq = &pctx->u.skreq;

	crypto_gcm_init_crypt(req, pctx->ghash_ctx.cryptlen);
	skcipher_request_set_callback(skreq, flags, gcm_decrypt_done, req);
	int err = crypto_skcipher_decrypt(skreq);
	return err ? err : crypto_gcm_verify(req);
}

int crypto_gcm_decrypt(struct aead_request *req)
{
	struct crypto_aead *aead = crypto_aead_reqtfm(req);
	struct crypto_gcm_req_priv_ctx *pctx = crypto_gcm_reqctx(req);
	struct crypto_gcm_ghash_ctx *gctx = &pctx->ghash_ctx;
	unsigned int authsize = crypto_aead_authsize(aead);

	// The tag follows the ciphertext; a request shorter than it has none.
	if (req->cryptlen < authsize)
		return -EINVAL;

	crypto_gcm_init_common(req);
	gctx->src = sg_next(pctx->src);
	gctx->cryptlen = req->cryptlen - authsize;
	gctx->complete = gcm_dec_hash_continue;
	return gcm_hash(req, aead_request_flags(req));
}

int crypto_gcm_init_tfm(struct crypto_aead *tfm)
{
	struct aead_instance *inst = aead_alg_instance(tfm);
	struct gcm_instance_ctx *ictx = (struct gcm_instance_ctx *)aead_instance_ctx(inst);
	struct crypto_gcm_ctx *ctx = (struct crypto_gcm_ctx *)crypto_aead_ctx(tfm);
	unsigned long align;

	struct crypto_ahash *ghash = crypto_spawn_ahash(&ictx->ghash);
	if (IS_ERR(ghash))
		return (int)PTR_ERR(ghash);

	struct crypto_skcipher *ctr = crypto_spawn_skcipher(&ictx->ctr);
	if (IS_ERR(ctr)) {
		crypto_free_ahash(ghash);
		return (int)PTR_ERR(ctr);
	}

	ctx->ctr = ctr;
	ctx->ghash = ghash;

	align = crypto_aead_alignmask(tfm);
	align &= ~(CRYPTO_MINALIGN - 1);
	crypto_aead_set_reqsize(tfm, (unsigned int)(align + offsetof(struct crypto_gcm_req_priv_ctx, u) +
	                                            max(sizeof(struct skcipher_request) + crypto_skcipher_reqsize(ctr),
	                                                sizeof(struct ahash_request) + crypto_ahash_reqsize(ghash))));
	return 0;
}

void crypto_gcm_exit_tfm(struct crypto_aead *tfm)
{
	struct crypto_gcm_ctx *ctx = (struct crypto_gcm_ctx *)crypto_aead_ctx(tfm);

	crypto_free_ahash(ctx->ghash);
	crypto_free_skcipher(ctx->ctr);
}

void crypto_gcm_free(struct aead_instance *inst)
{
	struct gcm_instance_ctx *ctx = (struct gcm_instance_ctx *)aead_instance_ctx(inst);

	crypto_drop_skcipher(&ctx->ctr);
	crypto_drop_ahash(&ctx->ghash);
	kfree(inst);
}

int crypto_gcm_create_common(struct crypto_template *tmpl, struct rtattr_header **tb, const char *full_name,
                             const char *ctr_name, const char *ghash_name)
{
	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	if (IS_ERR(algt))
		return (int)PTR_ERR(algt);
	if ((algt->type ^ CRYPTO_ALG_TYPE_AEAD) & algt->mask)
		return -EINVAL;

	struct crypto_alg *ghash_alg =
		crypto_find_alg(ghash_name, &crypto_ahash_type, CRYPTO_ALG_TYPE_SHASH,
	                        CRYPTO_ALG_TYPE_AHASH_MASK | crypto_requires_sync(algt->type, algt->mask));
	if (IS_ERR(ghash_alg))
		return (int)PTR_ERR(ghash_alg);

	struct hash_alg_common *ghash = __crypto_hash_alg_common(ghash_alg);
	struct aead_instance *inst;
	struct gcm_instance_ctx *ctx;
	struct skcipher_alg *ctr;
	int err = -ENOMEM;

	inst = (struct aead_instance *)kzalloc(sizeof(*inst) + sizeof(*ctx), GFP_KERNEL);
	if (!inst)
		goto out_put_ghash;

	ctx = (struct gcm_instance_ctx *)aead_instance_ctx(inst);
	err = crypto_init_ahash_spawn(&ctx->ghash, ghash, aead_crypto_instance(inst));
	if (err)
		goto err_free_inst;

	err = -EINVAL;
	if (ghash->digestsize != 16)
		goto err_drop_ghash;

	crypto_set_skcipher_spawn(&ctx->ctr, aead_crypto_instance(inst));
	err = crypto_grab_skcipher(&ctx->ctr, ctr_name, 0, crypto_requires_sync(algt->type, algt->mask));
	if (err)
		goto err_drop_ghash;

	ctr = crypto_spawn_skcipher_alg(&ctx->ctr);

	// The payload starts at counter 2: a full 16-byte counter block is needed.
	err = -EINVAL;
	if (crypto_skcipher_alg_ivsize(ctr) != 16 || ctr->base.blocksize != 1)
		goto out_put_ctr;

	err = -ENAMETOOLONG;
	if (snprintf(inst->alg.base.driver_name, CRYPTO_MAX_ALG_NAME, "gcm_base(%s,%s)", ctr->base.driver_name,
	             ghash_alg->driver_name) >= CRYPTO_MAX_ALG_NAME)
		goto out_put_ctr;
	memcpy(inst->alg.base.name, full_name, CRYPTO_MAX_ALG_NAME);

	inst->alg.base.flags = (ghash->base.flags | ctr->base.flags) & ALG_ASYNC;
	inst->alg.base.priority = (ghash->base.priority + ctr->base.priority) / 2;
	inst->alg.base.blocksize = 1;
	inst->alg.base.alignmask = ghash->base.alignmask | ctr->base.alignmask;
	inst->alg.base.ctxsize = sizeof(struct crypto_gcm_ctx);
	inst->alg.ivsize = GCM_AES_IV_SIZE;
	inst->alg.chunksize = crypto_skcipher_alg_chunksize(ctr);
	inst->alg.maxauthsize = 16;
	inst->alg.init = crypto_gcm_init_tfm;
	inst->alg.exit = crypto_gcm_exit_tfm;
	inst->alg.setkey = crypto_gcm_setkey;
	inst->alg.setauthsize = crypto_gcm_setauthsize;
	inst->alg.encrypt = crypto_gcm_encrypt;
	inst->alg.decrypt = crypto_gcm_decrypt;
	inst->free = crypto_gcm_free;

	err = aead_register_instance(tmpl, inst);
	if (err)
		goto out_put_ctr;

out_put_ghash:
	crypto_mod_put(ghash_alg);
	return err;

out_put_ctr:
	crypto_drop_skcipher(&ctx->ctr);
err_drop_ghash:
	crypto_drop_ahash(&ctx->ghash);
err_free_inst:
	kfree(inst);
	goto out_put_ghash;
}

int crypto_gcm_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	char ctr_name[CRYPTO_MAX_ALG_NAME];
	char full_name[CRYPTO_MAX_ALG_NAME];

	const char *cipher_name = crypto_attr_alg_name(tb[1]);
	if (IS_ERR(cipher_name))
		return (int)PTR_ERR(cipher_name);

	if (snprintf(ctr_name, CRYPTO_MAX_ALG_NAME, "ctr(%s)", cipher_name) >= CRYPTO_MAX_ALG_NAME)
		return -ENAMETOOLONG;
	if (snprintf(full_name, CRYPTO_MAX_ALG_NAME, "gcm(%s)", cipher_name) >= CRYPTO_MAX_ALG_NAME)
		return -ENAMETOOLONG;
	return crypto_gcm_create_common(tmpl, tb, full_name, ctr_name, "ghash");
}

int crypto_gcm_base_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	char full_name[CRYPTO_MAX_ALG_NAME];

	const char *ctr_name = crypto_attr_alg_name(tb[1]);
	if (IS_ERR(ctr_name))
		return (int)PTR_ERR(ctr_name);
	const char *ghash_name = crypto_attr_alg_name(tb[2]);
	if (IS_ERR(ghash_name))
		return (int)PTR_ERR(ghash_name);

	if (snprintf(full_name, CRYPTO_MAX_ALG_NAME, "gcm_base(%s,%s)", ctr_name, ghash_name) >= CRYPTO_MAX_ALG_NAME)
		return -ENAMETOOLONG;
	return crypto_gcm_create_common(tmpl, tb, full_name, ctr_name, ghash_name);
}

struct crypto_template crypto_gcm_base_tmpl = {
	.create = crypto_gcm_base_create,
	.name = "gcm_base",
};

struct crypto_template crypto_gcm_tmpl = {
	.create = crypto_gcm_create,
	.name = "gcm",
};

// ---- RFC 4106 and RFC 4543: the ESP forms over an inner GCM ----

int crypto_rfc4106_setkey(struct crypto_aead *parent, const u8 *key, unsigned int keylen)
{
	struct crypto_rfc4106_ctx *ctx = (struct crypto_rfc4106_ctx *)crypto_aead_ctx(parent);
	struct crypto_aead *child = ctx->child;

	// The salt is the last four bytes of the key.
	if (keylen < 4)
		return -EINVAL;
	keylen -= 4;
	memcpy(ctx->nonce, key + keylen, 4);

	crypto_aead_clear_flags(child, CRYPTO_TFM_REQ_MASK);
	crypto_aead_set_flags(child, crypto_aead_get_flags(parent) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_aead_setkey(child, key, keylen);
	crypto_aead_set_flags(parent, crypto_aead_get_flags(child) & CRYPTO_TFM_RES_MASK);
	return err;
}

int crypto_rfc4106_setauthsize(struct crypto_aead *parent, unsigned int authsize)
{
	struct crypto_rfc4106_ctx *ctx = (struct crypto_rfc4106_ctx *)crypto_aead_ctx(parent);

	switch (authsize) {
	case 8:
	case 12:
	case 16:
		return crypto_aead_setauthsize(ctx->child, authsize);
	default:
		return -EINVAL;
	}
}

// The inner request: IV = salt + request IV; associated data without the
// 8-byte IV that ESP carries at its end.
struct aead_request *crypto_rfc4106_crypt(struct aead_request *req)
{
	struct crypto_rfc4106_req_ctx *rctx = (struct crypto_rfc4106_req_ctx *)aead_request_ctx(req);
	struct crypto_aead *aead = crypto_aead_reqtfm(req);
	struct crypto_rfc4106_ctx *ctx = (struct crypto_rfc4106_ctx *)crypto_aead_ctx(aead);
	struct aead_request *subreq = &rctx->subreq;
	struct crypto_aead *child = ctx->child;
	struct scatterlist *sg;
	u8 *iv = (u8 *)ALIGN((unsigned long)((u8 *)(subreq + 1) + crypto_aead_reqsize(child)),
	                     (unsigned long)crypto_aead_alignmask(child) + 1);

	scatterwalk_map_and_copy(iv + GCM_AES_IV_SIZE, req->src, 0, req->assoclen - 8, 0);

	memcpy(iv, ctx->nonce, 4);
	memcpy(iv + 4, req->iv, 8);

	sg_init_table(rctx->src, 3);
	sg_set_buf(rctx->src, iv + GCM_AES_IV_SIZE, req->assoclen - 8);
	sg = scatterwalk_ffwd(rctx->src + 1, req->src, req->assoclen);
	if (sg != rctx->src + 1)
		sg_chain(rctx->src, 2, sg);

	if (req->src != req->dst) {
		sg_init_table(rctx->dst, 3);
		sg_set_buf(rctx->dst, iv + GCM_AES_IV_SIZE, req->assoclen - 8);
		sg = scatterwalk_ffwd(rctx->dst + 1, req->dst, req->assoclen);
		if (sg != rctx->dst + 1)
			sg_chain(rctx->dst, 2, sg);
	}

	aead_request_set_tfm(subreq, child);
	aead_request_set_callback(subreq, req->base.flags, req->base.callback, req->base.data);
	aead_request_set_crypt(subreq, rctx->src, req->src == req->dst ? rctx->src : rctx->dst, req->cryptlen, iv);
	aead_request_set_ad(subreq, req->assoclen - 8);
	return subreq;
}

int crypto_rfc4106_encrypt(struct aead_request *req)
{
	if (req->assoclen != 16 && req->assoclen != 20)
		return -EINVAL;
	return crypto_aead_encrypt(crypto_rfc4106_crypt(req));
}

int crypto_rfc4106_decrypt(struct aead_request *req)
{
	if (req->assoclen != 16 && req->assoclen != 20)
		return -EINVAL;
	if (req->cryptlen < crypto_aead_authsize(crypto_aead_reqtfm(req)))
		return -EINVAL;
	return crypto_aead_decrypt(crypto_rfc4106_crypt(req));
}

int crypto_rfc4106_init_tfm(struct crypto_aead *tfm)
{
	struct aead_instance *inst = aead_alg_instance(tfm);
	struct crypto_aead_spawn *spawn = (struct crypto_aead_spawn *)aead_instance_ctx(inst);
	struct crypto_rfc4106_ctx *ctx = (struct crypto_rfc4106_ctx *)crypto_aead_ctx(tfm);

	struct crypto_aead *aead = crypto_spawn_aead(spawn);
	if (IS_ERR(aead))
		return (int)PTR_ERR(aead);
	ctx->child = aead;

	unsigned long align = crypto_aead_alignmask(aead);
	align &= ~(CRYPTO_MINALIGN - 1);
	// Room for the 12-byte IV and up to 12 bytes of associated data.
	crypto_aead_set_reqsize(tfm, (unsigned int)(sizeof(struct crypto_rfc4106_req_ctx) +
	                                            ALIGN(crypto_aead_reqsize(aead), CRYPTO_MINALIGN) + align + 24));
	return 0;
}

void crypto_rfc4106_exit_tfm(struct crypto_aead *tfm)
{
	crypto_free_aead(((struct crypto_rfc4106_ctx *)crypto_aead_ctx(tfm))->child);
}

void crypto_rfc4106_free(struct aead_instance *inst)
{
	crypto_drop_aead((struct crypto_aead_spawn *)aead_instance_ctx(inst));
	kfree(inst);
}

// Shared by both ESP templates: the inner GCM and the instance fields.
int crypto_rfc_create(struct crypto_template *tmpl, struct rtattr_header **tb, const char *prefix,
                      unsigned int ctxsize, int (*init)(struct crypto_aead *), void (*exit)(struct crypto_aead *),
                      int (*setkey)(struct crypto_aead *, const u8 *, unsigned int),
                      int (*setauthsize)(struct crypto_aead *, unsigned int), int (*encrypt)(struct aead_request *),
                      int (*decrypt)(struct aead_request *), void (*free)(struct aead_instance *))
{
	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	if (IS_ERR(algt))
		return (int)PTR_ERR(algt);
	if ((algt->type ^ CRYPTO_ALG_TYPE_AEAD) & algt->mask)
		return -EINVAL;

	const char *ccm_name = crypto_attr_alg_name(tb[1]);
	if (IS_ERR(ccm_name))
		return (int)PTR_ERR(ccm_name);

	struct aead_instance *inst =
		(struct aead_instance *)kzalloc(sizeof(*inst) + sizeof(struct crypto_aead_spawn), GFP_KERNEL);
	if (!inst)
		return -ENOMEM;

	struct crypto_aead_spawn *spawn = (struct crypto_aead_spawn *)aead_instance_ctx(inst);
	struct aead_alg *alg;

	crypto_set_aead_spawn(spawn, aead_crypto_instance(inst));
	int err = crypto_grab_aead(spawn, ccm_name, 0, crypto_requires_sync(algt->type, algt->mask));
	if (err)
		goto out_free_inst;

	alg = crypto_spawn_aead_alg(spawn);

	err = -EINVAL;
	// Underlying IV size must be 12 and the inner a stream AEAD.
	if (crypto_aead_alg_ivsize(alg) != GCM_AES_IV_SIZE || alg->base.blocksize != 1)
		goto out_drop_alg;

	err = -ENAMETOOLONG;
	if (snprintf(inst->alg.base.name, CRYPTO_MAX_ALG_NAME, "%s(%s)", prefix, alg->base.name) >=
	        CRYPTO_MAX_ALG_NAME ||
	    snprintf(inst->alg.base.driver_name, CRYPTO_MAX_ALG_NAME, "%s(%s)", prefix, alg->base.driver_name) >=
	        CRYPTO_MAX_ALG_NAME)
		goto out_drop_alg;

	inst->alg.base.flags = alg->base.flags & ALG_ASYNC;
	inst->alg.base.priority = alg->base.priority;
	inst->alg.base.blocksize = 1;
	inst->alg.base.alignmask = alg->base.alignmask;
	inst->alg.base.ctxsize = ctxsize;

	inst->alg.ivsize = GCM_RFC4106_IV_SIZE;
	inst->alg.chunksize = crypto_aead_alg_chunksize(alg);
	inst->alg.maxauthsize = crypto_aead_alg_maxauthsize(alg);

	inst->alg.init = init;
	inst->alg.exit = exit;
	inst->alg.setkey = setkey;
	inst->alg.setauthsize = setauthsize;
	inst->alg.encrypt = encrypt;
	inst->alg.decrypt = decrypt;
	inst->free = free;

	err = aead_register_instance(tmpl, inst);
	if (err)
		goto out_drop_alg;
	return 0;

out_drop_alg:
	crypto_drop_aead(spawn);
out_free_inst:
	kfree(inst);
	return err;
}

int crypto_rfc4106_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	return crypto_rfc_create(tmpl, tb, "rfc4106", sizeof(struct crypto_rfc4106_ctx), crypto_rfc4106_init_tfm,
	                         crypto_rfc4106_exit_tfm, crypto_rfc4106_setkey, crypto_rfc4106_setauthsize,
	                         crypto_rfc4106_encrypt, crypto_rfc4106_decrypt, crypto_rfc4106_free);
}

struct crypto_template crypto_rfc4106_tmpl = {
	.create = crypto_rfc4106_create,
	.name = "rfc4106",
};

int crypto_rfc4543_setkey(struct crypto_aead *parent, const u8 *key, unsigned int keylen)
{
	struct crypto_rfc4543_ctx *ctx = (struct crypto_rfc4543_ctx *)crypto_aead_ctx(parent);
	struct crypto_aead *child = ctx->child;

	if (keylen < 4)
		return -EINVAL;
	keylen -= 4;
	memcpy(ctx->nonce, key + keylen, 4);

	crypto_aead_clear_flags(child, CRYPTO_TFM_REQ_MASK);
	crypto_aead_set_flags(child, crypto_aead_get_flags(parent) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_aead_setkey(child, key, keylen);
	crypto_aead_set_flags(parent, crypto_aead_get_flags(child) & CRYPTO_TFM_RES_MASK);
	return err;
}

int crypto_rfc4543_setauthsize(struct crypto_aead *parent, unsigned int authsize)
{
	struct crypto_rfc4543_ctx *ctx = (struct crypto_rfc4543_ctx *)crypto_aead_ctx(parent);

	if (authsize != 16)
		return -EINVAL;
	return crypto_aead_setauthsize(ctx->child, authsize);
}

int crypto_rfc4543_copy_src_to_dst(struct aead_request *req, bool enc)
{
	struct crypto_aead *aead = crypto_aead_reqtfm(req);
	struct crypto_rfc4543_ctx *ctx = (struct crypto_rfc4543_ctx *)crypto_aead_ctx(aead);
	unsigned int authsize = crypto_aead_authsize(aead);
	unsigned int nbytes = req->assoclen + req->cryptlen - (enc ? 0 : authsize);
	SKCIPHER_REQUEST_ON_STACK(nreq, ctx->null);

	skcipher_request_set_tfm(nreq, ctx->null);
	skcipher_request_set_callback(nreq, req->base.flags, nullptr, nullptr);
	skcipher_request_set_crypt(nreq, req->src, req->dst, nbytes, nullptr);
	return crypto_skcipher_encrypt(nreq);
}

// Everything is authenticated and nothing encrypted: the payload joins the
// associated data of the inner request.
int crypto_rfc4543_crypt(struct aead_request *req, bool enc)
{
	struct crypto_aead *aead = crypto_aead_reqtfm(req);
	struct crypto_rfc4543_ctx *ctx = (struct crypto_rfc4543_ctx *)crypto_aead_ctx(aead);
	struct crypto_rfc4543_req_ctx *rctx = (struct crypto_rfc4543_req_ctx *)aead_request_ctx(req);
	struct aead_request *subreq = &rctx->subreq;
	unsigned int authsize = crypto_aead_authsize(aead);
	u8 *iv = (u8 *)ALIGN((unsigned long)((u8 *)(rctx + 1) + crypto_aead_reqsize(ctx->child)),
	                     (unsigned long)crypto_aead_alignmask(ctx->child) + 1);

	if (!enc && req->cryptlen < authsize)
		return -EINVAL;
	if (req->src != req->dst) {
		int err = crypto_rfc4543_copy_src_to_dst(req, enc);
		if (err)
			return err;
	}

	memcpy(iv, ctx->nonce, 4);
	memcpy(iv + 4, req->iv, 8);

	aead_request_set_tfm(subreq, ctx->child);
	aead_request_set_callback(subreq, req->base.flags, req->base.callback, req->base.data);
	aead_request_set_crypt(subreq, req->src, req->dst, enc ? 0 : authsize, iv);
	aead_request_set_ad(subreq, req->assoclen + req->cryptlen - subreq->cryptlen);
	return enc ? crypto_aead_encrypt(subreq) : crypto_aead_decrypt(subreq);
}

int crypto_rfc4543_encrypt(struct aead_request *req) { return crypto_rfc4543_crypt(req, true); }
int crypto_rfc4543_decrypt(struct aead_request *req) { return crypto_rfc4543_crypt(req, false); }

int crypto_rfc4543_init_tfm(struct crypto_aead *tfm)
{
	struct aead_instance *inst = aead_alg_instance(tfm);
	struct crypto_rfc4543_instance_ctx *ictx = (struct crypto_rfc4543_instance_ctx *)aead_instance_ctx(inst);
	struct crypto_rfc4543_ctx *ctx = (struct crypto_rfc4543_ctx *)crypto_aead_ctx(tfm);

	struct crypto_aead *aead = crypto_spawn_aead(&ictx->aead);
	if (IS_ERR(aead))
		return (int)PTR_ERR(aead);

	struct crypto_skcipher *null = crypto_get_default_null_skcipher();
	if (IS_ERR(null)) {
		crypto_free_aead(aead);
		return (int)PTR_ERR(null);
	}

	ctx->child = aead;
	ctx->null = null;

	unsigned long align = crypto_aead_alignmask(aead);
	align &= ~(CRYPTO_MINALIGN - 1);
	crypto_aead_set_reqsize(tfm, (unsigned int)(sizeof(struct crypto_rfc4543_req_ctx) +
	                                            ALIGN(crypto_aead_reqsize(aead), CRYPTO_MINALIGN) + align +
	                                            GCM_AES_IV_SIZE));
	return 0;
}

void crypto_rfc4543_exit_tfm(struct crypto_aead *tfm)
{
	struct crypto_rfc4543_ctx *ctx = (struct crypto_rfc4543_ctx *)crypto_aead_ctx(tfm);

	crypto_free_aead(ctx->child);
	crypto_put_default_null_skcipher();
}

void crypto_rfc4543_free(struct aead_instance *inst)
{
	struct crypto_rfc4543_instance_ctx *ctx = (struct crypto_rfc4543_instance_ctx *)aead_instance_ctx(inst);

	crypto_drop_aead(&ctx->aead);
	kfree(inst);
}

int crypto_rfc4543_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	return crypto_rfc_create(tmpl, tb, "rfc4543", sizeof(struct crypto_rfc4543_ctx), crypto_rfc4543_init_tfm,
	                         crypto_rfc4543_exit_tfm, crypto_rfc4543_setkey, crypto_rfc4543_setauthsize,
	                         crypto_rfc4543_encrypt, crypto_rfc4543_decrypt, crypto_rfc4543_free);
}

struct crypto_template crypto_rfc4543_tmpl = {
	.create = crypto_rfc4543_create,
	.name = "rfc4543",
};

struct crypto_template *const gcm_tmpls[] = {
	&crypto_gcm_base_tmpl,
	&crypto_gcm_tmpl,
	&crypto_rfc4106_tmpl,
	&crypto_rfc4543_tmpl,
};

} // namespace

extern "C" {
int __init crypto_gcm_module_init(void)
{
	gcm_zeroes = (struct gcm_zero_block *)kzalloc(sizeof(*gcm_zeroes), GFP_KERNEL);
	if (!gcm_zeroes)
		return -ENOMEM;
	sg_init_one(&gcm_zeroes->sg, gcm_zeroes->buf, sizeof(gcm_zeroes->buf));

	for (size_t i = 0; i < ARRAY_SIZE(gcm_tmpls); i++) {
		int err = crypto_register_template(gcm_tmpls[i]);
		if (err) {
			while (i--)
				crypto_unregister_template(gcm_tmpls[i]);
			kfree(gcm_zeroes);
			gcm_zeroes = nullptr;
			return err;
		}
	}
	return 0;
}

void crypto_gcm_module_exit(void)
{
	for (size_t i = ARRAY_SIZE(gcm_tmpls); i--;)
		crypto_unregister_template(gcm_tmpls[i]);
	kfree(gcm_zeroes);
	gcm_zeroes = nullptr;
}
}
