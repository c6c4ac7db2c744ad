// The single-block cipher: the length-checking setkey (with a bounce for
// keys at addresses the algorithm cannot take) and, for algorithms with an
// alignment mask, block operations that bounce misaligned blocks through an
// aligned buffer on the stack.
#include "internal.h"
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>

namespace {

int setkey_unaligned(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen)
{
	struct cipher_alg *cia = &tfm->alg->ops.cipher;
	unsigned long alignmask = crypto_tfm_alg_alignmask(tfm);

	// The copy is made without sleeping: setkey may be called from atomic
	// context.
	u8 *buffer = (u8 *)kmalloc(keylen + alignmask, GFP_ATOMIC);
	if (!buffer)
		return -ENOMEM;

	u8 *alignbuffer = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);
	memcpy(alignbuffer, key, keylen);
	int ret = cia->setkey(tfm, alignbuffer, keylen);
	memset(alignbuffer, 0, keylen);
	kfree(buffer);
	return ret;
}

int cipher_setkey(struct crypto_tfm *tfm, const u8 *key, unsigned int keylen)
{
	struct cipher_alg *cia = &tfm->alg->ops.cipher;
	unsigned long alignmask = crypto_tfm_alg_alignmask(tfm);

	tfm->flags &= ~CRYPTO_TFM_RES_MASK;
	if (keylen < cia->min_keysize || keylen > cia->max_keysize) {
		tfm->flags |= RES_BAD_KEY_LEN;
		return -EINVAL;
	}

	if ((unsigned long)key & alignmask)
		return setkey_unaligned(tfm, key, keylen);
	return cia->setkey(tfm, key, keylen);
}

// Runs one block operation through an aligned stack buffer when either
// address is misaligned.
template <bool Encrypt> void cipher_crypt_unaligned(struct crypto_tfm *tfm, u8 *dst, const u8 *src)
{
	unsigned long alignmask = crypto_tfm_alg_alignmask(tfm);
	struct cipher_alg *cia = &tfm->alg->ops.cipher;
	auto fn = Encrypt ? cia->encrypt : cia->decrypt;

	if (unlikely(((unsigned long)dst | (unsigned long)src) & alignmask)) {
		unsigned int size = crypto_tfm_alg_blocksize(tfm);
		u8 buffer[MAX_CIPHER_BLOCKSIZE + MAX_CIPHER_ALIGNMASK];
		u8 *tmp = (u8 *)ALIGN((unsigned long)buffer, alignmask + 1);

		memcpy(tmp, src, size);
		fn(tfm, tmp, tmp);
		memcpy(dst, tmp, size);
		memzero_explicit(buffer, sizeof(buffer));
		return;
	}
	fn(tfm, dst, src);
}

} // namespace

extern "C" int crypto_init_cipher_ops(struct crypto_tfm *tfm)
{
	struct cipher_tfm *ops = &tfm->kind_ops.cipher;
	struct cipher_alg *cipher = &tfm->alg->ops.cipher;

	// A stack bounce holds at most one block at the largest alignment.
	if (tfm->alg->alignmask && (crypto_tfm_alg_blocksize(tfm) > MAX_CIPHER_BLOCKSIZE ||
	                            tfm->alg->alignmask > MAX_CIPHER_ALIGNMASK))
		return -EINVAL;

	ops->setkey = cipher_setkey;
	ops->encrypt_one = tfm->alg->alignmask ? cipher_crypt_unaligned<true> : cipher->encrypt;
	ops->decrypt_one = tfm->alg->alignmask ? cipher_crypt_unaligned<false> : cipher->decrypt;
	return 0;
}
