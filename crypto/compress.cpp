// Single-call compression: the transform forwards compress and decompress
// unchanged to the algorithm.
#include "internal.h"

namespace {

int crypto_compress(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen)
{
	return tfm->alg->ops.compress.compress(tfm, src, slen, dst, dlen);
}

int crypto_decompress(struct crypto_tfm *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int *dlen)
{
	return tfm->alg->ops.compress.decompress(tfm, src, slen, dst, dlen);
}

} // namespace

extern "C" int crypto_init_compress_ops(struct crypto_tfm *tfm)
{
	struct compress_tfm *ops = &tfm->kind_ops.compress;

	ops->compress = crypto_compress;
	ops->decompress = crypto_decompress;
	return 0;
}
