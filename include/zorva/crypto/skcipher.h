// Symmetric-key ciphers over scatter-gather lists (the skcipher frontend):
// block-cipher modes such as "cbc(aes)" and "ctr(aes)", synchronous or
// asynchronous. Native skcipher algorithms stand behind it, and so do the
// two legacy kinds (blkcipher, ablkcipher), which the frontend wraps. Also
// the templates' instance record and spawn of the kind, and the walks.
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/slab.h>

struct crypto_skcipher;
struct skcipher_request;
struct aead_request;
struct crypto_aead;

struct skcipher_alg {
	int (*setkey)(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen);
	int (*encrypt)(struct skcipher_request *req);
	int (*decrypt)(struct skcipher_request *req);
	int (*init)(struct crypto_skcipher *tfm);
	void (*exit)(struct crypto_skcipher *tfm);
	unsigned int min_keysize;
	unsigned int max_keysize;
	unsigned int ivsize;
	unsigned int chunksize;  // the unit in which a stream-like mode consumes input
	unsigned int walksize;   // the preferred step of a walk
	struct crypto_alg base;
};

struct crypto_skcipher {
	int (*setkey)(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen);
	int (*encrypt)(struct skcipher_request *req);
	int (*decrypt)(struct skcipher_request *req);
	unsigned int ivsize;
	unsigned int reqsize;
	unsigned int keysize;
	struct crypto_tfm base;
};

struct skcipher_request {
	unsigned int cryptlen;
	u8 *iv;  // updated to the chaining value on completion
	struct scatterlist *src;
	struct scatterlist *dst;
	struct crypto_async_request base;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

struct skcipher_instance {
	void (*free)(struct skcipher_instance *inst);
	union {
		struct {
			char head[offsetof(struct skcipher_alg, base)];
			struct crypto_instance base;
		} s;
		struct skcipher_alg alg;
	};
};

struct crypto_skcipher_spawn {
	struct crypto_spawn base;
};

// A request of at most `reqsize` context bytes on the stack, for callers
// that run a synchronous transform.
#define MAX_SYNC_SKCIPHER_REQSIZE 384
#define SKCIPHER_REQUEST_ON_STACK(name, tfm)                                                            \
	char __##name##_desc[sizeof(struct skcipher_request) + MAX_SYNC_SKCIPHER_REQSIZE] CRYPTO_MINALIGN_ATTR; \
	struct skcipher_request *name = (struct skcipher_request *)__##name##_desc

__BEGIN_C
extern const struct crypto_type crypto_skcipher_type2;

struct crypto_skcipher *crypto_alloc_skcipher(const char *alg_name, u32 type, u32 mask);
int crypto_has_skcipher2(const char *alg_name, u32 type, u32 mask);
int crypto_grab_skcipher(struct crypto_skcipher_spawn *spawn, const char *name, u32 type, u32 mask);

int crypto_register_skcipher(struct skcipher_alg *alg);
void crypto_unregister_skcipher(struct skcipher_alg *alg);
int crypto_register_skciphers(struct skcipher_alg *algs, int count);
void crypto_unregister_skciphers(struct skcipher_alg *algs, int count);
int skcipher_register_instance(struct crypto_template *tmpl, struct skcipher_instance *inst);

// ---- Walks ----
int skcipher_walk_virt(struct skcipher_walk *walk, struct skcipher_request *req, bool atomic);
int skcipher_walk_async(struct skcipher_walk *walk, struct skcipher_request *req);
int skcipher_walk_aead(struct skcipher_walk *walk, struct aead_request *req, bool atomic);
int skcipher_walk_aead_encrypt(struct skcipher_walk *walk, struct aead_request *req, bool atomic);
int skcipher_walk_aead_decrypt(struct skcipher_walk *walk, struct aead_request *req, bool atomic);
int skcipher_walk_next(struct skcipher_walk *walk);
int skcipher_walk_done(struct skcipher_walk *walk, int err);
void skcipher_walk_complete(struct skcipher_walk *walk, int err);
void skcipher_walk_atomise(struct skcipher_walk *walk);
int blkcipher_aead_walk_virt_block(struct blkcipher_desc *desc, struct blkcipher_walk *walk,
                                   struct crypto_aead *aead, unsigned int blocksize);
__END_C

static inline struct crypto_skcipher *__crypto_skcipher_cast(struct crypto_tfm *tfm)
{
	return container_of(tfm, struct crypto_skcipher, base);
}
static inline struct crypto_tfm *crypto_skcipher_tfm(struct crypto_skcipher *tfm) { return &tfm->base; }
static inline void crypto_free_skcipher(struct crypto_skcipher *tfm)
{
	crypto_destroy_tfm(tfm, crypto_skcipher_tfm(tfm));
}
static inline struct skcipher_alg *__crypto_skcipher_alg(struct crypto_alg *alg)
{
	return container_of(alg, struct skcipher_alg, base);
}
static inline struct skcipher_alg *crypto_skcipher_alg(struct crypto_skcipher *tfm)
{
	return __crypto_skcipher_alg(crypto_skcipher_tfm(tfm)->alg);
}
static inline const char *crypto_skcipher_driver_name(struct crypto_skcipher *tfm)
{
	return crypto_tfm_alg_driver_name(crypto_skcipher_tfm(tfm));
}
static inline unsigned int crypto_skcipher_ivsize(struct crypto_skcipher *tfm) { return tfm->ivsize; }
static inline unsigned int crypto_skcipher_reqsize(struct crypto_skcipher *tfm) { return tfm->reqsize; }
static inline void crypto_skcipher_set_reqsize(struct crypto_skcipher *tfm, unsigned int reqsize)
{
	tfm->reqsize = reqsize;
}
static inline unsigned int crypto_skcipher_blocksize(struct crypto_skcipher *tfm)
{
	return crypto_tfm_alg_blocksize(crypto_skcipher_tfm(tfm));
}
static inline unsigned int crypto_skcipher_alignmask(struct crypto_skcipher *tfm)
{
	return crypto_tfm_alg_alignmask(crypto_skcipher_tfm(tfm));
}
static inline unsigned int crypto_skcipher_alg_ivsize(struct skcipher_alg *alg)
{
	if (alg->base.type == &crypto_blkcipher_type)
		return alg->base.ops.blkcipher.ivsize;
	if (alg->base.type == &crypto_ablkcipher_type || alg->base.type == &crypto_givcipher_type)
		return alg->base.ops.ablkcipher.ivsize;
	return alg->ivsize;
}
static inline unsigned int crypto_skcipher_alg_chunksize(struct skcipher_alg *alg)
{
	if (alg->base.type == &crypto_blkcipher_type || alg->base.type == &crypto_ablkcipher_type ||
	    alg->base.type == &crypto_givcipher_type)
		return alg->base.blocksize;
	return alg->chunksize;
}
static inline unsigned int crypto_skcipher_alg_walksize(struct skcipher_alg *alg)
{
	if (alg->base.type == &crypto_blkcipher_type || alg->base.type == &crypto_ablkcipher_type ||
	    alg->base.type == &crypto_givcipher_type)
		return alg->base.blocksize;
	return alg->walksize;
}
static inline unsigned int crypto_skcipher_alg_min_keysize(struct skcipher_alg *alg)
{
	if (alg->base.type == &crypto_blkcipher_type)
		return alg->base.ops.blkcipher.min_keysize;
	if (alg->base.type == &crypto_ablkcipher_type || alg->base.type == &crypto_givcipher_type)
		return alg->base.ops.ablkcipher.min_keysize;
	return alg->min_keysize;
}
static inline unsigned int crypto_skcipher_alg_max_keysize(struct skcipher_alg *alg)
{
	if (alg->base.type == &crypto_blkcipher_type)
		return alg->base.ops.blkcipher.max_keysize;
	if (alg->base.type == &crypto_ablkcipher_type || alg->base.type == &crypto_givcipher_type)
		return alg->base.ops.ablkcipher.max_keysize;
	return alg->max_keysize;
}
static inline unsigned int crypto_skcipher_chunksize(struct crypto_skcipher *tfm)
{
	return crypto_skcipher_alg_chunksize(crypto_skcipher_alg(tfm));
}
static inline unsigned int crypto_skcipher_walksize(struct crypto_skcipher *tfm)
{
	return crypto_skcipher_alg_walksize(crypto_skcipher_alg(tfm));
}
static inline u32 crypto_skcipher_get_flags(struct crypto_skcipher *tfm) { return crypto_tfm_get_flags(&tfm->base); }
static inline void crypto_skcipher_set_flags(struct crypto_skcipher *tfm, u32 flags)
{
	crypto_tfm_set_flags(&tfm->base, flags);
}
static inline void crypto_skcipher_clear_flags(struct crypto_skcipher *tfm, u32 flags)
{
	crypto_tfm_clear_flags(&tfm->base, flags);
}
static inline void *crypto_skcipher_ctx(struct crypto_skcipher *tfm) { return crypto_tfm_ctx(&tfm->base); }
static inline int crypto_skcipher_setkey(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen)
{
	return tfm->setkey(tfm, key, keylen);
}
static inline struct crypto_skcipher *crypto_skcipher_reqtfm(struct skcipher_request *req)
{
	return __crypto_skcipher_cast(req->base.tfm);
}
static inline int crypto_skcipher_encrypt(struct skcipher_request *req)
{
	return crypto_skcipher_reqtfm(req)->encrypt(req);
}
static inline int crypto_skcipher_decrypt(struct skcipher_request *req)
{
	return crypto_skcipher_reqtfm(req)->decrypt(req);
}
static inline void *skcipher_request_ctx(struct skcipher_request *req) { return req->__ctx; }
static inline void skcipher_request_set_tfm(struct skcipher_request *req, struct crypto_skcipher *tfm)
{
	req->base.tfm = crypto_skcipher_tfm(tfm);
}
static inline struct skcipher_request *skcipher_request_alloc(struct crypto_skcipher *tfm, gfp_t gfp)
{
	struct skcipher_request *req =
		(struct skcipher_request *)kmalloc(sizeof(*req) + crypto_skcipher_reqsize(tfm), gfp);
	if (likely(req))
		skcipher_request_set_tfm(req, tfm);
	return req;
}
// The request context may hold key material or IVs: cleared before freeing.
static inline void skcipher_request_free(struct skcipher_request *req) { kzfree(req); }
static inline void skcipher_request_zero(struct skcipher_request *req)
{
	memzero_explicit(req, sizeof(*req) + crypto_skcipher_reqsize(crypto_skcipher_reqtfm(req)));
}
static inline void skcipher_request_set_callback(struct skcipher_request *req, u32 flags,
                                                 crypto_completion_t complete_fn, void *data)
{
	req->base.callback = complete_fn;
	req->base.data = data;
	req->base.flags = flags;
}
static inline void skcipher_request_set_crypt(struct skcipher_request *req, struct scatterlist *src,
                                              struct scatterlist *dst, unsigned int cryptlen, void *iv)
{
	req->src = src;
	req->dst = dst;
	req->cryptlen = cryptlen;
	req->iv = (u8 *)iv;
}
static inline struct skcipher_request *skcipher_request_cast(struct crypto_async_request *req)
{
	return container_of(req, struct skcipher_request, base);
}

static inline struct crypto_instance *skcipher_crypto_instance(struct skcipher_instance *inst)
{
	return &inst->s.base;
}
static inline struct skcipher_instance *skcipher_alg_instance(struct crypto_skcipher *skcipher)
{
	return container_of(crypto_tfm_alg_instance(&skcipher->base), struct skcipher_instance, s.base);
}
static inline void *skcipher_instance_ctx(struct skcipher_instance *inst)
{
	return crypto_instance_ctx(skcipher_crypto_instance(inst));
}
static inline void crypto_set_skcipher_spawn(struct crypto_skcipher_spawn *spawn, struct crypto_instance *inst)
{
	spawn->base.inst = inst;
	spawn->base.frontend = &crypto_skcipher_type2;
}
static inline void crypto_drop_skcipher(struct crypto_skcipher_spawn *spawn) { crypto_drop_spawn(&spawn->base); }
static inline struct skcipher_alg *crypto_spawn_skcipher_alg(struct crypto_skcipher_spawn *spawn)
{
	return container_of(spawn->base.alg, struct skcipher_alg, base);
}
static inline struct crypto_skcipher *crypto_spawn_skcipher(struct crypto_skcipher_spawn *spawn)
{
	return (struct crypto_skcipher *)crypto_spawn_tfm2(&spawn->base);
}
