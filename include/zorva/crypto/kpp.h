// Key-agreement primitives (the kpp frontend). No algorithm of this kind is
// registered in this system; the frontend exists for drivers and templates.
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/slab.h>

struct crypto_kpp;
struct kpp_request;

struct kpp_alg {
	int (*set_secret)(struct crypto_kpp *tfm, const void *buffer, unsigned int len);
	int (*generate_public_key)(struct kpp_request *req);
	int (*compute_shared_secret)(struct kpp_request *req);
	unsigned int (*max_size)(struct crypto_kpp *tfm);
	int (*init)(struct crypto_kpp *tfm);
	void (*exit)(struct crypto_kpp *tfm);
	unsigned int reqsize;
	struct crypto_alg base;
};

struct crypto_kpp {
	struct crypto_tfm base;
};

struct kpp_request {
	struct crypto_async_request base;
	struct scatterlist *src;
	struct scatterlist *dst;
	unsigned int src_len;
	unsigned int dst_len;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

__BEGIN_C
extern const struct crypto_type crypto_kpp_type;

struct crypto_kpp *crypto_alloc_kpp(const char *alg_name, u32 type, u32 mask);
int crypto_register_kpp(struct kpp_alg *alg);
void crypto_unregister_kpp(struct kpp_alg *alg);
__END_C

static inline struct crypto_tfm *crypto_kpp_tfm(struct crypto_kpp *tfm) { return &tfm->base; }
static inline struct kpp_alg *crypto_kpp_alg(struct crypto_kpp *tfm)
{
	return container_of(crypto_kpp_tfm(tfm)->alg, struct kpp_alg, base);
}
static inline void crypto_free_kpp(struct crypto_kpp *tfm) { crypto_destroy_tfm(tfm, crypto_kpp_tfm(tfm)); }
static inline void *kpp_tfm_ctx(struct crypto_kpp *tfm) { return crypto_tfm_ctx(&tfm->base); }
static inline struct crypto_kpp *crypto_kpp_reqtfm(struct kpp_request *req)
{
	return container_of(req->base.tfm, struct crypto_kpp, base);
}
static inline struct kpp_request *kpp_request_alloc(struct crypto_kpp *tfm, gfp_t gfp)
{
	struct kpp_request *req = (struct kpp_request *)kmalloc(sizeof(*req) + crypto_kpp_alg(tfm)->reqsize, gfp);
	if (likely(req))
		req->base.tfm = crypto_kpp_tfm(tfm);
	return req;
}
static inline void kpp_request_free(struct kpp_request *req) { kzfree(req); }
static inline int crypto_kpp_set_secret(struct crypto_kpp *tfm, const void *buffer, unsigned int len)
{
	return crypto_kpp_alg(tfm)->set_secret(tfm, buffer, len);
}
static inline int crypto_kpp_generate_public_key(struct kpp_request *req)
{
	return crypto_kpp_alg(crypto_kpp_reqtfm(req))->generate_public_key(req);
}
static inline int crypto_kpp_compute_shared_secret(struct kpp_request *req)
{
	return crypto_kpp_alg(crypto_kpp_reqtfm(req))->compute_shared_secret(req);
}
static inline unsigned int crypto_kpp_maxsize(struct crypto_kpp *tfm) { return crypto_kpp_alg(tfm)->max_size(tfm); }
