// The crypto API as its users see it: the algorithm record every cipher,
// hash, AEAD, compressor, random-number generator and public-key primitive
// registers, the generic transform (one user's handle on an algorithm with
// its private context), the type and flag words of look-ups, the common head
// of asynchronous requests, and the two oldest kinds reached without a
// frontend: the single-block cipher and single-call compression. The legacy
// synchronous and asynchronous block ciphers (blkcipher, ablkcipher) keep
// their operations here too, as the skcipher frontend and cryptd wrap them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/list.h>
#include <zorva/err.h>

// Algorithm kinds: bits 0-3 of the flags, type and mask words.
#define CRYPTO_ALG_TYPE_MASK 0x0000000fU
#define CRYPTO_ALG_TYPE_CIPHER 0x00000001U
#define CRYPTO_ALG_TYPE_COMPRESS 0x00000002U
#define CRYPTO_ALG_TYPE_AEAD 0x00000003U
#define CRYPTO_ALG_TYPE_BLKCIPHER 0x00000004U
#define CRYPTO_ALG_TYPE_ABLKCIPHER 0x00000005U
#define CRYPTO_ALG_TYPE_SKCIPHER 0x00000005U
#define CRYPTO_ALG_TYPE_GIVCIPHER 0x00000006U
#define CRYPTO_ALG_TYPE_KPP 0x00000008U
#define CRYPTO_ALG_TYPE_ACOMPRESS 0x0000000aU
#define CRYPTO_ALG_TYPE_SCOMPRESS 0x0000000bU
#define CRYPTO_ALG_TYPE_RNG 0x0000000cU
#define CRYPTO_ALG_TYPE_AKCIPHER 0x0000000dU
#define CRYPTO_ALG_TYPE_SHASH 0x0000000eU
#define CRYPTO_ALG_TYPE_AHASH 0x0000000fU
// Masks of the frontends that accept several kinds.
#define CRYPTO_ALG_TYPE_HASH_MASK 0x0000000eU
#define CRYPTO_ALG_TYPE_AHASH_MASK 0x0000000eU
#define CRYPTO_ALG_TYPE_BLKCIPHER_MASK 0x0000000cU
#define CRYPTO_ALG_TYPE_ACOMPRESS_MASK 0x0000000eU

// Flag bits above the kind.
#define ALG_LARVAL 0x00000010U         // placeholder record, not a usable algorithm
#define ALG_DEAD 0x00000020U           // unregistered or superseded; never matched
#define ALG_DYING 0x00000040U          // its module is going away; never matched
#define ALG_ASYNC 0x00000080U          // operations may complete asynchronously
#define ALG_NEED_FALLBACK 0x00000100U  // needs a fallback implementation of its name
#define ALG_GENIV 0x00000200U          // block cipher that makes its own IVs
#define ALG_TESTED 0x00000400U         // passed (or needs no) self-test
#define ALG_INSTANCE 0x00000800U       // record of a template instance
#define ALG_INTERNAL 0x00002000U       // inner implementation for wrapper algorithms only

// Transform flags: requests in bits 8-19, results in bits 20-31.
#define CRYPTO_TFM_REQ_MASK 0x000fff00U
#define CRYPTO_TFM_RES_MASK 0xfff00000U
#define REQ_WEAK_KEY 0x00000100U     // refuse weak keys
#define REQ_MAY_SLEEP 0x00000200U
#define REQ_MAY_BACKLOG 0x00000400U
#define RES_WEAK_KEY 0x00100000U
#define RES_BAD_KEY_LEN 0x00200000U
#define RES_BAD_BLOCK_LEN 0x00800000U

#define CRYPTO_MAX_ALG_NAME 128
// Block, IV, digest and state sizes are bounded by an eighth of a page.
#define MAX_ALGAPI_BLOCKSIZE 8192
// The largest block and alignment a single-block cipher with an alignment
// mask may have: its misaligned blocks are bounced through the stack.
#define MAX_CIPHER_BLOCKSIZE 16
#define MAX_CIPHER_ALIGNMASK 15
// Transform contexts are aligned to the kmalloc caches' alignment.
#define CRYPTO_MINALIGN 128
#define CRYPTO_MINALIGN_ATTR __attribute__((__aligned__(CRYPTO_MINALIGN)))

struct crypto_tfm;
struct crypto_type;
struct crypto_async_request;
struct module;
struct scatterlist;
struct blkcipher_desc;
struct ablkcipher_request;
struct skcipher_givcrypt_request;
struct crypto_ablkcipher;

typedef void (*crypto_completion_t)(struct crypto_async_request *req, int err);

// The common head of every asynchronous request.
struct crypto_async_request {
	struct list_head req_link;
	crypto_completion_t callback;
	void *data;
	struct crypto_tfm *tfm;
	u32 flags;
};

// ---- Operations of the legacy kinds (the algorithm's `ops` union) ----

struct cipher_alg {
	unsigned int min_keysize;
	unsigned int max_keysize;
	int (*setkey)(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen);
	void (*encrypt)(struct crypto_tfm *tfm, u8 *dst, const u8 *src);
	void (*decrypt)(struct crypto_tfm *tfm, u8 *dst, const u8 *src);
};

struct compress_alg {
	int (*compress)(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst,
	                unsigned int *dlen);
	int (*decompress)(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst,
	                  unsigned int *dlen);
};

struct blkcipher_alg {
	int (*setkey)(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen);
	int (*encrypt)(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
	               unsigned int nbytes);
	int (*decrypt)(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
	               unsigned int nbytes);
	const char *geniv;
	unsigned int min_keysize;
	unsigned int max_keysize;
	unsigned int ivsize;
};

struct ablkcipher_alg {
	int (*setkey)(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen);
	int (*encrypt)(struct ablkcipher_request *req);
	int (*decrypt)(struct ablkcipher_request *req);
	int (*givencrypt)(struct skcipher_givcrypt_request *req);
	int (*givdecrypt)(struct skcipher_givcrypt_request *req);
	const char *geniv;
	unsigned int min_keysize;
	unsigned int max_keysize;
	unsigned int ivsize;
};

// The algorithm record. Registered records sit on one global list; a lookup
// by name, type and mask returns a counted reference to the best match.
struct crypto_alg {
	struct list_head alg_list;
	struct list_head users;  // spawns built on this algorithm
	u32 flags;
	unsigned int blocksize;
	unsigned int ctxsize;
	unsigned int alignmask;
	int priority;
	atomic_t refcnt;
	char name[CRYPTO_MAX_ALG_NAME];
	char driver_name[CRYPTO_MAX_ALG_NAME];
	const struct crypto_type *type;
	union {
		struct cipher_alg cipher;
		struct compress_alg compress;
		struct blkcipher_alg blkcipher;
		struct ablkcipher_alg ablkcipher;
	} ops;
	int (*init)(struct crypto_tfm *tfm);
	void (*exit)(struct crypto_tfm *tfm);
	void (*destroy)(struct crypto_alg *alg);
	struct module *module;
} CRYPTO_MINALIGN_ATTR;

// ---- Operations installed in a legacy transform (`kind_ops`) ----

struct cipher_tfm {
	int (*setkey)(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen);
	void (*encrypt_one)(struct crypto_tfm *tfm, u8 *dst, const u8 *src);
	void (*decrypt_one)(struct crypto_tfm *tfm, u8 *dst, const u8 *src);
};

struct compress_tfm {
	int (*compress)(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst,
	                unsigned int *dlen);
	int (*decompress)(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst,
	                  unsigned int *dlen);
};

struct blkcipher_tfm {
	void *iv;
	int (*setkey)(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen);
	int (*encrypt)(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
	               unsigned int nbytes);
	int (*decrypt)(struct blkcipher_desc *desc, struct scatterlist *dst, struct scatterlist *src,
	               unsigned int nbytes);
};

struct ablkcipher_tfm {
	int (*setkey)(struct crypto_ablkcipher *tfm, const u8 *key, unsigned int keylen);
	int (*encrypt)(struct ablkcipher_request *req);
	int (*decrypt)(struct ablkcipher_request *req);
	int (*givencrypt)(struct skcipher_givcrypt_request *req);
	int (*givdecrypt)(struct skcipher_givcrypt_request *req);
	struct crypto_ablkcipher *base;  // the transform the operations act on
	unsigned int ivsize;
	unsigned int reqsize;
};

// The generic transform: flags, the legacy operations, the kind destructor
// a frontend installed, the algorithm (one reference held) and the
// algorithm's private context.
struct crypto_tfm {
	u32 flags;
	union {
		struct cipher_tfm cipher;
		struct compress_tfm compress;
		struct blkcipher_tfm blkcipher;
		struct ablkcipher_tfm ablkcipher;
	} kind_ops;
	void (*exit)(struct crypto_tfm *tfm);
	struct crypto_alg *alg;
	void *__crt_ctx[] CRYPTO_MINALIGN_ATTR;
};

// The handles of the legacy kinds are the generic transform itself.
struct crypto_cipher {
	struct crypto_tfm base;
};
struct crypto_comp {
	struct crypto_tfm base;
};
struct crypto_blkcipher {
	struct crypto_tfm base;
};
struct crypto_ablkcipher {
	struct crypto_tfm base;
};

// The descriptor of a blkcipher call.
struct blkcipher_desc {
	struct crypto_blkcipher *tfm;
	void *info;  // the IV
	u32 flags;
};

// An ablkcipher request.
struct ablkcipher_request {
	struct crypto_async_request base;
	unsigned int nbytes;
	void *info;  // the IV
	struct scatterlist *src;
	struct scatterlist *dst;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

// A givcipher request: an ablkcipher request that also receives the IV it
// generated.
struct skcipher_givcrypt_request {
	u64 seq;
	u8 *giv;
	struct ablkcipher_request creq;
};

__BEGIN_C
extern int fips_enabled;

int crypto_register_alg(struct crypto_alg *alg);
int crypto_unregister_alg(struct crypto_alg *alg);
int crypto_register_algs(struct crypto_alg *algs, int count);
int crypto_unregister_algs(struct crypto_alg *algs, int count);

// 1 when a tested algorithm of that name, type and mask can be had, else 0.
int crypto_has_alg(const char *name, u32 type, u32 mask);

// A legacy transform (single-block cipher, compression, or a block cipher
// set up through its legacy frontend) of the named algorithm.
struct crypto_tfm *crypto_alloc_base(const char *alg_name, u32 type, u32 mask);
// Frees a transform: `mem` is the start of the allocation (a frontend's
// header, or the generic transform), `tfm` the generic part; null is ignored.
void crypto_destroy_tfm(void *mem, struct crypto_tfm *tfm);

// 0 when the two areas are equal; the time taken depends only on `size`.
unsigned long __crypto_memneq(const void *a, const void *b, size_t size);
// dst = src1 XOR src2.
void __crypto_xor(u8 *dst, const u8 *src1, const u8 *src2, unsigned int len);
// Adds one to a big-endian number of `size` bytes.
void crypto_inc(u8 *a, unsigned int size);

__END_C

// ---- Generic transform helpers ----

static inline void crypto_free_tfm(struct crypto_tfm *tfm) { crypto_destroy_tfm(tfm, tfm); }
static inline struct crypto_alg *crypto_tfm_alg(struct crypto_tfm *tfm) { return tfm->alg; }
static inline const char *crypto_tfm_alg_name(struct crypto_tfm *tfm) { return tfm->alg->name; }
static inline const char *crypto_tfm_alg_driver_name(struct crypto_tfm *tfm) { return tfm->alg->driver_name; }
static inline u32 crypto_tfm_alg_type(struct crypto_tfm *tfm) { return tfm->alg->flags & CRYPTO_ALG_TYPE_MASK; }
static inline unsigned int crypto_tfm_alg_blocksize(struct crypto_tfm *tfm) { return tfm->alg->blocksize; }
static inline unsigned int crypto_tfm_alg_alignmask(struct crypto_tfm *tfm) { return tfm->alg->alignmask; }
static inline u32 crypto_tfm_get_flags(struct crypto_tfm *tfm) { return tfm->flags; }
static inline void crypto_tfm_set_flags(struct crypto_tfm *tfm, u32 flags) { tfm->flags |= flags; }
static inline void crypto_tfm_clear_flags(struct crypto_tfm *tfm, u32 flags) { tfm->flags &= ~flags; }
static inline void *crypto_tfm_ctx(struct crypto_tfm *tfm) { return tfm->__crt_ctx; }

static inline unsigned long crypto_memneq(const void *a, const void *b, size_t size)
{
	return __crypto_memneq(a, b, size);
}

// dst ^= src.
static inline void crypto_xor(u8 *dst, const u8 *src, unsigned int len) { __crypto_xor(dst, dst, src, len); }
static inline void crypto_xor_cpy(u8 *dst, const u8 *src1, const u8 *src2, unsigned int len)
{
	__crypto_xor(dst, src1, src2, len);
}

// ---- The single-block cipher ----

static inline struct crypto_cipher *__crypto_cipher_cast(struct crypto_tfm *tfm)
{
	return (struct crypto_cipher *)tfm;
}
static inline struct crypto_tfm *crypto_cipher_tfm(struct crypto_cipher *tfm) { return &tfm->base; }

static inline struct crypto_cipher *crypto_alloc_cipher(const char *alg_name, u32 type, u32 mask)
{
	type &= ~CRYPTO_ALG_TYPE_MASK;
	type |= CRYPTO_ALG_TYPE_CIPHER;
	mask |= CRYPTO_ALG_TYPE_MASK;
	return __crypto_cipher_cast(crypto_alloc_base(alg_name, type, mask));
}
static inline void crypto_free_cipher(struct crypto_cipher *tfm) { crypto_free_tfm(crypto_cipher_tfm(tfm)); }
static inline unsigned int crypto_cipher_blocksize(struct crypto_cipher *tfm)
{
	return crypto_tfm_alg_blocksize(crypto_cipher_tfm(tfm));
}
static inline unsigned int crypto_cipher_alignmask(struct crypto_cipher *tfm)
{
	return crypto_tfm_alg_alignmask(crypto_cipher_tfm(tfm));
}
static inline u32 crypto_cipher_get_flags(struct crypto_cipher *tfm) { return crypto_tfm_get_flags(&tfm->base); }
static inline void crypto_cipher_set_flags(struct crypto_cipher *tfm, u32 flags) { crypto_tfm_set_flags(&tfm->base, flags); }
static inline void crypto_cipher_clear_flags(struct crypto_cipher *tfm, u32 flags)
{
	crypto_tfm_clear_flags(&tfm->base, flags);
}
static inline int crypto_cipher_setkey(struct crypto_cipher *tfm, const u8 *key, unsigned int keylen)
{
	return tfm->base.kind_ops.cipher.setkey(&tfm->base, key, keylen);
}
static inline void crypto_cipher_encrypt_one(struct crypto_cipher *tfm, u8 *dst, const u8 *src)
{
	tfm->base.kind_ops.cipher.encrypt_one(&tfm->base, dst, src);
}
static inline void crypto_cipher_decrypt_one(struct crypto_cipher *tfm, u8 *dst, const u8 *src)
{
	tfm->base.kind_ops.cipher.decrypt_one(&tfm->base, dst, src);
}

// ---- Single-call compression ----

static inline struct crypto_comp *crypto_alloc_comp(const char *alg_name, u32 type, u32 mask)
{
	type &= ~CRYPTO_ALG_TYPE_MASK;
	type |= CRYPTO_ALG_TYPE_COMPRESS;
	mask |= CRYPTO_ALG_TYPE_MASK;
	return (struct crypto_comp *)crypto_alloc_base(alg_name, type, mask);
}
static inline void crypto_free_comp(struct crypto_comp *tfm) { crypto_free_tfm(&tfm->base); }
static inline int crypto_comp_compress(struct crypto_comp *tfm, const u8 *src, unsigned int slen, u8 *dst,
                                       unsigned int *dlen)
{
	return tfm->base.kind_ops.compress.compress(&tfm->base, src, slen, dst, dlen);
}
static inline int crypto_comp_decompress(struct crypto_comp *tfm, const u8 *src, unsigned int slen, u8 *dst,
                                         unsigned int *dlen)
{
	return tfm->base.kind_ops.compress.decompress(&tfm->base, src, slen, dst, dlen);
}

// ---- The legacy synchronous block cipher ----

static inline struct crypto_tfm *crypto_blkcipher_tfm(struct crypto_blkcipher *tfm) { return &tfm->base; }
static inline struct crypto_blkcipher *crypto_alloc_blkcipher(const char *alg_name, u32 type, u32 mask)
{
	type &= ~CRYPTO_ALG_TYPE_MASK;
	type |= CRYPTO_ALG_TYPE_BLKCIPHER;
	mask |= CRYPTO_ALG_TYPE_MASK;
	return (struct crypto_blkcipher *)crypto_alloc_base(alg_name, type, mask);
}
static inline void crypto_free_blkcipher(struct crypto_blkcipher *tfm) { crypto_free_tfm(&tfm->base); }
static inline unsigned int crypto_blkcipher_ivsize(struct crypto_blkcipher *tfm)
{
	return tfm->base.alg->ops.blkcipher.ivsize;
}
static inline unsigned int crypto_blkcipher_blocksize(struct crypto_blkcipher *tfm)
{
	return tfm->base.alg->blocksize;
}
static inline unsigned int crypto_blkcipher_alignmask(struct crypto_blkcipher *tfm)
{
	return tfm->base.alg->alignmask;
}
static inline u32 crypto_blkcipher_get_flags(struct crypto_blkcipher *tfm) { return tfm->base.flags; }
static inline void crypto_blkcipher_set_flags(struct crypto_blkcipher *tfm, u32 flags) { tfm->base.flags |= flags; }
static inline void crypto_blkcipher_clear_flags(struct crypto_blkcipher *tfm, u32 flags) { tfm->base.flags &= ~flags; }
static inline int crypto_blkcipher_setkey(struct crypto_blkcipher *tfm, const u8 *key, unsigned int keylen)
{
	return tfm->base.kind_ops.blkcipher.setkey(&tfm->base, key, keylen);
}
// Encrypts with the IV kept in the transform (ECB-like callers) or in
// desc->info (the _iv forms).
static inline int crypto_blkcipher_encrypt_iv(struct blkcipher_desc *desc, struct scatterlist *dst,
                                              struct scatterlist *src, unsigned int nbytes)
{
	return desc->tfm->base.kind_ops.blkcipher.encrypt(desc, dst, src, nbytes);
}
static inline int crypto_blkcipher_decrypt_iv(struct blkcipher_desc *desc, struct scatterlist *dst,
                                              struct scatterlist *src, unsigned int nbytes)
{
	return desc->tfm->base.kind_ops.blkcipher.decrypt(desc, dst, src, nbytes);
}

// ---- The legacy asynchronous block cipher ----

static inline struct crypto_tfm *crypto_ablkcipher_tfm(struct crypto_ablkcipher *tfm) { return &tfm->base; }
static inline void crypto_free_ablkcipher(struct crypto_ablkcipher *tfm) { crypto_free_tfm(&tfm->base); }
static inline struct ablkcipher_tfm *crypto_ablkcipher_crt(struct crypto_ablkcipher *tfm)
{
	return &tfm->base.kind_ops.ablkcipher;
}
static inline unsigned int crypto_ablkcipher_ivsize(struct crypto_ablkcipher *tfm)
{
	return crypto_ablkcipher_crt(tfm)->ivsize;
}
static inline unsigned int crypto_ablkcipher_reqsize(struct crypto_ablkcipher *tfm)
{
	return crypto_ablkcipher_crt(tfm)->reqsize;
}
static inline unsigned int crypto_ablkcipher_blocksize(struct crypto_ablkcipher *tfm)
{
	return tfm->base.alg->blocksize;
}
static inline unsigned int crypto_ablkcipher_alignmask(struct crypto_ablkcipher *tfm)
{
	return tfm->base.alg->alignmask;
}
static inline u32 crypto_ablkcipher_get_flags(struct crypto_ablkcipher *tfm) { return tfm->base.flags; }
static inline void crypto_ablkcipher_set_flags(struct crypto_ablkcipher *tfm, u32 flags) { tfm->base.flags |= flags; }
static inline void crypto_ablkcipher_clear_flags(struct crypto_ablkcipher *tfm, u32 flags) { tfm->base.flags &= ~flags; }
static inline int crypto_ablkcipher_setkey(struct crypto_ablkcipher *tfm, const u8 *key, unsigned int keylen)
{
	struct ablkcipher_tfm *crt = crypto_ablkcipher_crt(tfm);
	return crt->setkey(crt->base, key, keylen);
}
static inline struct crypto_ablkcipher *crypto_ablkcipher_reqtfm(struct ablkcipher_request *req)
{
	return (struct crypto_ablkcipher *)req->base.tfm;
}
static inline int crypto_ablkcipher_encrypt(struct ablkcipher_request *req)
{
	return crypto_ablkcipher_crt(crypto_ablkcipher_reqtfm(req))->encrypt(req);
}
static inline int crypto_ablkcipher_decrypt(struct ablkcipher_request *req)
{
	return crypto_ablkcipher_crt(crypto_ablkcipher_reqtfm(req))->decrypt(req);
}
static inline void *ablkcipher_request_ctx(struct ablkcipher_request *req) { return req->__ctx; }
static inline void ablkcipher_request_set_tfm(struct ablkcipher_request *req, struct crypto_ablkcipher *tfm)
{
	req->base.tfm = crypto_ablkcipher_tfm(crypto_ablkcipher_crt(tfm)->base);
}
static inline void ablkcipher_request_set_callback(struct ablkcipher_request *req, u32 flags,
                                                   crypto_completion_t complete_fn, void *data)
{
	req->base.callback = complete_fn;
	req->base.data = data;
	req->base.flags = flags;
}
static inline void ablkcipher_request_set_crypt(struct ablkcipher_request *req, struct scatterlist *src,
                                                struct scatterlist *dst, unsigned int nbytes, void *iv)
{
	req->src = src;
	req->dst = dst;
	req->nbytes = nbytes;
	req->info = iv;
}
