// Compression through the acomp frontend (requests over scatter lists that
// may complete asynchronously and may have their output list allocated for
// them) and the synchronous scomp kind that software compressors implement;
// every scomp algorithm is usable through acomp.
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/slab.h>

struct crypto_acomp;
struct acomp_req;
struct crypto_scomp;

// The output list was allocated for the caller and is freed with the request.
#define ACOMP_ALLOC_OUTPUT 0x00000001
// The bridge's per-CPU scratch buffers: the largest source and output.
#define SCOMP_SCRATCH_SIZE 131072

struct acomp_alg {
	int (*compress)(struct acomp_req *req);
	int (*decompress)(struct acomp_req *req);
	void (*dst_free)(struct scatterlist *dst);
	int (*init)(struct crypto_acomp *tfm);
	void (*exit)(struct crypto_acomp *tfm);
	unsigned int reqsize;
	struct crypto_alg base;
};

struct crypto_acomp {
	int (*compress)(struct acomp_req *req);
	int (*decompress)(struct acomp_req *req);
	void (*dst_free)(struct scatterlist *dst);
	unsigned int reqsize;
	struct crypto_tfm base;
};

struct acomp_req {
	struct crypto_async_request base;
	struct scatterlist *src;
	struct scatterlist *dst;
	unsigned int slen;
	unsigned int dlen;  // capacity on entry, produced length on return
	u32 flags;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

struct scomp_alg {
	void *(*alloc_ctx)(struct crypto_scomp *tfm);
	void (*free_ctx)(struct crypto_scomp *tfm, void *ctx);
	int (*compress)(struct crypto_scomp *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen,
	                void *ctx);
	int (*decompress)(struct crypto_scomp *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen,
	                  void *ctx);
	struct crypto_alg base;
};

// scomp transforms have no header.
struct crypto_scomp {
	struct crypto_tfm base;
};

__BEGIN_C
extern const struct crypto_type crypto_acomp_type;
extern const struct crypto_type crypto_scomp_type;

struct crypto_acomp *crypto_alloc_acomp(const char *alg_name, u32 type, u32 mask);
struct acomp_req *acomp_request_alloc(struct crypto_acomp *tfm);
void acomp_request_free(struct acomp_req *req);
int crypto_register_acomp(struct acomp_alg *alg);
int crypto_unregister_acomp(struct acomp_alg *alg);
int crypto_register_acomps(struct acomp_alg *algs, int count);
void crypto_unregister_acomps(struct acomp_alg *algs, int count);
int crypto_register_scomp(struct scomp_alg *alg);
int crypto_unregister_scomp(struct scomp_alg *alg);
int crypto_register_scomps(struct scomp_alg *algs, int count);
void crypto_unregister_scomps(struct scomp_alg *algs, int count);
__END_C

static inline struct crypto_tfm *crypto_acomp_tfm(struct crypto_acomp *tfm) { return &tfm->base; }
static inline struct crypto_acomp *__crypto_acomp_tfm(struct crypto_tfm *tfm)
{
	return container_of(tfm, struct crypto_acomp, base);
}
static inline void crypto_free_acomp(struct crypto_acomp *tfm) { crypto_destroy_tfm(tfm, crypto_acomp_tfm(tfm)); }
static inline struct crypto_acomp *crypto_acomp_reqtfm(struct acomp_req *req)
{
	return __crypto_acomp_tfm(req->base.tfm);
}
static inline void *acomp_request_ctx(struct acomp_req *req) { return req->__ctx; }
static inline void acomp_request_set_callback(struct acomp_req *req, u32 flgs, crypto_completion_t cmpl, void *data)
{
	req->base.callback = cmpl;
	req->base.data = data;
	req->base.flags = flgs;
}
static inline void acomp_request_set_params(struct acomp_req *req, struct scatterlist *src, struct scatterlist *dst,
                                            unsigned int slen, unsigned int dlen)
{
	req->src = src;
	req->dst = dst;
	req->slen = slen;
	req->dlen = dlen;
	if (!req->dst)
		req->flags |= ACOMP_ALLOC_OUTPUT;
}
static inline int crypto_acomp_compress(struct acomp_req *req) { return crypto_acomp_reqtfm(req)->compress(req); }
static inline int crypto_acomp_decompress(struct acomp_req *req)
{
	return crypto_acomp_reqtfm(req)->decompress(req);
}
static inline struct scomp_alg *crypto_scomp_alg(struct crypto_scomp *tfm)
{
	return container_of(tfm->base.alg, struct scomp_alg, base);
}
