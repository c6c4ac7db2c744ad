// The crypto API as algorithm implementers see it: frontend records (one per
// algorithm kind), templates with their instances and spawns, the template
// parameter records, the generic request queue, the frontend transform
// allocator, and the scatter walks that move bytes between flat buffers and
// scatter-gather lists, with the walks of the legacy block ciphers.
#pragma once

#include <zorva/crypto.h>
#include <zorva/list.h>
#include <zorva/kernel.h>
#include <zorva/rtattr.h>
#include <zorva/scatterlist.h>
#include <zorva/sched.h>
#include <zorva/mm_types.h>
#include <zorva/memory_model.h>

struct seq_file;
struct sk_buff;
struct crypto_instance;
struct crypto_template;

// The frontend record of an algorithm kind.
struct crypto_type {
	// Context size of the legacy kinds set up through init_ops.
	unsigned int (*ctx_size)(struct crypto_alg *alg, u32 type, u32 mask);
	// Context size of frontend kinds.
	unsigned int (*ext_size)(struct crypto_alg *alg);
	int (*init_ops)(struct crypto_tfm *tfm, u32 type, u32 mask);
	int (*init_tfm)(struct crypto_tfm *tfm);
	void (*show)(struct seq_file *m, struct crypto_alg *alg);
	int (*report)(struct sk_buff *skb, struct crypto_alg *alg);
	struct crypto_alg *(*lookup)(const char *name, u32 type, u32 mask);
	void (*free_instance)(struct crypto_instance *inst);
	u32 type_bits;
	u32 mask_clear;
	u32 mask_set;
	unsigned int head_size;
};

// A template: the named constructor of wrapper algorithms ("cbc", "hmac").
struct crypto_template {
	struct list_head tmpl_list;
	struct hash_chain_head instances;
	struct module *module;
	struct crypto_instance *(*alloc)(struct rtattr_header **tb);
	void (*free)(struct crypto_instance *inst);
	int (*create)(struct crypto_template *tmpl, struct rtattr_header **tb);
	char name[CRYPTO_MAX_ALG_NAME];
};

// An instance: the algorithm record a template built, its template, and a
// context holding its spawns and private data.
struct crypto_instance {
	struct crypto_alg alg;
	struct crypto_template *tmpl;
	struct hash_chain_node inst_list;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};

// The counted link from an instance to an algorithm it is built on.
struct crypto_spawn {
	struct list_head spawn_list;
	struct crypto_alg *alg;
	struct crypto_instance *inst;
	const struct crypto_type *frontend;
	u32 mask;
};

// The generic request queue of asynchronous drivers.
struct crypto_queue {
	struct list_head req_list;
	struct list_head *backlog;
	unsigned int qlen;
	unsigned int max_qlen;
};

// Template parameter kinds.
enum {
	ATTR_UNSPEC,
	ATTR_ALG,
	ATTR_TYPE,
	ATTR_U32,
};

struct crypto_attr_alg {
	char name[CRYPTO_MAX_ALG_NAME];
};

struct crypto_attr_type {
	u32 type;
	u32 mask;
};

struct crypto_attr_u32 {
	u32 num;
};

// A position in a scatter-gather list: an entry and an offset in its data.
struct scatter_walk {
	struct scatterlist *sg;
	unsigned int offset;
};

// A walk over a request's source and destination lists that hands the
// implementation contiguous, aligned runs of whole blocks: each step is a
// mapped run of both lists (virtual walks) or a page and offset of each
// (physical walks), bounced through a copy page or a block-sized buffer when
// it is misaligned or shorter than a block. The skcipher, AEAD and the two
// legacy block-cipher walks all use it.
#define WALK_PHYS 0x1
#define WALK_SLOW 0x2
#define WALK_COPY 0x4
#define WALK_DIFF 0x8
#define WALK_SLEEP 0x10
// Legacy walks allocate without sleeping whatever the request allows.
#define WALK_ATOMIC_ALLOC 0x20

struct skcipher_walk {
	struct {
		struct {
			struct page *page;
			unsigned long offset;
		} phys;
		struct {
			void *addr;
		} virt;
	} src, dst;
	struct scatter_walk in;
	unsigned int nbytes;
	struct scatter_walk out;
	unsigned int total;
	struct list_head buffers;  // queued write-back records (physical walks)
	u8 *page;                  // the copy page
	u8 *buffer;                // the block bounce buffer
	u8 *oiv;                   // the caller's IV
	u8 *iv;                    // the IV the implementation uses
	unsigned int ivsize;
	int flags;
	unsigned int blocksize;
	unsigned int stride;
	unsigned int alignmask;
	// Legacy walks report a length that is not a whole number of blocks
	// in these result flags.
	u32 *result_flags;
};

// The legacy walks are the same walk under their own names: their step
// block is `stride`, their cipher block `blocksize`.
struct blkcipher_walk : skcipher_walk {};
struct ablkcipher_walk : skcipher_walk {};

__BEGIN_C
extern const struct crypto_type crypto_blkcipher_type;
extern const struct crypto_type crypto_ablkcipher_type;
extern const struct crypto_type crypto_givcipher_type;

// ---- Templates, instances and spawns ----
int crypto_register_template(struct crypto_template *tmpl);
void crypto_unregister_template(struct crypto_template *tmpl);
struct crypto_template *crypto_lookup_template(const char *name);
int crypto_register_instance(struct crypto_template *tmpl, struct crypto_instance *inst);
int crypto_unregister_instance(struct crypto_instance *inst);
int crypto_inst_setname(struct crypto_instance *inst, const char *name, struct crypto_alg *alg);
void *crypto_alloc_instance2(const char *name, struct crypto_alg *alg, unsigned int head);
struct crypto_instance *crypto_alloc_instance(const char *name, struct crypto_alg *alg);

int crypto_init_spawn(struct crypto_spawn *spawn, struct crypto_alg *alg, struct crypto_instance *inst, u32 mask);
int crypto_init_spawn2(struct crypto_spawn *spawn, struct crypto_alg *alg, struct crypto_instance *inst,
                       const struct crypto_type *frontend);
int crypto_grab_spawn(struct crypto_spawn *spawn, const char *name, u32 type, u32 mask);
void crypto_drop_spawn(struct crypto_spawn *spawn);
struct crypto_tfm *crypto_spawn_tfm(struct crypto_spawn *spawn, u32 type, u32 mask);
void *crypto_spawn_tfm2(struct crypto_spawn *spawn);

// ---- Template parameters ----
struct crypto_attr_type *crypto_get_attr_type(struct rtattr_header **tb);
int crypto_check_attr_type(struct rtattr_header **tb, u32 type);
const char *crypto_attr_alg_name(struct rtattr_header *rta);
struct crypto_alg *crypto_attr_alg2(struct rtattr_header *rta, const struct crypto_type *frontend, u32 type,
                                    u32 mask);
int crypto_attr_u32(struct rtattr_header *rta, u32 *num);

// ---- Look-up through a frontend, and frontend transforms ----
struct crypto_alg *crypto_find_alg(const char *alg_name, const struct crypto_type *frontend, u32 type, u32 mask);
int crypto_type_has_alg(const char *name, const struct crypto_type *frontend, u32 type, u32 mask);
void *crypto_alloc_tfm(const char *alg_name, const struct crypto_type *frontend, u32 type, u32 mask);
void *crypto_create_tfm(struct crypto_alg *alg, const struct crypto_type *frontend);
struct crypto_tfm *__crypto_alloc_tfm(struct crypto_alg *alg, u32 type, u32 mask);
unsigned int crypto_alg_extsize(struct crypto_alg *alg);
struct crypto_alg *crypto_alg_mod_lookup(const char *name, u32 type, u32 mask);
struct crypto_alg *crypto_mod_get(struct crypto_alg *alg);
void crypto_mod_put(struct crypto_alg *alg);

// ---- The request queue ----
void crypto_init_queue(struct crypto_queue *queue, unsigned int max_qlen);
int crypto_enqueue_request(struct crypto_queue *queue, struct crypto_async_request *request);
struct crypto_async_request *crypto_dequeue_request(struct crypto_queue *queue);
int crypto_tfm_in_queue(struct crypto_queue *queue, struct crypto_tfm *tfm);

// ---- Scatter walks ----
void scatterwalk_copychunks(void *buf, struct scatter_walk *walk, size_t nbytes, int out);
void scatterwalk_map_and_copy(void *buf, struct scatterlist *sg, unsigned int start, unsigned int nbytes,
                              int out);
struct scatterlist *scatterwalk_ffwd(struct scatterlist dst[2], struct scatterlist *src, unsigned int len);
void memcpy_sglist(struct scatterlist *dst, struct scatterlist *src, unsigned int nbytes);

// ---- The legacy block-cipher walks ----
int blkcipher_walk_done(struct blkcipher_desc *desc, struct blkcipher_walk *walk, int err);
int blkcipher_walk_virt(struct blkcipher_desc *desc, struct blkcipher_walk *walk);
int blkcipher_walk_phys(struct blkcipher_desc *desc, struct blkcipher_walk *walk);
int blkcipher_walk_virt_block(struct blkcipher_desc *desc, struct blkcipher_walk *walk, unsigned int blocksize);
int ablkcipher_walk_done(struct ablkcipher_request *req, struct ablkcipher_walk *walk, int err);
int ablkcipher_walk_phys(struct ablkcipher_request *req, struct ablkcipher_walk *walk);
void __ablkcipher_walk_complete(struct ablkcipher_walk *walk);
__END_C

// ---- Inline helpers ----

static inline void *crypto_tfm_ctx_aligned(struct crypto_tfm *tfm)
{
	return (void *)ALIGN((unsigned long)crypto_tfm_ctx(tfm), (unsigned long)crypto_tfm_alg_alignmask(tfm) + 1);
}

static inline void *crypto_instance_ctx(struct crypto_instance *inst) { return inst->__ctx; }
static inline struct crypto_instance *crypto_tfm_alg_instance(struct crypto_tfm *tfm)
{
	return container_of(tfm->alg, struct crypto_instance, alg);
}

static inline void *crypto_queue_ctx(struct crypto_queue *queue) { return queue; }
static inline struct crypto_async_request *crypto_get_backlog(struct crypto_queue *queue)
{
	return queue->backlog == &queue->req_list ? nullptr
	                                           : container_of(queue->backlog, struct crypto_async_request, req_link);
}

// Long operations of requests that may sleep yield the processor between
// steps.
static inline void crypto_yield(u32 flags)
{
	if (flags & REQ_MAY_SLEEP)
		cond_resched();
}

// The kind's operations reach the request's completion through this.
static inline void crypto_request_complete(struct crypto_async_request *req, int err) { req->callback(req, err); }

static inline int crypto_requires_sync(u32 type, u32 mask)
{
	return (type ^ ALG_ASYNC) & mask & ALG_ASYNC;
}
// The fallback-needing implementations are excluded when the request asks
// for an implementation without a fallback.
static inline u32 crypto_requires_off(u32 type, u32 mask, u32 off)
{
	return (type ^ off) & mask & off;
}

static inline struct crypto_alg *crypto_attr_alg(struct rtattr_header *rta, u32 type, u32 mask)
{
	return crypto_attr_alg2(rta, nullptr, type, mask);
}

static inline void blkcipher_walk_init(struct blkcipher_walk *walk, struct scatterlist *dst,
                                       struct scatterlist *src, unsigned int nbytes)
{
	walk->in.sg = src;
	walk->out.sg = dst;
	walk->total = nbytes;
	INIT_LIST_HEAD(&walk->buffers);
}

static inline void ablkcipher_walk_init(struct ablkcipher_walk *walk, struct scatterlist *dst,
                                        struct scatterlist *src, unsigned int nbytes)
{
	walk->in.sg = src;
	walk->out.sg = dst;
	walk->total = nbytes;
	INIT_LIST_HEAD(&walk->buffers);
}

// After the hardware is done: the queued bounces are written back and the
// IV is copied back to the request.
static inline void ablkcipher_walk_complete(struct ablkcipher_walk *walk) { __ablkcipher_walk_complete(walk); }

static inline void *crypto_blkcipher_ctx(struct crypto_blkcipher *tfm) { return crypto_tfm_ctx(&tfm->base); }
static inline void *crypto_blkcipher_ctx_aligned(struct crypto_blkcipher *tfm)
{
	return crypto_tfm_ctx_aligned(&tfm->base);
}
static inline struct crypto_cipher *crypto_spawn_cipher(struct crypto_spawn *spawn)
{
	u32 type = CRYPTO_ALG_TYPE_CIPHER;
	u32 mask = CRYPTO_ALG_TYPE_MASK;
	return __crypto_cipher_cast(crypto_spawn_tfm(spawn, type, mask));
}
static inline struct crypto_ablkcipher *__crypto_ablkcipher_cast(struct crypto_tfm *tfm)
{
	return (struct crypto_ablkcipher *)tfm;
}
static inline void *crypto_ablkcipher_ctx(struct crypto_ablkcipher *tfm) { return crypto_tfm_ctx(&tfm->base); }

// The linear-map address of an entry's data.
static inline void *scatterwalk_sg_virt(struct scatterlist *sg)
{
	return (u8 *)page_address(sg_page(sg)) + sg->offset;
}

// ---- Byte order of memory, at any alignment ----

static inline u32 crypto_load_be32(const void *p)
{
	u32 v;
	__builtin_memcpy(&v, p, 4);
	return __builtin_bswap32(v);
}
static inline void crypto_store_be32(void *p, u32 v)
{
	v = __builtin_bswap32(v);
	__builtin_memcpy(p, &v, 4);
}
static inline u32 crypto_load_le32(const void *p)
{
	u32 v;
	__builtin_memcpy(&v, p, 4);
	return v;
}
static inline void crypto_store_le32(void *p, u32 v) { __builtin_memcpy(p, &v, 4); }
static inline u64 crypto_load_be64(const void *p)
{
	u64 v;
	__builtin_memcpy(&v, p, 8);
	return __builtin_bswap64(v);
}
static inline void crypto_store_be64(void *p, u64 v)
{
	v = __builtin_bswap64(v);
	__builtin_memcpy(p, &v, 8);
}
static inline u64 crypto_load_le64(const void *p)
{
	u64 v;
	__builtin_memcpy(&v, p, 8);
	return v;
}
static inline void crypto_store_le64(void *p, u64 v) { __builtin_memcpy(p, &v, 8); }
static inline u16 crypto_load_be16(const void *p)
{
	u16 v;
	__builtin_memcpy(&v, p, 2);
	return __builtin_bswap16(v);
}
static inline void crypto_store_be16(void *p, u16 v)
{
	v = __builtin_bswap16(v);
	__builtin_memcpy(p, &v, 2);
}
static inline u32 crypto_rol32(u32 x, unsigned int n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }
static inline u32 crypto_ror32(u32 x, unsigned int n) { return (x >> (n & 31)) | (x << ((32 - n) & 31)); }
static inline u64 crypto_rol64(u64 x, unsigned int n) { return (x << (n & 63)) | (x >> ((64 - n) & 63)); }
