// Instructions per byte of the crypto API over 4 KiB, portable and
// accelerated implementations side by side: AES-128-CBC encryption,
// AES-128-CTR, AES-128-GCM, SHA-256 and CRC32C. One request per window,
// after a warm-up request; the runner divides by 4096.
#include "../ktest.h"
#include "bench.h"
#include <zorva/crypto/aead.h>
#include <zorva/crypto/hash.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/scatterlist.h>
#include <zorva/slab.h>
#include <zorva/err.h>

namespace {

constexpr unsigned int kBytes = 4096;
const u8 kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

void bench_skcipher(struct ktest *t, const char *name, u8 *buf)
{
	struct crypto_skcipher *tfm = crypto_alloc_skcipher(name, 0, 0);
	KT_EXPECT(t, !IS_ERR(tfm));
	if (IS_ERR(tfm))
		return;
	KT_EXPECT_EQ(t, crypto_skcipher_setkey(tfm, kKey, 16), 0);
	struct skcipher_request *req = skcipher_request_alloc(tfm, GFP_KERNEL);
	struct scatterlist sg;
	u8 iv[16] = {};
	sg_init_one(&sg, buf, kBytes);
	skcipher_request_set_callback(req, 0, nullptr, nullptr);
	skcipher_request_set_crypt(req, &sg, &sg, kBytes, iv);
	KT_EXPECT_EQ(t, crypto_skcipher_encrypt(req), 0);
	BENCH_WINDOW_START();
	int err = crypto_skcipher_encrypt(req);
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, err, 0);
	skcipher_request_free(req);
	crypto_free_skcipher(tfm);
}

void bench_gcm(struct ktest *t, const char *name, u8 *buf)
{
	struct crypto_aead *tfm = crypto_alloc_aead(name, 0, 0);
	KT_EXPECT(t, !IS_ERR(tfm));
	if (IS_ERR(tfm))
		return;
	KT_EXPECT_EQ(t, crypto_aead_setkey(tfm, kKey, 16), 0);
	struct aead_request *req = aead_request_alloc(tfm, GFP_KERNEL);
	struct scatterlist sg;
	u8 iv[12] = {};
	sg_init_one(&sg, buf, kBytes + 16);
	aead_request_set_callback(req, 0, nullptr, nullptr);
	aead_request_set_crypt(req, &sg, &sg, kBytes, iv);
	aead_request_set_ad(req, 0);
	KT_EXPECT_EQ(t, crypto_aead_encrypt(req), 0);
	BENCH_WINDOW_START();
	int err = crypto_aead_encrypt(req);
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, err, 0);
	aead_request_free(req);
	crypto_free_aead(tfm);
}

void bench_shash(struct ktest *t, const char *name, u8 *buf)
{
	struct crypto_shash *tfm = crypto_alloc_shash(name, 0, 0);
	KT_EXPECT(t, !IS_ERR(tfm));
	if (IS_ERR(tfm))
		return;
	SHASH_DESC_ON_STACK(desc, tfm);
	u8 out[64];
	desc->tfm = tfm;
	desc->flags = 0;
	KT_EXPECT_EQ(t, crypto_shash_digest(desc, buf, kBytes, out), 0);
	BENCH_WINDOW_START();
	int err = crypto_shash_digest(desc, buf, kBytes, out);
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, err, 0);
	crypto_free_shash(tfm);
}

} // namespace

static void crypto_per_byte(struct ktest *t)
{
	u8 *buf = (u8 *)kzalloc(kBytes + 64, GFP_KERNEL);
	KT_EXPECT(t, buf != nullptr);
	if (!buf)
		return;
	// The generic names first, so that their instances are built over the
	// chosen implementations before the portable instances (found by their
	// driver names) exist under the same names.
	static const char *const chosen[] = {"cbc(aes)", "ctr(aes)"};
	for (const char *name : chosen) {
		struct crypto_skcipher *tfm = crypto_alloc_skcipher(name, 0, 0);
		KT_EXPECT(t, !IS_ERR(tfm));
		if (!IS_ERR(tfm))
			crypto_free_skcipher(tfm);
	}
	struct crypto_aead *gcm = crypto_alloc_aead("gcm(aes)", 0, 0);
	KT_EXPECT(t, !IS_ERR(gcm));
	if (!IS_ERR(gcm))
		crypto_free_aead(gcm);
	// Windows 0-7, in the runner's order.
	bench_skcipher(t, "cbc(aes-generic)", buf);
	bench_skcipher(t, "cbc(aes)", buf);
	bench_skcipher(t, "ctr(aes-generic)", buf);
	bench_skcipher(t, "ctr(aes)", buf);
	bench_gcm(t, "gcm_base(ctr(aes-generic),ghash-generic)", buf);
	bench_gcm(t, "gcm(aes)", buf);
	bench_shash(t, "sha256-generic", buf);
	bench_shash(t, "crc32c-generic", buf);
	kfree(buf);
}

KTEST_SUITE_IN_THREADS(bench_crypto, "bench.crypto", KTEST_CASE(crypto_per_byte));
