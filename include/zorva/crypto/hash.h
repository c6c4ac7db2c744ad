// Message digests and keyed hashes, through two frontends: shash, the
// synchronous hash over flat buffers with a caller-supplied descriptor that
// holds the running state, and ahash, over scatter lists with requests that
// may complete asynchronously. Every shash algorithm is usable through
// ahash. Also the templates' instance records and spawns of both kinds, and
// the walk that feeds a scatter list to a hash page by page.
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/slab.h>

struct crypto_shash;
struct crypto_ahash;
struct shash_desc;
struct ahash_request;

#define HASH_MAX_DIGESTSIZE 64
// A hash with an alignment mask is bounced through the stack in steps of at
// most this alignment.
#define MAX_HASH_ALIGNMASK 63

// The fields both hash kinds share, ending in the algorithm header.
struct hash_alg_common {
	unsigned int digestsize;
	unsigned int statesize;  // length of an exported state
	struct crypto_alg base;
};

struct shash_alg {
	int (*init)(struct shash_desc *desc);
	int (*update)(struct shash_desc *desc, const u8 *data, unsigned int len);
	int (*final)(struct shash_desc *desc, u8 *out);
	int (*finup)(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out);
	int (*digest)(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out);
	int (*export_state)(struct shash_desc *desc, void *out);
	int (*import_state)(struct shash_desc *desc, const void *in);
	int (*setkey)(struct crypto_shash *tfm, const u8 *key, unsigned int keylen);
	unsigned int descsize;
	struct hash_alg_common halg;
};

struct crypto_shash {
	unsigned int descsize;
	struct crypto_tfm base;
};

// The descriptor: the transform, the request flags (REQ_MAY_SLEEP lets long
// operations yield), then the algorithm's running state.
struct shash_desc {
	struct crypto_shash *tfm;
	u32 flags;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

// Room for a descriptor of any hash of this system on the stack.
#define HASH_MAX_DESCSIZE 360
#define SHASH_DESC_ON_STACK(name, ctx)                                                   \
	char __##name##_desc[sizeof(struct shash_desc) + HASH_MAX_DESCSIZE] CRYPTO_MINALIGN_ATTR; \
	struct shash_desc *name = (struct shash_desc *)__##name##_desc

struct ahash_alg {
	int (*init)(struct ahash_request *req);
	int (*update)(struct ahash_request *req);
	int (*final)(struct ahash_request *req);
	int (*finup)(struct ahash_request *req);
	int (*digest)(struct ahash_request *req);
	int (*export_state)(struct ahash_request *req, void *out);
	int (*import_state)(struct ahash_request *req, const void *in);
	int (*setkey)(struct crypto_ahash *tfm, const u8 *key, unsigned int keylen);
	struct hash_alg_common halg;
};

struct crypto_ahash {
	int (*init)(struct ahash_request *req);
	int (*update)(struct ahash_request *req);
	int (*final)(struct ahash_request *req);
	int (*finup)(struct ahash_request *req);
	int (*digest)(struct ahash_request *req);
	int (*export_state)(struct ahash_request *req, void *out);
	int (*import_state)(struct ahash_request *req, const void *in);
	int (*setkey)(struct crypto_ahash *tfm, const u8 *key, unsigned int keylen);
	unsigned int reqsize;
	bool has_setkey;
	struct crypto_tfm base;
};

struct ahash_request {
	struct crypto_async_request base;
	unsigned int nbytes;
	struct scatterlist *src;
	u8 *result;
	void *priv;  // the caller's state while a misaligned result is bounced
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

// The walk over a request's scatter list.
struct crypto_hash_walk {
	char *data;
	unsigned int offset;
	unsigned int alignmask;
	struct page *pg;
	unsigned int entrylen;
	unsigned int total;
	struct scatterlist *sg;
	unsigned int flags;
};

// Instance records: the kind's algorithm record around the instance's
// algorithm header, with the kind's free operation in front.
struct shash_instance {
	void (*free)(struct shash_instance *inst);
	union {
		struct {
			char head[offsetof(struct shash_alg, halg.base)];
			struct crypto_instance base;
		} s;
		struct shash_alg alg;
	};
};

struct ahash_instance {
	void (*free)(struct ahash_instance *inst);
	union {
		struct {
			char head[offsetof(struct ahash_alg, halg.base)];
			struct crypto_instance base;
		} s;
		struct ahash_alg alg;
	};
};

struct crypto_shash_spawn {
	struct crypto_spawn base;
};

struct crypto_ahash_spawn {
	struct crypto_spawn base;
};

__BEGIN_C
extern const struct crypto_type crypto_shash_type;
extern const struct crypto_type crypto_ahash_type;

// ---- shash ----
struct crypto_shash *crypto_alloc_shash(const char *alg_name, u32 type, u32 mask);
int crypto_shash_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen);
int crypto_shash_update(struct shash_desc *desc, const u8 *data, unsigned int len);
int crypto_shash_final(struct shash_desc *desc, u8 *out);
int crypto_shash_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out);
int crypto_shash_digest(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out);
int crypto_register_shash(struct shash_alg *alg);
int crypto_unregister_shash(struct shash_alg *alg);
int crypto_register_shashes(struct shash_alg *algs, int count);
int crypto_unregister_shashes(struct shash_alg *algs, int count);
int crypto_init_shash_spawn(struct crypto_shash_spawn *spawn, struct shash_alg *alg, struct crypto_instance *inst);
struct shash_alg *shash_attr_alg(struct rtattr_header *rta, u32 type, u32 mask);
int shash_register_instance(struct crypto_template *tmpl, struct shash_instance *inst);
void shash_free_instance(struct crypto_instance *inst);
// The setkey of unkeyed hashes: -ENOSYS.
int shash_no_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen);

// shash through the ahash frontend.
int shash_ahash_update(struct ahash_request *req, struct shash_desc *desc);
int shash_ahash_finup(struct ahash_request *req, struct shash_desc *desc);
int shash_ahash_digest(struct ahash_request *req, struct shash_desc *desc);

// ---- ahash ----
struct crypto_ahash *crypto_alloc_ahash(const char *alg_name, u32 type, u32 mask);
int crypto_has_ahash(const char *alg_name, u32 type, u32 mask);
int crypto_ahash_setkey(struct crypto_ahash *tfm, const u8 *key, unsigned int keylen);
int crypto_ahash_final(struct ahash_request *req);
int crypto_ahash_finup(struct ahash_request *req);
int crypto_ahash_digest(struct ahash_request *req);
int crypto_register_ahash(struct ahash_alg *alg);
int crypto_unregister_ahash(struct ahash_alg *alg);
int crypto_register_ahashes(struct ahash_alg *algs, int count);
void crypto_unregister_ahashes(struct ahash_alg *algs, int count);
int crypto_init_ahash_spawn(struct crypto_ahash_spawn *spawn, struct hash_alg_common *alg,
                            struct crypto_instance *inst);
struct hash_alg_common *ahash_attr_alg(struct rtattr_header *rta, u32 type, u32 mask);
int ahash_register_instance(struct crypto_template *tmpl, struct ahash_instance *inst);
void ahash_free_instance(struct crypto_instance *inst);

// ---- The hash walk: bytes of the first or next chunk, 0 at the end, or a
// negative error ----
int crypto_hash_walk_first(struct ahash_request *req, struct crypto_hash_walk *walk);
int crypto_ahash_walk_first(struct ahash_request *req, struct crypto_hash_walk *walk);
int crypto_hash_walk_done(struct crypto_hash_walk *walk, int err);
__END_C

static inline int crypto_hash_walk_last(struct crypto_hash_walk *walk) { return !(walk->entrylen | walk->total); }

// ---- shash helpers ----

static inline struct crypto_shash *__crypto_shash_cast(struct crypto_tfm *tfm)
{
	return container_of(tfm, struct crypto_shash, base);
}
static inline struct crypto_tfm *crypto_shash_tfm(struct crypto_shash *tfm) { return &tfm->base; }
static inline void crypto_free_shash(struct crypto_shash *tfm) { crypto_destroy_tfm(tfm, crypto_shash_tfm(tfm)); }
static inline struct shash_alg *__crypto_shash_alg(struct crypto_alg *alg)
{
	return container_of(alg, struct shash_alg, halg.base);
}
static inline struct shash_alg *crypto_shash_alg(struct crypto_shash *tfm)
{
	return __crypto_shash_alg(crypto_shash_tfm(tfm)->alg);
}
static inline unsigned int crypto_shash_alignmask(struct crypto_shash *tfm)
{
	return crypto_tfm_alg_alignmask(crypto_shash_tfm(tfm));
}
static inline unsigned int crypto_shash_blocksize(struct crypto_shash *tfm)
{
	return crypto_tfm_alg_blocksize(crypto_shash_tfm(tfm));
}
static inline unsigned int crypto_shash_digestsize(struct crypto_shash *tfm)
{
	return crypto_shash_alg(tfm)->halg.digestsize;
}
static inline unsigned int crypto_shash_statesize(struct crypto_shash *tfm)
{
	return crypto_shash_alg(tfm)->halg.statesize;
}
static inline unsigned int crypto_shash_descsize(struct crypto_shash *tfm) { return tfm->descsize; }
static inline u32 crypto_shash_get_flags(struct crypto_shash *tfm) { return crypto_tfm_get_flags(&tfm->base); }
static inline void crypto_shash_set_flags(struct crypto_shash *tfm, u32 flags) { crypto_tfm_set_flags(&tfm->base, flags); }
static inline void crypto_shash_clear_flags(struct crypto_shash *tfm, u32 flags)
{
	crypto_tfm_clear_flags(&tfm->base, flags);
}
static inline void *crypto_shash_ctx(struct crypto_shash *tfm) { return crypto_tfm_ctx(&tfm->base); }
static inline void *crypto_shash_ctx_aligned(struct crypto_shash *tfm)
{
	return crypto_tfm_ctx_aligned(&tfm->base);
}
static inline void *shash_desc_ctx(struct shash_desc *desc) { return desc->__ctx; }
static inline int crypto_shash_init(struct shash_desc *desc) { return crypto_shash_alg(desc->tfm)->init(desc); }
static inline int crypto_shash_export(struct shash_desc *desc, void *out)
{
	return crypto_shash_alg(desc->tfm)->export_state(desc, out);
}
static inline int crypto_shash_import(struct shash_desc *desc, const void *in)
{
	return crypto_shash_alg(desc->tfm)->import_state(desc, in);
}
static inline bool crypto_shash_alg_has_setkey(struct shash_alg *alg) { return alg->setkey != shash_no_setkey; }

static inline struct crypto_instance *shash_crypto_instance(struct shash_instance *inst) { return &inst->s.base; }
static inline struct shash_instance *shash_instance(struct crypto_instance *inst)
{
	return container_of(inst, struct shash_instance, s.base);
}
static inline struct shash_instance *shash_alg_instance(struct crypto_shash *shash)
{
	return shash_instance(crypto_tfm_alg_instance(&shash->base));
}
static inline void *shash_instance_ctx(struct shash_instance *inst)
{
	return crypto_instance_ctx(shash_crypto_instance(inst));
}
static inline struct crypto_shash *crypto_spawn_shash(struct crypto_shash_spawn *spawn)
{
	return (struct crypto_shash *)crypto_spawn_tfm2(&spawn->base);
}
static inline void crypto_drop_shash(struct crypto_shash_spawn *spawn) { crypto_drop_spawn(&spawn->base); }

// ---- ahash helpers ----

static inline struct crypto_ahash *__crypto_ahash_cast(struct crypto_tfm *tfm)
{
	return container_of(tfm, struct crypto_ahash, base);
}
static inline struct crypto_tfm *crypto_ahash_tfm(struct crypto_ahash *tfm) { return &tfm->base; }
static inline void crypto_free_ahash(struct crypto_ahash *tfm) { crypto_destroy_tfm(tfm, crypto_ahash_tfm(tfm)); }
static inline struct hash_alg_common *__crypto_hash_alg_common(struct crypto_alg *alg)
{
	return container_of(alg, struct hash_alg_common, base);
}
static inline struct hash_alg_common *crypto_hash_alg_common(struct crypto_ahash *tfm)
{
	return __crypto_hash_alg_common(crypto_ahash_tfm(tfm)->alg);
}
static inline struct ahash_alg *__crypto_ahash_alg(struct crypto_alg *alg)
{
	return container_of(__crypto_hash_alg_common(alg), struct ahash_alg, halg);
}
static inline unsigned int crypto_ahash_alignmask(struct crypto_ahash *tfm)
{
	return crypto_tfm_alg_alignmask(crypto_ahash_tfm(tfm));
}
static inline unsigned int crypto_ahash_blocksize(struct crypto_ahash *tfm)
{
	return crypto_tfm_alg_blocksize(crypto_ahash_tfm(tfm));
}
static inline unsigned int crypto_ahash_digestsize(struct crypto_ahash *tfm)
{
	return crypto_hash_alg_common(tfm)->digestsize;
}
static inline unsigned int crypto_ahash_statesize(struct crypto_ahash *tfm)
{
	return crypto_hash_alg_common(tfm)->statesize;
}
static inline unsigned int crypto_ahash_reqsize(struct crypto_ahash *tfm) { return tfm->reqsize; }
static inline u32 crypto_ahash_get_flags(struct crypto_ahash *tfm) { return crypto_tfm_get_flags(&tfm->base); }
static inline void crypto_ahash_set_flags(struct crypto_ahash *tfm, u32 flags) { crypto_tfm_set_flags(&tfm->base, flags); }
static inline void crypto_ahash_clear_flags(struct crypto_ahash *tfm, u32 flags)
{
	crypto_tfm_clear_flags(&tfm->base, flags);
}
static inline bool crypto_ahash_has_setkey(struct crypto_ahash *tfm) { return tfm->has_setkey; }
static inline void *crypto_ahash_ctx(struct crypto_ahash *tfm) { return crypto_tfm_ctx(&tfm->base); }
static inline struct crypto_ahash *crypto_ahash_reqtfm(struct ahash_request *req)
{
	return __crypto_ahash_cast(req->base.tfm);
}
static inline void *ahash_request_ctx(struct ahash_request *req) { return req->__ctx; }
static inline int crypto_ahash_init(struct ahash_request *req) { return crypto_ahash_reqtfm(req)->init(req); }
static inline int crypto_ahash_update(struct ahash_request *req) { return crypto_ahash_reqtfm(req)->update(req); }
static inline int crypto_ahash_export(struct ahash_request *req, void *out)
{
	return crypto_ahash_reqtfm(req)->export_state(req, out);
}
static inline int crypto_ahash_import(struct ahash_request *req, const void *in)
{
	return crypto_ahash_reqtfm(req)->import_state(req, in);
}
static inline void ahash_request_set_tfm(struct ahash_request *req, struct crypto_ahash *tfm)
{
	req->base.tfm = crypto_ahash_tfm(tfm);
}
static inline void ahash_request_set_callback(struct ahash_request *req, u32 flags, crypto_completion_t complete_fn,
                                              void *data)
{
	req->base.callback = complete_fn;
	req->base.data = data;
	req->base.flags = flags;
}
static inline void ahash_request_set_crypt(struct ahash_request *req, struct scatterlist *src, u8 *result,
                                           unsigned int nbytes)
{
	req->src = src;
	req->nbytes = nbytes;
	req->result = result;
}
static inline u32 ahash_request_flags(struct ahash_request *req) { return req->base.flags; }
static inline struct ahash_request *ahash_request_cast(struct crypto_async_request *req)
{
	return container_of(req, struct ahash_request, base);
}

static inline struct crypto_instance *ahash_crypto_instance(struct ahash_instance *inst) { return &inst->s.base; }
static inline struct ahash_instance *ahash_instance(struct crypto_instance *inst)
{
	return container_of(inst, struct ahash_instance, s.base);
}
static inline void *ahash_instance_ctx(struct ahash_instance *inst)
{
	return crypto_instance_ctx(ahash_crypto_instance(inst));
}
static inline struct crypto_ahash *crypto_spawn_ahash(struct crypto_ahash_spawn *spawn)
{
	return (struct crypto_ahash *)crypto_spawn_tfm2(&spawn->base);
}
static inline void crypto_drop_ahash(struct crypto_ahash_spawn *spawn) { crypto_drop_spawn(&spawn->base); }
static inline void crypto_set_ahash_spawn(struct crypto_ahash_spawn *spawn, struct crypto_instance *inst)
{
	spawn->base.inst = inst;
	spawn->base.frontend = &crypto_ahash_type;
}

static inline struct ahash_request *ahash_request_alloc(struct crypto_ahash *tfm, gfp_t gfp)
{
	struct ahash_request *req = (struct ahash_request *)kmalloc(sizeof(*req) + crypto_ahash_reqsize(tfm), gfp);
	if (likely(req))
		ahash_request_set_tfm(req, tfm);
	return req;
}

// The request context may hold intermediate state: cleared before freeing.
static inline void ahash_request_free(struct ahash_request *req) { kzfree(req); }
