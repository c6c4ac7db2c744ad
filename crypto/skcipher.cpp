// The symmetric-key cipher frontend (skcipher) and the walk every block
// cipher implementation uses. The walk hands out steps that are as long as
// the scatter entries, pages and alignment allow; only misaligned runs (via a
// copy page) and runs shorter than a block (via a bounce buffer) are copied.
// Virtual walks map their steps; physical walks hand out pages and offsets
// and queue the write-back of bounced steps until the hardware is done. The
// legacy blkcipher and ablkcipher walks run the same steps (blkcipher.cpp,
// ablkcipher.cpp). The frontend serves native algorithms and wraps the two
// legacy kinds.
#include "internal.h"
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/aead.h>
#include <zorva/crypto/scatterwalk.h>
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/mm.h>

namespace {

// A queued write-back of a physical walk: where the bytes go, how many, and
// the data (a copy page run, or the bounce area behind the record).
struct skcipher_walk_buffer {
	struct list_head entry;
	struct scatter_walk dst;
	unsigned int len;
	u8 *data;
	bool owns_page;  // the copy page was handed over to this record
	u8 buffer[] __aligned(16);
};

gfp_t walk_gfp(struct skcipher_walk *walk)
{
	return (walk->flags & WALK_SLEEP) && !(walk->flags & WALK_ATOMIC_ALLOC) ? GFP_KERNEL : GFP_ATOMIC;
}

inline unsigned long page_offset_of(const void *p) { return (unsigned long)p & (PAGE_SIZE - 1); }

// Where a run of len bytes starting at `start` lies without crossing a
// page: at start, or at the start of the page it would end in.
u8 *walk_get_spot(u8 *start, unsigned int len)
{
	unsigned long end_page = ((unsigned long)start + len - 1) & ~(PAGE_SIZE - 1);
	unsigned long start_page = (unsigned long)start & ~(PAGE_SIZE - 1);
	return (u8 *)(end_page > start_page ? end_page : (unsigned long)start);
}

void walk_queue_write(struct skcipher_walk *walk, struct skcipher_walk_buffer *p)
{
	p->dst = walk->out;
	list_add_tail(&p->entry, &walk->buffers);
}

// A run shorter than a block: copy bsize bytes of source into a bounce
// area that is aligned and within one page.
int walk_next_slow(struct skcipher_walk *walk, unsigned int bsize)
{
	bool phys = walk->flags & WALK_PHYS;
	unsigned int alignmask = walk->alignmask;
	u8 *buffer;

	if (!phys) {
		if (!walk->buffer)
			walk->buffer = walk->page;
		buffer = walk->buffer;
		if (buffer)
			goto ok;
	}

	{
		// Room for bsize bytes at the alignment, moved up to a page
		// start when they would cross one.
		unsigned int n = bsize + alignmask + bsize - 1;
		if (phys) {
			struct skcipher_walk_buffer *p =
				(struct skcipher_walk_buffer *)kzalloc(sizeof(*p) + n, walk_gfp(walk));
			if (!p)
				return skcipher_walk_done(walk, -ENOMEM);
			p->len = bsize;
			walk_queue_write(walk, p);
			buffer = p->buffer;
			p->data = walk_get_spot((u8 *)ALIGN((unsigned long)buffer, alignmask + 1), bsize);
		} else {
			walk->buffer = (u8 *)kzalloc(n, walk_gfp(walk));
			if (!walk->buffer)
				return skcipher_walk_done(walk, -ENOMEM);
			buffer = walk->buffer;
		}
	}

ok:
	walk->dst.virt.addr = walk_get_spot((u8 *)ALIGN((unsigned long)buffer, alignmask + 1), bsize);
	walk->src.virt.addr = walk->dst.virt.addr;

	scatterwalk_copychunks(walk->src.virt.addr, &walk->in, bsize, 0);

	walk->nbytes = bsize;
	walk->flags |= WALK_SLOW;
	return 0;
}

// A misaligned run: copy it into the copy page.
int walk_next_copy(struct skcipher_walk *walk)
{
	u8 *tmp = walk->page;

	memcpy(tmp, scatterwalk_map(&walk->in), walk->nbytes);

	walk->src.virt.addr = tmp;
	walk->dst.virt.addr = tmp;

	if (!(walk->flags & WALK_PHYS))
		return 0;

	struct skcipher_walk_buffer *p = (struct skcipher_walk_buffer *)kzalloc(sizeof(*p), walk_gfp(walk));
	if (!p)
		return -ENOMEM;

	p->data = walk->page;
	p->len = walk->nbytes;
	walk_queue_write(walk, p);

	// The rest of the page serves the next copy steps while another step
	// fits; otherwise the record keeps the page.
	if (page_offset_of(walk->page) + walk->nbytes + walk->stride > PAGE_SIZE) {
		p->owns_page = true;
		walk->page = nullptr;
	} else {
		walk->page += walk->nbytes;
	}
	return 0;
}

// A run that can be used where it lies.
int walk_next_fast(struct skcipher_walk *walk)
{
	walk->src.phys.page = scatterwalk_page(&walk->in);
	walk->src.phys.offset = walk->in.offset & (PAGE_SIZE - 1);
	walk->dst.phys.page = scatterwalk_page(&walk->out);
	walk->dst.phys.offset = walk->out.offset & (PAGE_SIZE - 1);

	if (walk->flags & WALK_PHYS)
		return 0;

	walk->src.virt.addr = scatterwalk_map(&walk->in);
	walk->dst.virt.addr = scatterwalk_map(&walk->out);
	if (walk->src.virt.addr != walk->dst.virt.addr)
		walk->flags |= WALK_DIFF;
	return 0;
}

// The slow step's result goes to the destination (virtual walks) or stays
// for its write-back record (physical walks).
void walk_done_slow(struct skcipher_walk *walk, unsigned int bsize)
{
	scatterwalk_copychunks(walk->dst.virt.addr, &walk->out, bsize, (walk->flags & WALK_PHYS) ? 2 : 1);
}

int walk_copy_iv(struct skcipher_walk *walk)
{
	unsigned int alignmask = walk->alignmask;
	unsigned int ivsize = walk->ivsize;
	unsigned int bs = walk->stride;
	unsigned int aligned_bs = ALIGN(bs, alignmask + 1);
	unsigned int size = alignmask + ivsize;

	// Virtual walks keep a bounce block in front of the IV, for the slow
	// steps.
	if (!(walk->flags & WALK_PHYS))
		size += aligned_bs + bs - 1;

	walk->buffer = (u8 *)kzalloc(size, walk_gfp(walk));
	if (!walk->buffer)
		return -ENOMEM;

	u8 *iv = (u8 *)ALIGN((unsigned long)walk->buffer, alignmask + 1);
	if (!(walk->flags & WALK_PHYS))
		iv = walk_get_spot(iv, bs) + aligned_bs;

	memcpy(iv, walk->iv, walk->ivsize);
	walk->iv = iv;
	return 0;
}

// Hands the physical-walk form of a bounced step (page and offset).
void walk_set_phys(struct skcipher_walk *walk)
{
	walk->src.phys.page = virt_to_page(walk->src.virt.addr);
	walk->dst.phys.page = virt_to_page(walk->dst.virt.addr);
	walk->src.phys.offset = page_offset_of(walk->src.virt.addr);
	walk->dst.phys.offset = page_offset_of(walk->dst.virt.addr);
}

void walk_free_buffers(struct skcipher_walk *walk)
{
	if (walk->buffer != walk->page)
		kzfree(walk->buffer);
	if (walk->page)
		free_page((unsigned long)walk->page);
	walk->buffer = nullptr;
	walk->page = nullptr;
}

} // namespace

extern "C" int skcipher_walk_next(struct skcipher_walk *walk)
{
	unsigned int bsize, n;
	int err = 0;

	walk->flags &= ~(WALK_SLOW | WALK_COPY | WALK_DIFF);

	n = walk->total;
	bsize = min(walk->stride, max(n, walk->blocksize));
	n = scatterwalk_clamp(&walk->in, n);
	n = scatterwalk_clamp(&walk->out, n);

	if (unlikely(n < bsize)) {
		if (unlikely(walk->total < walk->blocksize)) {
			// Not a whole number of blocks.
			if (walk->result_flags)
				*walk->result_flags |= RES_BAD_BLOCK_LEN;
			return skcipher_walk_done(walk, -EINVAL);
		}
slow_path:
		err = walk_next_slow(walk, bsize);
		if (err || !(walk->flags & WALK_SLOW))
			return err;
		goto set_phys;
	}

	if (unlikely((walk->in.offset | walk->out.offset) & walk->alignmask)) {
		if (!walk->page) {
			walk->page = (u8 *)__get_free_page(walk_gfp(walk));
			if (!walk->page)
				goto slow_path;
		}
		walk->nbytes = min(n, (unsigned int)(PAGE_SIZE - page_offset_of(walk->page)));
		walk->flags |= WALK_COPY;
		err = walk_next_copy(walk);
		goto set_phys;
	}

	walk->nbytes = n;
	return walk_next_fast(walk);

set_phys:
	if (!err && (walk->flags & WALK_PHYS))
		walk_set_phys(walk);
	return err;
}

extern "C" int skcipher_walk_done(struct skcipher_walk *walk, int err)
{
	unsigned int n = walk->nbytes - err;  // bytes done
	unsigned int nbytes = walk->total - n;

	if (unlikely(err < 0)) {
		// The walk ends where it is: nothing written back or flushed.
		walk->total = 0;
		walk->nbytes = 0;
		goto finish;
	}

	if (unlikely(walk->flags & WALK_SLOW)) {
		// A bounced block is done whole or not at all.
		if (WARN_ON(err)) {
			err = -EINVAL;
			walk->total = 0;
			walk->nbytes = 0;
			goto finish;
		}
		// The copies in and out moved both positions.
		walk_done_slow(walk, n);
	} else {
		// A physical walk's copy step is written back by its record.
		if ((walk->flags & (WALK_COPY | WALK_PHYS)) == WALK_COPY)
			memcpy(scatterwalk_map(&walk->out), walk->page, n);
		scatterwalk_advance(&walk->in, n);
		scatterwalk_advance(&walk->out, n);
	}
	scatterwalk_done(&walk->in, 0, nbytes);
	scatterwalk_done(&walk->out, 1, nbytes);

	err = 0;
	walk->total = nbytes;
	walk->nbytes = nbytes;

	if (nbytes) {
		if (walk->flags & WALK_SLEEP)
			cond_resched();
		return skcipher_walk_next(walk);
	}

finish:
	if (!walk->buffer && !walk->page)
		return err;
	if (walk->flags & WALK_PHYS)
		return err;
	if (walk->iv != walk->oiv)
		memcpy(walk->oiv, walk->iv, walk->ivsize);
	walk_free_buffers(walk);
	return err;
}

extern "C" void skcipher_walk_complete(struct skcipher_walk *walk, int err)
{
	struct skcipher_walk_buffer *p, *tmp;

	list_for_each_entry_safe(p, tmp, &walk->buffers, entry) {
		if (!err) {
			scatterwalk_copychunks(p->data, &p->dst, p->len, 1);
			scatterwalk_done(&p->dst, 1, 0);
		}
		if (p->owns_page)
			free_page((unsigned long)p->data & ~(PAGE_SIZE - 1));
		list_del(&p->entry);
		kzfree(p);
	}

	if (!err && walk->iv != walk->oiv)
		memcpy(walk->oiv, walk->iv, walk->ivsize);
	walk_free_buffers(walk);
}

extern "C" void skcipher_walk_atomise(struct skcipher_walk *walk) { walk->flags &= ~WALK_SLEEP; }

// The first step of a walk set up by the callers below.
extern "C" int skcipher_walk_first(struct skcipher_walk *walk)
{
	if (WARN_ON(in_irq()))
		return -EDEADLK;

	walk->buffer = nullptr;
	walk->page = nullptr;
	if (unlikely((unsigned long)walk->iv & walk->alignmask)) {
		int err = walk_copy_iv(walk);
		if (err)
			return err;
	}

	walk->nbytes = walk->total;
	return skcipher_walk_next(walk);
}

namespace {

int skcipher_walk_skcipher(struct skcipher_walk *walk, struct skcipher_request *req)
{
	struct crypto_skcipher *tfm = crypto_skcipher_reqtfm(req);

	walk->total = req->cryptlen;
	walk->nbytes = 0;
	walk->iv = req->iv;
	walk->oiv = req->iv;
	walk->buffer = nullptr;
	walk->page = nullptr;
	walk->result_flags = nullptr;
	INIT_LIST_HEAD(&walk->buffers);

	if (unlikely(!walk->total))
		return 0;

	scatterwalk_start(&walk->in, req->src);
	scatterwalk_start(&walk->out, req->dst);

	walk->flags = (walk->flags & WALK_PHYS) | ((req->base.flags & REQ_MAY_SLEEP) ? WALK_SLEEP : 0);
	walk->blocksize = crypto_skcipher_blocksize(tfm);
	walk->stride = crypto_skcipher_walksize(tfm);
	walk->ivsize = crypto_skcipher_ivsize(tfm);
	walk->alignmask = crypto_skcipher_alignmask(tfm);

	return skcipher_walk_first(walk);
}

int skcipher_walk_aead_common(struct skcipher_walk *walk, struct aead_request *req, bool atomic)
{
	struct crypto_aead *tfm = crypto_aead_reqtfm(req);

	walk->nbytes = 0;
	walk->iv = req->iv;
	walk->oiv = req->iv;
	walk->buffer = nullptr;
	walk->page = nullptr;
	walk->result_flags = nullptr;
	INIT_LIST_HEAD(&walk->buffers);

	if (unlikely(!walk->total))
		return 0;

	scatterwalk_start(&walk->in, req->src);
	scatterwalk_start(&walk->out, req->dst);

	// Both lists start with the associated data, which is not walked.
	scatterwalk_copychunks(nullptr, &walk->in, req->assoclen, 2);
	scatterwalk_copychunks(nullptr, &walk->out, req->assoclen, 2);
	scatterwalk_done(&walk->in, 0, walk->total);
	scatterwalk_done(&walk->out, 0, walk->total);

	walk->flags = (req->base.flags & REQ_MAY_SLEEP) ? WALK_SLEEP : 0;
	walk->blocksize = crypto_aead_blocksize(tfm);
	walk->stride = crypto_aead_chunksize(tfm);
	walk->ivsize = crypto_aead_ivsize(tfm);
	walk->alignmask = crypto_aead_alignmask(tfm);

	int err = skcipher_walk_first(walk);
	if (atomic)
		walk->flags &= ~WALK_SLEEP;
	return err;
}

} // namespace

extern "C" int skcipher_walk_virt(struct skcipher_walk *walk, struct skcipher_request *req, bool atomic)
{
	walk->flags = 0;
	int err = skcipher_walk_skcipher(walk, req);
	if (atomic)
		walk->flags &= ~WALK_SLEEP;
	return err;
}

extern "C" int skcipher_walk_async(struct skcipher_walk *walk, struct skcipher_request *req)
{
	walk->flags = WALK_PHYS;
	return skcipher_walk_skcipher(walk, req);
}

extern "C" int skcipher_walk_aead_encrypt(struct skcipher_walk *walk, struct aead_request *req, bool atomic)
{
	walk->total = req->cryptlen;
	return skcipher_walk_aead_common(walk, req, atomic);
}

extern "C" int skcipher_walk_aead(struct skcipher_walk *walk, struct aead_request *req, bool atomic)
{
	return skcipher_walk_aead_encrypt(walk, req, atomic);
}

extern "C" int skcipher_walk_aead_decrypt(struct skcipher_walk *walk, struct aead_request *req, bool atomic)
{
	struct crypto_aead *tfm = crypto_aead_reqtfm(req);

	walk->total = req->cryptlen - crypto_aead_authsize(tfm);
	return skcipher_walk_aead_common(walk, req, atomic);
}

// ---- The frontend ----

namespace {

// The length-checking setkey, with a bounce for keys the algorithm cannot
// take at their address.
int skcipher_setkey_unaligned(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen)
{
	unsigned long alignmask = crypto_skcipher_alignmask(tfm);
	struct skcipher_alg *cipher = crypto_skcipher_alg(tfm);

	u8 *buffer = (u8 *)kmalloc(keylen + alignmask, GFP_ATOMIC);
	if (!buffer)
		return -ENOMEM;

	u8 *alignbuffer = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);
	memcpy(alignbuffer, key, keylen);
	int ret = cipher->setkey(tfm, alignbuffer, keylen);
	kzfree(buffer);
	return ret;
}

int skcipher_setkey(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen)
{
	struct skcipher_alg *cipher = crypto_skcipher_alg(tfm);
	unsigned long alignmask = crypto_skcipher_alignmask(tfm);

	if (keylen < cipher->min_keysize || keylen > cipher->max_keysize) {
		crypto_skcipher_set_flags(tfm, RES_BAD_KEY_LEN);
		return -EINVAL;
	}

	if ((unsigned long)key & alignmask)
		return skcipher_setkey_unaligned(tfm, key, keylen);
	return cipher->setkey(tfm, key, keylen);
}

// ---- blkcipher behind skcipher ----

struct crypto_blkcipher **blkcipher_slot(struct crypto_skcipher *tfm)
{
	return (struct crypto_blkcipher **)crypto_skcipher_ctx(tfm);
}

void crypto_exit_skcipher_ops_blkcipher(struct crypto_tfm *tfm)
{
	crypto_free_blkcipher(*(struct crypto_blkcipher **)crypto_tfm_ctx(tfm));
}

int skcipher_setkey_blkcipher(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen)
{
	struct crypto_blkcipher *blkcipher = *blkcipher_slot(tfm);

	crypto_blkcipher_clear_flags(blkcipher, ~0U);
	crypto_blkcipher_set_flags(blkcipher, crypto_skcipher_get_flags(tfm) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_blkcipher_setkey(blkcipher, key, keylen);
	crypto_skcipher_set_flags(tfm, crypto_blkcipher_get_flags(blkcipher) & CRYPTO_TFM_RES_MASK);
	return err;
}

template <bool Encrypt> int skcipher_crypt_blkcipher(struct skcipher_request *req)
{
	struct crypto_blkcipher *blkcipher = *blkcipher_slot(crypto_skcipher_reqtfm(req));
	struct blkcipher_desc desc = {blkcipher, req->iv, req->base.flags};

	return Encrypt ? crypto_blkcipher_encrypt_iv(&desc, req->dst, req->src, req->cryptlen)
	               : crypto_blkcipher_decrypt_iv(&desc, req->dst, req->src, req->cryptlen);
}

int crypto_init_skcipher_ops_blkcipher(struct crypto_tfm *tfm)
{
	struct crypto_alg *calg = tfm->alg;
	struct crypto_skcipher *skcipher = __crypto_skcipher_cast(tfm);
	struct crypto_blkcipher **ctx = (struct crypto_blkcipher **)crypto_tfm_ctx(tfm);

	if (!crypto_mod_get(calg))
		return -EAGAIN;

	struct crypto_tfm *btfm = __crypto_alloc_tfm(calg, CRYPTO_ALG_TYPE_BLKCIPHER, CRYPTO_ALG_TYPE_MASK);
	if (IS_ERR(btfm)) {
		crypto_mod_put(calg);
		return (int)PTR_ERR(btfm);
	}

	*ctx = (struct crypto_blkcipher *)btfm;
	tfm->exit = crypto_exit_skcipher_ops_blkcipher;

	skcipher->setkey = skcipher_setkey_blkcipher;
	skcipher->encrypt = skcipher_crypt_blkcipher<true>;
	skcipher->decrypt = skcipher_crypt_blkcipher<false>;
	skcipher->ivsize = crypto_blkcipher_ivsize(*ctx);
	skcipher->keysize = calg->ops.blkcipher.max_keysize;
	return 0;
}

// ---- ablkcipher behind skcipher ----

struct crypto_ablkcipher **ablkcipher_slot(struct crypto_skcipher *tfm)
{
	return (struct crypto_ablkcipher **)crypto_skcipher_ctx(tfm);
}

void crypto_exit_skcipher_ops_ablkcipher(struct crypto_tfm *tfm)
{
	crypto_free_ablkcipher(*(struct crypto_ablkcipher **)crypto_tfm_ctx(tfm));
}

int skcipher_setkey_ablkcipher(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen)
{
	struct crypto_ablkcipher *ablkcipher = *ablkcipher_slot(tfm);

	crypto_ablkcipher_clear_flags(ablkcipher, ~0U);
	crypto_ablkcipher_set_flags(ablkcipher, crypto_skcipher_get_flags(tfm) & CRYPTO_TFM_REQ_MASK);
	int err = crypto_ablkcipher_setkey(ablkcipher, key, keylen);
	crypto_skcipher_set_flags(tfm, crypto_ablkcipher_get_flags(ablkcipher) & CRYPTO_TFM_RES_MASK);
	return err;
}

template <bool Encrypt> int skcipher_crypt_ablkcipher(struct skcipher_request *req)
{
	struct crypto_ablkcipher *ablkcipher = *ablkcipher_slot(crypto_skcipher_reqtfm(req));
	struct ablkcipher_request *subreq = (struct ablkcipher_request *)skcipher_request_ctx(req);

	ablkcipher_request_set_tfm(subreq, ablkcipher);
	ablkcipher_request_set_callback(subreq, req->base.flags, req->base.callback, req->base.data);
	ablkcipher_request_set_crypt(subreq, req->src, req->dst, req->cryptlen, req->iv);
	return Encrypt ? crypto_ablkcipher_encrypt(subreq) : crypto_ablkcipher_decrypt(subreq);
}

int crypto_init_skcipher_ops_ablkcipher(struct crypto_tfm *tfm)
{
	struct crypto_alg *calg = tfm->alg;
	struct crypto_skcipher *skcipher = __crypto_skcipher_cast(tfm);
	struct crypto_ablkcipher **ctx = (struct crypto_ablkcipher **)crypto_tfm_ctx(tfm);

	if (!crypto_mod_get(calg))
		return -EAGAIN;

	struct crypto_tfm *abtfm = __crypto_alloc_tfm(calg, 0, 0);
	if (IS_ERR(abtfm)) {
		crypto_mod_put(calg);
		return (int)PTR_ERR(abtfm);
	}

	*ctx = __crypto_ablkcipher_cast(abtfm);
	tfm->exit = crypto_exit_skcipher_ops_ablkcipher;

	skcipher->setkey = skcipher_setkey_ablkcipher;
	skcipher->encrypt = skcipher_crypt_ablkcipher<true>;
	skcipher->decrypt = skcipher_crypt_ablkcipher<false>;
	skcipher->ivsize = crypto_ablkcipher_ivsize(*ctx);
	skcipher->reqsize = crypto_ablkcipher_reqsize(*ctx) + sizeof(struct ablkcipher_request);
	skcipher->keysize = calg->ops.ablkcipher.max_keysize;
	return 0;
}

bool is_legacy(const struct crypto_alg *alg)
{
	return alg->type == &crypto_blkcipher_type || alg->type == &crypto_ablkcipher_type ||
	       alg->type == &crypto_givcipher_type;
}

void crypto_skcipher_exit_tfm(struct crypto_tfm *tfm)
{
	struct crypto_skcipher *skcipher = __crypto_skcipher_cast(tfm);
	crypto_skcipher_alg(skcipher)->exit(skcipher);
}

int crypto_skcipher_init_tfm(struct crypto_tfm *tfm)
{
	struct crypto_skcipher *skcipher = __crypto_skcipher_cast(tfm);
	struct skcipher_alg *alg = crypto_skcipher_alg(skcipher);

	if (tfm->alg->type == &crypto_blkcipher_type)
		return crypto_init_skcipher_ops_blkcipher(tfm);
	if (tfm->alg->type == &crypto_ablkcipher_type || tfm->alg->type == &crypto_givcipher_type)
		return crypto_init_skcipher_ops_ablkcipher(tfm);

	skcipher->setkey = skcipher_setkey;
	skcipher->encrypt = alg->encrypt;
	skcipher->decrypt = alg->decrypt;
	skcipher->ivsize = alg->ivsize;
	skcipher->keysize = alg->max_keysize;

	if (alg->exit)
		skcipher->base.exit = crypto_skcipher_exit_tfm;
	if (alg->init)
		return alg->init(skcipher);
	return 0;
}

// The wrapped kinds keep a pointer to their inner transform.
unsigned int crypto_skcipher_extsize(struct crypto_alg *alg)
{
	if (is_legacy(alg))
		return sizeof(struct crypto_blkcipher *);
	return crypto_alg_extsize(alg);
}

void crypto_skcipher_free_instance(struct crypto_instance *inst)
{
	struct skcipher_instance *skcipher = container_of(inst, struct skcipher_instance, s.base);
	skcipher->free(skcipher);
}

int skcipher_prepare_alg(struct skcipher_alg *alg)
{
	struct crypto_alg *base = &alg->base;

	if (alg->ivsize > PAGE_SIZE / 8 || alg->chunksize > PAGE_SIZE / 8 || alg->walksize > PAGE_SIZE / 8)
		return -EINVAL;

	if (!alg->chunksize)
		alg->chunksize = base->blocksize;
	if (!alg->walksize)
		alg->walksize = alg->chunksize;

	base->type = &crypto_skcipher_type2;
	base->flags &= ~CRYPTO_ALG_TYPE_MASK;
	base->flags |= CRYPTO_ALG_TYPE_SKCIPHER;
	return 0;
}

} // namespace

extern "C" {

const struct crypto_type crypto_skcipher_type2 = {
	.ctx_size = nullptr,
	.ext_size = crypto_skcipher_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_skcipher_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = crypto_skcipher_free_instance,
	.type_bits = CRYPTO_ALG_TYPE_SKCIPHER,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_BLKCIPHER_MASK,
	.head_size = offsetof(struct crypto_skcipher, base),
};

struct crypto_skcipher *crypto_alloc_skcipher(const char *alg_name, u32 type, u32 mask)
{
	return (struct crypto_skcipher *)crypto_alloc_tfm(alg_name, &crypto_skcipher_type2, type, mask);
}

int crypto_has_skcipher2(const char *alg_name, u32 type, u32 mask)
{
	return crypto_type_has_alg(alg_name, &crypto_skcipher_type2, type, mask);
}

int crypto_grab_skcipher(struct crypto_skcipher_spawn *spawn, const char *name, u32 type, u32 mask)
{
	spawn->base.frontend = &crypto_skcipher_type2;
	return crypto_grab_spawn(&spawn->base, name, type, mask);
}

int crypto_register_skcipher(struct skcipher_alg *alg)
{
	int err = skcipher_prepare_alg(alg);
	return err ? err : crypto_register_alg(&alg->base);
}

void crypto_unregister_skcipher(struct skcipher_alg *alg) { crypto_unregister_alg(&alg->base); }

int crypto_register_skciphers(struct skcipher_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_skcipher(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_skcipher(&algs[i]);
	return ret;
}

void crypto_unregister_skciphers(struct skcipher_alg *algs, int count)
{
	for (int i = count - 1; i >= 0; --i)
		crypto_unregister_skcipher(&algs[i]);
}

int skcipher_register_instance(struct crypto_template *tmpl, struct skcipher_instance *inst)
{
	int err = skcipher_prepare_alg(&inst->alg);
	return err ? err : crypto_register_instance(tmpl, skcipher_crypto_instance(inst));
}

}
