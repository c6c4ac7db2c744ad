// The synchronous compression kind (scomp) and its bridge to acomp: a
// request's source is copied into the current CPU's source scratch buffer,
// compressed or decompressed into its destination scratch buffer and copied
// out, into a list of whole pages allocated for the caller when it gave
// none. The scratch buffers exist while any scomp transform does.
#include "internal.h"
#include <zorva/crypto/acompress.h>
#include <zorva/crypto/scatterwalk.h>
#include <zorva/percpu.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/vmalloc.h>
#include <zorva/mutex.h>
#include <zorva/gfp.h>
#include <zorva/slab.h>
#include <zorva/errno.h>

namespace {

DEFINE_MUTEX(scomp_lock);
unsigned int scomp_scratch_users;
u8 **scomp_src_scratches;  // per CPU
u8 **scomp_dst_scratches;  // per CPU

void crypto_scomp_free_scratches(u8 **scratches)
{
	int i;

	if (!scratches)
		return;
	for_each_possible_cpu(i)
		vfree(*per_cpu_ptr(scratches, i));
	free_percpu(scratches);
}

u8 **crypto_scomp_alloc_scratches(void)
{
	u8 **scratches = (u8 **)__alloc_percpu(sizeof(u8 *), sizeof(u8 *));
	int i;

	if (!scratches)
		return nullptr;

	for_each_possible_cpu(i) {
		u8 *scratch = (u8 *)vmalloc_node(SCOMP_SCRATCH_SIZE, cpu_to_node(i));
		if (!scratch) {
			crypto_scomp_free_scratches(scratches);
			return nullptr;
		}
		*per_cpu_ptr(scratches, i) = scratch;
	}
	return scratches;
}

void crypto_scomp_free_all_scratches(void)
{
	crypto_scomp_free_scratches(scomp_src_scratches);
	crypto_scomp_free_scratches(scomp_dst_scratches);
	scomp_src_scratches = nullptr;
	scomp_dst_scratches = nullptr;
}

int crypto_scomp_alloc_all_scratches(void)
{
	scomp_src_scratches = crypto_scomp_alloc_scratches();
	if (!scomp_src_scratches)
		return -ENOMEM;
	scomp_dst_scratches = crypto_scomp_alloc_scratches();
	if (!scomp_dst_scratches) {
		crypto_scomp_free_all_scratches();
		return -ENOMEM;
	}
	return 0;
}

// The first user allocates the scratch buffers; a failure leaves it
// uncounted, so the next set-up tries again.
int crypto_scomp_init_tfm(struct crypto_tfm *tfm)
{
	int ret = 0;

	mutex_lock(&scomp_lock);
	if (!scomp_scratch_users)
		ret = crypto_scomp_alloc_all_scratches();
	if (!ret)
		scomp_scratch_users++;
	mutex_unlock(&scomp_lock);
	return ret;
}

void scomp_free_sgl(struct scatterlist *sgl)
{
	struct scatterlist *sg;
	int i, n;

	if (!sgl)
		return;
	n = sg_nents(sgl);
	for_each_sg(sgl, sg, n, i) {
		struct page *page = sg_page(sg);
		if (page)
			__free_page(page);
	}
	kfree(sgl);
}

// An output list of whole pages, allocated without sleeping.
struct scatterlist *scomp_alloc_sgl(unsigned int size)
{
	unsigned int n = DIV_ROUND_UP(size, (unsigned int)PAGE_SIZE);
	struct scatterlist *sgl = (struct scatterlist *)kmalloc(n * sizeof(*sgl), GFP_ATOMIC);

	if (!sgl)
		return nullptr;

	sg_init_table(sgl, n);
	for (unsigned int i = 0; i < n; i++) {
		struct page *page = alloc_page(GFP_ATOMIC);
		if (!page) {
			scomp_free_sgl(sgl);
			return nullptr;
		}
		sg_set_page(sgl + i, page, PAGE_SIZE, 0);
	}
	return sgl;
}

struct crypto_scomp **acomp_scomp_slot(struct crypto_acomp *tfm)
{
	return (struct crypto_scomp **)crypto_tfm_ctx(crypto_acomp_tfm(tfm));
}

int scomp_acomp_comp_decomp(struct acomp_req *req, bool compress)
{
	struct crypto_scomp *scomp = *acomp_scomp_slot(crypto_acomp_reqtfm(req));
	void *ctx = *(void **)acomp_request_ctx(req);
	int ret;

	if (!req->src || !req->slen || req->slen > SCOMP_SCRATCH_SIZE)
		return -EINVAL;
	if (req->dst && !req->dlen)
		return -EINVAL;
	if (!req->dlen || req->dlen > SCOMP_SCRATCH_SIZE)
		req->dlen = SCOMP_SCRATCH_SIZE;

	// The scratch buffers are this CPU's for the whole call.
	preempt_disable();
	unsigned int cpu = smp_processor_id();
	u8 *scratch_src = *per_cpu_ptr(scomp_src_scratches, cpu);
	u8 *scratch_dst = *per_cpu_ptr(scomp_dst_scratches, cpu);

	scatterwalk_map_and_copy(scratch_src, req->src, 0, req->slen, 0);
	if (compress)
		ret = crypto_scomp_alg(scomp)->compress(scomp, scratch_src, req->slen, scratch_dst, &req->dlen, ctx);
	else
		ret = crypto_scomp_alg(scomp)->decompress(scomp, scratch_src, req->slen, scratch_dst, &req->dlen, ctx);

	if (!ret) {
		if (!req->dst) {
			req->dst = scomp_alloc_sgl(req->dlen);
			if (!req->dst) {
				ret = -ENOMEM;
				goto out;
			}
		}
		scatterwalk_map_and_copy(scratch_dst, req->dst, 0, req->dlen, 1);
	}
out:
	preempt_enable();
	return ret;
}

int scomp_acomp_compress(struct acomp_req *req) { return scomp_acomp_comp_decomp(req, true); }
int scomp_acomp_decompress(struct acomp_req *req) { return scomp_acomp_comp_decomp(req, false); }

void crypto_exit_scomp_ops_async(struct crypto_tfm *tfm)
{
	struct crypto_scomp **ctx = (struct crypto_scomp **)crypto_tfm_ctx(tfm);

	crypto_destroy_tfm(*ctx, &(*ctx)->base);

	mutex_lock(&scomp_lock);
	if (!--scomp_scratch_users)
		crypto_scomp_free_all_scratches();
	mutex_unlock(&scomp_lock);
}

} // namespace

extern "C" {

const struct crypto_type crypto_scomp_type = {
	.ctx_size = nullptr,
	.ext_size = crypto_alg_extsize,
	.init_ops = nullptr,
	.init_tfm = crypto_scomp_init_tfm,
	.show = nullptr,
	.report = nullptr,
	.lookup = nullptr,
	.free_instance = nullptr,
	.type_bits = CRYPTO_ALG_TYPE_SCOMPRESS,
	.mask_clear = ~CRYPTO_ALG_TYPE_MASK,
	.mask_set = CRYPTO_ALG_TYPE_MASK,
	.head_size = 0,
};

int crypto_init_scomp_ops_async(struct crypto_tfm *tfm)
{
	struct crypto_alg *calg = tfm->alg;
	struct crypto_acomp *crt = __crypto_acomp_tfm(tfm);
	struct crypto_scomp **ctx = (struct crypto_scomp **)crypto_tfm_ctx(tfm);

	if (!crypto_mod_get(calg))
		return -EAGAIN;

	struct crypto_scomp *scomp = (struct crypto_scomp *)crypto_create_tfm(calg, &crypto_scomp_type);
	if (IS_ERR(scomp)) {
		crypto_mod_put(calg);
		return (int)PTR_ERR(scomp);
	}

	*ctx = scomp;
	tfm->exit = crypto_exit_scomp_ops_async;

	crt->compress = scomp_acomp_compress;
	crt->decompress = scomp_acomp_decompress;
	crt->dst_free = scomp_free_sgl;
	crt->reqsize = sizeof(void *);
	return 0;
}

int crypto_acomp_scomp_alloc_ctx(struct acomp_req *req)
{
	struct crypto_scomp *scomp = *acomp_scomp_slot(crypto_acomp_reqtfm(req));
	void *ctx = crypto_scomp_alg(scomp)->alloc_ctx(scomp);

	if (IS_ERR(ctx))
		return (int)PTR_ERR(ctx);
	*(void **)acomp_request_ctx(req) = ctx;
	return 0;
}

void crypto_acomp_scomp_free_ctx(struct acomp_req *req)
{
	struct crypto_scomp *scomp = *acomp_scomp_slot(crypto_acomp_reqtfm(req));
	void *ctx = *(void **)acomp_request_ctx(req);

	if (ctx)
		crypto_scomp_alg(scomp)->free_ctx(scomp, ctx);
}

}
