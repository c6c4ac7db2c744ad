// LZO1X through liblzo2 as the single-call compressor "lzo" and the
// synchronous compressor "lzo-scomp" of the acomp layer. Compression writes
// only when the destination can hold the LZO worst case for the input; for a
// smaller destination it goes through a worst-case scratch buffer and fails
// with -22 when the result does not fit, so no caller can have memory past
// its buffer written.
#include <zorva/crypto/crc.h>
#include <zorva/crypto/acompress.h>
#include <zorva/crypto.h>
#include <zorva/fplib.h>
#include <zorva/mm.h>
#include <zorva/vmalloc.h>
#include <zorva/string.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <lzo/lzo1x.h>

namespace {

// The work memory liblzo2 needs for LZO1X-1 on this machine.
constexpr size_t kWorkMem = LZO1X_1_MEM_COMPRESS;

inline size_t lzo1x_worst_compress(size_t x) { return x + x / 16 + 64 + 3; }

struct lzo_ctx {
	void *lzo_comp_mem;
};

void *lzo_alloc_ctx(struct crypto_scomp *tfm)
{
	void *ctx = kvmalloc_node(kWorkMem, GFP_KERNEL, NUMA_NO_NODE);
	return ctx ? ctx : ERR_PTR(-ENOMEM);
}

void lzo_free_ctx(struct crypto_scomp *tfm, void *ctx) { kvfree(ctx); }

int lzo_tfm_init(struct crypto_tfm *tfm)
{
	struct lzo_ctx *ctx = (struct lzo_ctx *)crypto_tfm_ctx(tfm);

	ctx->lzo_comp_mem = lzo_alloc_ctx(nullptr);
	if (IS_ERR(ctx->lzo_comp_mem))
		return -ENOMEM;
	return 0;
}

void lzo_tfm_exit(struct crypto_tfm *tfm)
{
	struct lzo_ctx *ctx = (struct lzo_ctx *)crypto_tfm_ctx(tfm);
	lzo_free_ctx(nullptr, ctx->lzo_comp_mem);
}

int __lzo_compress(const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen, void *ctx)
{
	size_t room = *dlen;
	size_t worst = lzo1x_worst_compress(slen);
	u8 *out = dst;

	if (room < worst) {
		out = (u8 *)kvmalloc_node(worst, GFP_KERNEL, NUMA_NO_NODE);
		if (!out)
			return -ENOMEM;
	}

	lzo_uint produced = worst;
	int err = fplib_call([&] { return lzo1x_1_compress(src, slen, out, &produced, ctx); });
	if (err != LZO_E_OK || produced > room) {
		if (out != dst)
			kvfree(out);
		return -EINVAL;
	}
	if (out != dst) {
		memcpy(dst, out, produced);
		kvfree(out);
	}
	*dlen = (unsigned int)produced;
	return 0;
}

int __lzo_decompress(const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen)
{
	lzo_uint produced = *dlen;

	int err = fplib_call([&] { return lzo1x_decompress_safe(src, slen, dst, &produced, nullptr); });
	if (err != LZO_E_OK)
		return -EINVAL;
	*dlen = (unsigned int)produced;
	return 0;
}

int lzo_compress(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen)
{
	struct lzo_ctx *ctx = (struct lzo_ctx *)crypto_tfm_ctx(tfm);
	return __lzo_compress(src, slen, dst, dlen, ctx->lzo_comp_mem);
}

int lzo_decompress(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen)
{
	return __lzo_decompress(src, slen, dst, dlen);
}

int lzo_scompress(struct crypto_scomp *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen,
                  void *ctx)
{
	return __lzo_compress(src, slen, dst, dlen, ctx);
}

int lzo_sdecompress(struct crypto_scomp *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen,
                    void *ctx)
{
	return __lzo_decompress(src, slen, dst, dlen);
}

struct crypto_alg alg = {
	.flags = CRYPTO_ALG_TYPE_COMPRESS,
	.ctxsize = sizeof(struct lzo_ctx),
	.name = "lzo",
	.ops = {.compress = {lzo_compress, lzo_decompress}},
	.init = lzo_tfm_init,
	.exit = lzo_tfm_exit,
};

struct scomp_alg scomp = {
	.alloc_ctx = lzo_alloc_ctx,
	.free_ctx = lzo_free_ctx,
	.compress = lzo_scompress,
	.decompress = lzo_sdecompress,
	.base = {
		.name = "lzo",
		.driver_name = "lzo-scomp",
	},
};

} // namespace

extern "C" {
int __init lzo_mod_init(void)
{
	int ret = crypto_register_alg(&alg);
	if (ret)
		return ret;
	ret = crypto_register_scomp(&scomp);
	if (ret)
		crypto_unregister_alg(&alg);
	return ret;
}

void lzo_mod_fini(void)
{
	crypto_unregister_alg(&alg);
	crypto_unregister_scomp(&scomp);
}
}
