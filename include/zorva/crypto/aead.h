// Authenticated encryption with associated data (the AEAD frontend): a
// request carries associated data that is authenticated but not encrypted,
// followed by the payload; encryption appends a tag, decryption checks and
// strips it. Also the templates' instance record and spawn of the kind, and
// the IV generator helpers ("seqiv").
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>

struct crypto_aead;
struct aead_request;
struct crypto_skcipher;

struct aead_alg {
	int (*setkey)(struct crypto_aead *tfm, const u8 *key, unsigned int keylen);
	int (*setauthsize)(struct crypto_aead *tfm, unsigned int authsize);
	int (*encrypt)(struct aead_request *req);
	int (*decrypt)(struct aead_request *req);
	int (*init)(struct crypto_aead *tfm);
	void (*exit)(struct crypto_aead *tfm);
	const char *geniv;
	unsigned int ivsize;
	unsigned int maxauthsize;
	unsigned int chunksize;
	struct crypto_alg base;
};

struct crypto_aead {
	unsigned int authsize;
	unsigned int reqsize;
	struct crypto_tfm base;
};

struct aead_request {
	struct crypto_async_request base;
	unsigned int assoclen;
	unsigned int cryptlen;
	u8 *iv;
	struct scatterlist *src;
	struct scatterlist *dst;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

struct aead_instance {
	void (*free)(struct aead_instance *inst);
	union {
		struct {
			char head[offsetof(struct aead_alg, base)];
			struct crypto_instance base;
		} s;
		struct aead_alg alg;
	};
};

struct crypto_aead_spawn {
	struct crypto_spawn base;
};

// The context of an IV generator transform.
struct aead_geniv_ctx {
	spinlock_t lock;
	struct crypto_aead *child;
	struct crypto_skcipher *sknull;
	u8 salt[] __aligned(4);
};

__BEGIN_C
extern const struct crypto_type crypto_aead_type;

struct crypto_aead *crypto_alloc_aead(const char *alg_name, u32 type, u32 mask);
int crypto_grab_aead(struct crypto_aead_spawn *spawn, const char *name, u32 type, u32 mask);
int crypto_aead_setkey(struct crypto_aead *tfm, const u8 *key, unsigned int keylen);
int crypto_aead_setauthsize(struct crypto_aead *tfm, unsigned int authsize);
int crypto_aead_encrypt(struct aead_request *req);
int crypto_aead_decrypt(struct aead_request *req);

int crypto_register_aead(struct aead_alg *alg);
void crypto_unregister_aead(struct aead_alg *alg);
int crypto_register_aeads(struct aead_alg *algs, int count);
void crypto_unregister_aeads(struct aead_alg *algs, int count);
int aead_register_instance(struct crypto_template *tmpl, struct aead_instance *inst);

struct aead_instance *aead_geniv_alloc(struct crypto_template *tmpl, struct rtattr_header **tb, u32 type, u32 mask);
void aead_geniv_free(struct aead_instance *inst);
int aead_init_geniv(struct crypto_aead *tfm);
void aead_exit_geniv(struct crypto_aead *tfm);
__END_C

static inline struct crypto_aead *__crypto_aead_cast(struct crypto_tfm *tfm)
{
	return container_of(tfm, struct crypto_aead, base);
}
static inline struct crypto_tfm *crypto_aead_tfm(struct crypto_aead *tfm) { return &tfm->base; }
static inline void crypto_free_aead(struct crypto_aead *tfm) { crypto_destroy_tfm(tfm, crypto_aead_tfm(tfm)); }
static inline struct aead_alg *crypto_aead_alg(struct crypto_aead *tfm)
{
	return container_of(crypto_aead_tfm(tfm)->alg, struct aead_alg, base);
}
static inline unsigned int crypto_aead_alg_ivsize(struct aead_alg *alg) { return alg->ivsize; }
static inline unsigned int crypto_aead_alg_maxauthsize(struct aead_alg *alg) { return alg->maxauthsize; }
static inline unsigned int crypto_aead_alg_chunksize(struct aead_alg *alg) { return alg->chunksize; }
static inline unsigned int crypto_aead_ivsize(struct crypto_aead *tfm) { return crypto_aead_alg(tfm)->ivsize; }
static inline unsigned int crypto_aead_authsize(struct crypto_aead *tfm) { return tfm->authsize; }
static inline unsigned int crypto_aead_maxauthsize(struct crypto_aead *tfm)
{
	return crypto_aead_alg(tfm)->maxauthsize;
}
static inline unsigned int crypto_aead_chunksize(struct crypto_aead *tfm) { return crypto_aead_alg(tfm)->chunksize; }
static inline unsigned int crypto_aead_blocksize(struct crypto_aead *tfm)
{
	return crypto_tfm_alg_blocksize(crypto_aead_tfm(tfm));
}
static inline unsigned int crypto_aead_alignmask(struct crypto_aead *tfm)
{
	return crypto_tfm_alg_alignmask(crypto_aead_tfm(tfm));
}
static inline unsigned int crypto_aead_reqsize(struct crypto_aead *tfm) { return tfm->reqsize; }
static inline void crypto_aead_set_reqsize(struct crypto_aead *tfm, unsigned int reqsize) { tfm->reqsize = reqsize; }
static inline u32 crypto_aead_get_flags(struct crypto_aead *tfm) { return crypto_tfm_get_flags(&tfm->base); }
static inline void crypto_aead_set_flags(struct crypto_aead *tfm, u32 flags) { crypto_tfm_set_flags(&tfm->base, flags); }
static inline void crypto_aead_clear_flags(struct crypto_aead *tfm, u32 flags)
{
	crypto_tfm_clear_flags(&tfm->base, flags);
}
static inline void *crypto_aead_ctx(struct crypto_aead *tfm) { return crypto_tfm_ctx(&tfm->base); }
static inline struct crypto_aead *crypto_aead_reqtfm(struct aead_request *req)
{
	return __crypto_aead_cast(req->base.tfm);
}
static inline void *aead_request_ctx(struct aead_request *req) { return req->__ctx; }
static inline void aead_request_set_tfm(struct aead_request *req, struct crypto_aead *tfm)
{
	req->base.tfm = crypto_aead_tfm(tfm);
}
static inline struct aead_request *aead_request_alloc(struct crypto_aead *tfm, gfp_t gfp)
{
	struct aead_request *req = (struct aead_request *)kmalloc(sizeof(*req) + crypto_aead_reqsize(tfm), gfp);
	if (likely(req))
		aead_request_set_tfm(req, tfm);
	return req;
}
// The request context may hold tags and counters: cleared before freeing.
static inline void aead_request_free(struct aead_request *req) { kzfree(req); }
static inline void aead_request_set_callback(struct aead_request *req, u32 flags, crypto_completion_t complete_fn,
                                             void *data)
{
	req->base.callback = complete_fn;
	req->base.data = data;
	req->base.flags = flags;
}
static inline void aead_request_set_crypt(struct aead_request *req, struct scatterlist *src, struct scatterlist *dst,
                                          unsigned int cryptlen, u8 *iv)
{
	req->src = src;
	req->dst = dst;
	req->cryptlen = cryptlen;
	req->iv = iv;
}
static inline void aead_request_set_ad(struct aead_request *req, unsigned int assoclen) { req->assoclen = assoclen; }
static inline struct aead_request *aead_request_cast(struct crypto_async_request *req)
{
	return container_of(req, struct aead_request, base);
}
static inline u32 aead_request_flags(struct aead_request *req) { return req->base.flags; }

static inline struct crypto_instance *aead_crypto_instance(struct aead_instance *inst) { return &inst->s.base; }
static inline struct aead_instance *aead_instance(struct crypto_instance *inst)
{
	return container_of(inst, struct aead_instance, s.base);
}
static inline struct aead_instance *aead_alg_instance(struct crypto_aead *aead)
{
	return aead_instance(crypto_tfm_alg_instance(&aead->base));
}
static inline void *aead_instance_ctx(struct aead_instance *inst)
{
	return crypto_instance_ctx(aead_crypto_instance(inst));
}
static inline void crypto_set_aead_spawn(struct crypto_aead_spawn *spawn, struct crypto_instance *inst)
{
	spawn->base.inst = inst;
	spawn->base.frontend = &crypto_aead_type;
}
static inline void crypto_drop_aead(struct crypto_aead_spawn *spawn) { crypto_drop_spawn(&spawn->base); }
static inline struct aead_alg *crypto_spawn_aead_alg(struct crypto_aead_spawn *spawn)
{
	return container_of(spawn->base.alg, struct aead_alg, base);
}
static inline struct crypto_aead *crypto_spawn_aead(struct crypto_aead_spawn *spawn)
{
	return (struct crypto_aead *)crypto_spawn_tfm2(&spawn->base);
}
