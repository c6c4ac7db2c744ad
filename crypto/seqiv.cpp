// The "seqiv" IV generator: the 8-byte IV of each request is the request's
// own IV field (IPsec puts its sequence number there) XORed with a random
// per-transform salt, and travels in the output as the first 8 bytes after
// the associated data, authenticated with it.
#include "internal.h"
#include <zorva/crypto/aead.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/null.h>
#include <zorva/crypto/scatterwalk.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>

namespace {

constexpr unsigned int kSeqivSize = sizeof(u64);

// A bounced IV goes back to the caller once the result is final.
void seqiv_aead_encrypt_complete2(struct aead_request *req, int err)
{
	struct aead_request *subreq = (struct aead_request *)aead_request_ctx(req);

	if (err == -EINPROGRESS || err == -EBUSY)
		return;
	if (!err)
		memcpy(req->iv, subreq->iv, crypto_aead_ivsize(crypto_aead_reqtfm(req)));
	kzfree(subreq->iv);
}

void seqiv_aead_encrypt_complete(struct crypto_async_request *base, int err)
{
	struct aead_request *req = (struct aead_request *)base->data;

	seqiv_aead_encrypt_complete2(req, err);
	req->base.callback(&req->base, err);
}

int seqiv_aead_encrypt(struct aead_request *req)
{
	struct crypto_aead *geniv = crypto_aead_reqtfm(req);
	struct aead_geniv_ctx *ctx = (struct aead_geniv_ctx *)crypto_aead_ctx(geniv);
	struct aead_request *subreq = (struct aead_request *)aead_request_ctx(req);
	unsigned int ivsize = kSeqivSize;
	crypto_completion_t complete_fn = req->base.callback;
	void *data = req->base.data;
	u8 *info = req->iv;
	int err;

	if (req->cryptlen < ivsize)
		return -EINVAL;

	aead_request_set_tfm(subreq, ctx->child);

	if (req->src != req->dst) {
		SKCIPHER_REQUEST_ON_STACK(nreq, ctx->sknull);

		skcipher_request_set_tfm(nreq, ctx->sknull);
		skcipher_request_set_callback(nreq, req->base.flags, nullptr, nullptr);
		skcipher_request_set_crypt(nreq, req->src, req->dst, req->assoclen + req->cryptlen, nullptr);
		err = crypto_skcipher_encrypt(nreq);
		skcipher_request_zero(nreq);
		if (err)
			return err;
	}

	if (unlikely(!IS_ALIGNED((unsigned long)info, (unsigned long)crypto_aead_alignmask(geniv) + 1))) {
		info = (u8 *)kmalloc(ivsize, (req->base.flags & REQ_MAY_SLEEP) ? GFP_KERNEL : GFP_ATOMIC);
		if (!info)
			return -ENOMEM;
		memcpy(info, req->iv, ivsize);
		complete_fn = seqiv_aead_encrypt_complete;
		data = req;
	}

	aead_request_set_callback(subreq, req->base.flags, complete_fn, data);
	aead_request_set_crypt(subreq, req->dst, req->dst, req->cryptlen - ivsize, info);
	aead_request_set_ad(subreq, req->assoclen + ivsize);

	crypto_xor(info, ctx->salt, ivsize);
	scatterwalk_map_and_copy(info, req->dst, req->assoclen, ivsize, 1);

	err = crypto_aead_encrypt(subreq);
	if (unlikely(info != req->iv))
		seqiv_aead_encrypt_complete2(req, err);
	return err;
}

int seqiv_aead_decrypt(struct aead_request *req)
{
	struct crypto_aead *geniv = crypto_aead_reqtfm(req);
	struct aead_geniv_ctx *ctx = (struct aead_geniv_ctx *)crypto_aead_ctx(geniv);
	struct aead_request *subreq = (struct aead_request *)aead_request_ctx(req);
	unsigned int ivsize = kSeqivSize;

	if (req->cryptlen < ivsize + crypto_aead_authsize(geniv))
		return -EINVAL;

	aead_request_set_tfm(subreq, ctx->child);
	aead_request_set_callback(subreq, req->base.flags, req->base.callback, req->base.data);
	aead_request_set_crypt(subreq, req->src, req->dst, req->cryptlen - ivsize, req->iv);
	aead_request_set_ad(subreq, req->assoclen + ivsize);

	scatterwalk_map_and_copy(req->iv, req->src, req->assoclen, ivsize, 0);
	return crypto_aead_decrypt(subreq);
}

int seqiv_aead_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	if (IS_ERR(algt))
		return (int)PTR_ERR(algt);
	if ((algt->type ^ CRYPTO_ALG_TYPE_AEAD) & CRYPTO_ALG_TYPE_MASK)
		return -EINVAL;

	struct aead_instance *inst = aead_geniv_alloc(tmpl, tb, 0, 0);
	if (IS_ERR(inst))
		return (int)PTR_ERR(inst);

	int err = -EINVAL;
	if (inst->alg.ivsize != kSeqivSize)
		goto free_inst;

	inst->alg.encrypt = seqiv_aead_encrypt;
	inst->alg.decrypt = seqiv_aead_decrypt;
	inst->alg.init = aead_init_geniv;
	inst->alg.exit = aead_exit_geniv;
	inst->alg.base.ctxsize += inst->alg.ivsize;

	err = aead_register_instance(tmpl, inst);
	if (err)
		goto free_inst;
	return 0;

free_inst:
	aead_geniv_free(inst);
	return err;
}

struct crypto_template seqiv_tmpl = {
	.tmpl_list = {},
	.instances = {},
	.module = nullptr,
	.alloc = nullptr,
	.free = nullptr,
	.create = seqiv_aead_create,
	.name = "seqiv",
};

int __init seqiv_module_init(void) { return crypto_register_template(&seqiv_tmpl); }
device_initcall(seqiv_module_init);

} // namespace
