// The crypto API in the running kernel: the algorithms registered at boot
// passed their self-tests, templates build instances on lookup (each tested
// with its vectors before use), unknown or malformed names are refused, an
// implementation that gives wrong answers is caught by its self-test and
// never handed out, and the edge cases of the modes and hashes.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/crypto/aead.h>
#include <zorva/crypto/aes.h>
#include <zorva/crypto/gf128mul.h>
#include <zorva/crypto/ghash.h>
#include <zorva/crypto/hash.h>
#include <zorva/crypto/md5.h>
#include <zorva/crypto/jitterentropy.h>
#include <zorva/crypto/rng.h>
#include <zorva/crypto/sha.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/crc-t10dif.h>
#include <zorva/sprintf.h>
#include <asm/hwcap.h>
#include <asm/fpsimd.h>
#include <asm/crypto_aes.h>
#include <zorva/irqflags.h>
#include <zorva/scatterlist.h>
#include <zorva/slab.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

// A transform of any kind, freed when the scope ends.
template <class T, void (*Free)(T *)> struct tfm_guard {
	T *tfm;
	explicit tfm_guard(T *t) : tfm(t) {}
	~tfm_guard()
	{
		if (!IS_ERR_OR_NULL(tfm))
			Free(tfm);
	}
	bool ok() const { return !IS_ERR_OR_NULL(tfm); }
};
using shash_ref = tfm_guard<struct crypto_shash, crypto_free_shash>;
using skcipher_ref = tfm_guard<struct crypto_skcipher, crypto_free_skcipher>;
using cipher_ref = tfm_guard<struct crypto_cipher, crypto_free_cipher>;
using aead_ref = tfm_guard<struct crypto_aead, crypto_free_aead>;

// Every algorithm the boot registers, by driver name, is there and tested.
void boot_algorithms_tested(struct ktest *t)
{
	static const struct {
		const char *driver;
		u32 type;
	} algs[] = {
		{"aes-generic", CRYPTO_ALG_TYPE_CIPHER},       {"md5-generic", CRYPTO_ALG_TYPE_SHASH},
		{"sha1-generic", CRYPTO_ALG_TYPE_SHASH},       {"sha224-generic", CRYPTO_ALG_TYPE_SHASH},
		{"sha256-generic", CRYPTO_ALG_TYPE_SHASH},     {"crc32c-generic", CRYPTO_ALG_TYPE_SHASH},
		{"crct10dif-generic", CRYPTO_ALG_TYPE_SHASH},  {"digest_null-generic", CRYPTO_ALG_TYPE_SHASH},
		{"ghash-generic", CRYPTO_ALG_TYPE_SHASH},
		{"cipher_null-generic", CRYPTO_ALG_TYPE_CIPHER}, {"lzo-generic", CRYPTO_ALG_TYPE_COMPRESS},
		{"lzo-scomp", CRYPTO_ALG_TYPE_SCOMPRESS},       {"aes-arm64", CRYPTO_ALG_TYPE_CIPHER},
	};
	for (const auto &a : algs) {
		if (!crypto_has_alg(a.driver, a.type, CRYPTO_ALG_TYPE_MASK))
			ktest_fail(t, __FILE__, __LINE__, "%s is not registered and tested", a.driver);
	}
	if (elf_hwcap & HWCAP_AES) {
		KT_EXPECT(t, crypto_has_alg("aes-ce", CRYPTO_ALG_TYPE_CIPHER, CRYPTO_ALG_TYPE_MASK));
		KT_EXPECT(t, crypto_has_alg("ctr-aes-ce", 0, 0));
	}
	// The same name under the wrong kind is not found.
	KT_EXPECT(t, !crypto_has_alg("sha256", CRYPTO_ALG_TYPE_CIPHER, CRYPTO_ALG_TYPE_MASK));
	KT_EXPECT(t, crypto_has_alg("sha256", CRYPTO_ALG_TYPE_SHASH, CRYPTO_ALG_TYPE_HASH_MASK));
}

// Templates build their instances on lookup; the instance passes its
// vectors before the lookup returns it. The best implementation of each
// part is chosen by priority: with the AES instructions "aes-ce" and
// "ctr-aes-ce", without them "aes-arm64"; the portable parts are reached by
// their driver names and are tested the same way.
void template_instances(struct ktest *t)
{
	const bool ce = elf_hwcap & HWCAP_AES;
	const char *aes = ce ? "aes-ce" : "aes-arm64";
	char ctr[64];
	snprintf(ctr, sizeof(ctr), ce ? "ctr-aes-ce" : "ctr(%s)", aes);

	static const struct {
		const char *name;
		const char *driver;  // one "%s", filled by `part`
		int part;            // 0 none, 1 the chosen AES, 2 the chosen CTR
		int kind;            // 0 skcipher, 1 shash, 2 AEAD
	} cases[] = {
		{"ecb(aes)", "ecb(%s)", 1, 0},
		{"cbc(aes)", "cbc(%s)", 1, 0},
		{"ctr(aes)", "%s", 2, 0},
		{"rfc3686(ctr(aes))", "rfc3686(%s)", 2, 0},
		{"ecb(aes-generic)", "ecb(aes-generic)", 0, 0},
		{"cbc(aes-generic)", "cbc(aes-generic)", 0, 0},
		{"ctr(aes-generic)", "ctr(aes-generic)", 0, 0},
		{"rfc3686(ctr(aes-generic))", "rfc3686(ctr(aes-generic))", 0, 0},
		{"hmac(md5)", "hmac(md5-generic)", 0, 1},
		{"hmac(sha1)", "hmac(sha1-generic)", 0, 1},
		{"hmac(sha224)", "hmac(sha224-generic)", 0, 1},
		{"hmac(sha256)", "hmac(sha256-generic)", 0, 1},
		{"gcm(aes)", "gcm_base(%s,ghash-generic)", 2, 2},
		{"rfc4106(gcm(aes))", "rfc4106(gcm_base(%s,ghash-generic))", 2, 2},
		{"rfc4543(gcm(aes))", "rfc4543(gcm_base(%s,ghash-generic))", 2, 2},
		{"gcm_base(ctr(aes-generic),ghash-generic)", "gcm_base(ctr(aes-generic),ghash-generic)", 0, 2},
	};
	for (const auto &c : cases) {
		char expect[CRYPTO_MAX_ALG_NAME];
		snprintf(expect, sizeof(expect), c.driver, c.part == 1 ? aes : c.part == 2 ? ctr : "");
		// The frontend handle (freed through its own start) and its base.
		void *handle;
		struct crypto_tfm *tfm;
		if (c.kind == 1) {
			struct crypto_shash *h = crypto_alloc_shash(c.name, 0, 0);
			handle = h;
			tfm = IS_ERR(h) ? nullptr : crypto_shash_tfm(h);
		} else if (c.kind == 2) {
			struct crypto_aead *a = crypto_alloc_aead(c.name, 0, 0);
			handle = a;
			tfm = IS_ERR(a) ? nullptr : crypto_aead_tfm(a);
		} else {
			struct crypto_skcipher *k = crypto_alloc_skcipher(c.name, 0, 0);
			handle = k;
			tfm = IS_ERR(k) ? nullptr : crypto_skcipher_tfm(k);
		}
		if (!tfm) {
			ktest_fail(t, __FILE__, __LINE__, "%s: %ld", c.name, PTR_ERR(handle));
			continue;
		}
		if (strcmp(crypto_tfm_alg_driver_name(tfm), expect))
			ktest_fail(t, __FILE__, __LINE__, "%s is %s, not %s", c.name, crypto_tfm_alg_driver_name(tfm),
			           expect);
		crypto_destroy_tfm(handle, tfm);
	}
}

// Names nobody provides, malformed template expressions and instances a
// template refuses all fail with -ENOENT.
void unknown_names_refused(struct ktest *t)
{
	static const char *const names[] = {
		"nosuchalg", "cbc(nosuchalg)", "cbc(", "cbc()", "cbc(aes", "rfc3686(ctr(aes)",
		// hmac over a keyed hash is refused by the template.
		"hmac(hmac(sha256))",
		// rfc3686 needs a 16-byte-IV stream cipher.
		"rfc3686(cbc(aes))",
	};
	for (const char *name : names) {
		struct crypto_tfm *tfm = crypto_alloc_base(name, 0, 0);
		if (!IS_ERR(tfm)) {
			ktest_fail(t, __FILE__, __LINE__, "%s was found", name);
			crypto_free_tfm(tfm);
		} else if (PTR_ERR(tfm) != -ENOENT) {
			ktest_fail(t, __FILE__, __LINE__, "%s: %ld, not -ENOENT", name, PTR_ERR(tfm));
		}
	}
}

// An implementation whose digests are wrong is caught at registration: the
// self-test reports the vector and the algorithm is never handed out, while
// the good implementation of the name stays in use.
int broken_final(struct shash_desc *desc, u8 *out)
{
	int err = crypto_sha256_finup(desc, nullptr, 0, out);
	out[0] ^= 1;
	return err;
}

int broken_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	int err = crypto_sha256_finup(desc, data, len, out);
	out[0] ^= 1;
	return err;
}

int broken_init(struct shash_desc *desc)
{
	struct sha256_state *sctx = (struct sha256_state *)shash_desc_ctx(desc);
	static const u32 iv[8] = {SHA256_H0, SHA256_H1, SHA256_H2, SHA256_H3,
	                          SHA256_H4, SHA256_H5, SHA256_H6, SHA256_H7};
	memcpy(sctx->state, iv, sizeof(iv));
	sctx->count = 0;
	return 0;
}

struct shash_alg broken_sha256 = {
	.init = broken_init,
	.update = crypto_sha256_update,
	.final = broken_final,
	.finup = broken_finup,
	.descsize = sizeof(struct sha256_state),
	.halg = {
		.digestsize = SHA256_DIGEST_SIZE,
		.base = {
			.flags = CRYPTO_ALG_TYPE_SHASH,
			.blocksize = SHA256_BLOCK_SIZE,
			.priority = 1000,
			.name = "sha256",
			.driver_name = "sha256-ktest-broken",
		},
	},
};

void corrupted_implementation_caught(struct ktest *t)
{
	ktest_log::start();
	int err = crypto_register_shash(&broken_sha256);
	ktest_log::stop();
	KT_EXPECT_EQ(t, err, 0);
	KT_EXPECT(t, ktest_log::contains("alg: hash: Test 1 failed for sha256-ktest-broken\n"));

	shash_ref broken(crypto_alloc_shash("sha256-ktest-broken", 0, 0));
	KT_EXPECT(t, !broken.ok());
	shash_ref good(crypto_alloc_shash("sha256", 0, 0));
	KT_EXPECT(t, good.ok());
	if (good.ok())
		KT_EXPECT_STREQ(t, crypto_tfm_alg_driver_name(crypto_shash_tfm(good.tfm)), "sha256-generic");
	if (!err)
		crypto_unregister_shash(&broken_sha256);
}

// FIPS 197 appendix C.1, then the key-length refusal and in-place use.
void aes_block_and_keys(struct ktest *t)
{
	cipher_ref aes(crypto_alloc_cipher("aes", 0, 0));
	KT_EXPECT(t, aes.ok());
	if (!aes.ok())
		return;
	u8 key[32], block[16], copy[16];
	for (int i = 0; i < 32; i++)
		key[i] = (u8)i;
	for (int i = 0; i < 16; i++)
		block[i] = (u8)(i * 0x11);
	static const u8 expect128[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
	                                 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};

	memcpy(copy, block, 16);
	KT_EXPECT_EQ(t, crypto_cipher_setkey(aes.tfm, key, 16), 0);
	crypto_cipher_encrypt_one(aes.tfm, block, block);
	KT_EXPECT_MEMEQ(t, block, expect128, 16);

	// Every key length decrypts its own encryption, in place.
	static const unsigned int key_lengths[] = {16, 24, 32};
	for (unsigned int len : key_lengths) {
		KT_EXPECT_EQ(t, crypto_cipher_setkey(aes.tfm, key, len), 0);
		memcpy(block, copy, 16);
		crypto_cipher_encrypt_one(aes.tfm, block, block);
		crypto_cipher_decrypt_one(aes.tfm, block, block);
		KT_EXPECT_MEMEQ(t, block, copy, 16);
	}

	crypto_cipher_clear_flags(aes.tfm, CRYPTO_TFM_RES_MASK);
	KT_EXPECT_EQ(t, crypto_cipher_setkey(aes.tfm, key, 20), -EINVAL);
	KT_EXPECT(t, crypto_cipher_get_flags(aes.tfm) & RES_BAD_KEY_LEN);
}

// Runs one skcipher request over a kmalloc'd buffer in place; with
// `irqs_off` the operation itself runs with interrupts disabled.
int run_skcipher(struct crypto_skcipher *tfm, u8 *buf, unsigned int len, u8 *iv, bool encrypt,
                 bool irqs_off = false)
{
	struct skcipher_request *req = skcipher_request_alloc(tfm, GFP_KERNEL);
	if (!req)
		return -ENOMEM;
	struct scatterlist sg;
	sg_init_one(&sg, buf, len);
	skcipher_request_set_callback(req, 0, nullptr, nullptr);
	skcipher_request_set_crypt(req, &sg, &sg, len, iv);
	unsigned long flags = 0;
	if (irqs_off)
		local_irq_save(flags);
	int err = encrypt ? crypto_skcipher_encrypt(req) : crypto_skcipher_decrypt(req);
	if (irqs_off)
		local_irq_restore(flags);
	skcipher_request_free(req);
	return err;
}

// The IV buffer carries the chaining value and the counter between requests.
void mode_chaining_values(struct ktest *t)
{
	static const u8 key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
	u8 *buf = (u8 *)kmalloc(64, GFP_KERNEL);
	u8 *copy = (u8 *)kmalloc(64, GFP_KERNEL);
	u8 iv[16];
	KT_EXPECT(t, buf && copy);
	if (!buf || !copy)
		goto out;
	for (int i = 0; i < 64; i++)
		copy[i] = (u8)(i * 7);

	{
		// CBC: after n blocks the IV is the last ciphertext block, both ways.
		skcipher_ref cbc(crypto_alloc_skcipher("cbc(aes)", 0, 0));
		KT_EXPECT(t, cbc.ok());
		if (cbc.ok()) {
			KT_EXPECT_EQ(t, crypto_skcipher_setkey(cbc.tfm, key, 16), 0);
			memcpy(buf, copy, 48);
			memset(iv, 0xa5, 16);
			KT_EXPECT_EQ(t, run_skcipher(cbc.tfm, buf, 48, iv, true), 0);
			KT_EXPECT_MEMEQ(t, iv, buf + 32, 16);
			u8 last[16];
			memcpy(last, buf + 32, 16);
			memset(iv, 0xa5, 16);
			KT_EXPECT_EQ(t, run_skcipher(cbc.tfm, buf, 48, iv, false), 0);
			KT_EXPECT_MEMEQ(t, iv, last, 16);
			KT_EXPECT_MEMEQ(t, buf, copy, 48);
		}
	}
	{
		// CTR: 17 bytes move the counter on by 2; all-ones wraps to zeros.
		skcipher_ref ctr(crypto_alloc_skcipher("ctr(aes)", 0, 0));
		KT_EXPECT(t, ctr.ok());
		if (ctr.ok()) {
			KT_EXPECT_EQ(t, crypto_skcipher_setkey(ctr.tfm, key, 16), 0);
			memset(iv, 0, 16);
			memcpy(buf, copy, 17);
			KT_EXPECT_EQ(t, run_skcipher(ctr.tfm, buf, 17, iv, true), 0);
			KT_EXPECT_EQ(t, iv[15], 2);
			memset(iv, 0, 16);
			KT_EXPECT_EQ(t, run_skcipher(ctr.tfm, buf, 17, iv, false), 0);
			KT_EXPECT_MEMEQ(t, buf, copy, 17);

			memset(iv, 0xff, 16);
			KT_EXPECT_EQ(t, run_skcipher(ctr.tfm, buf, 16, iv, true), 0);
			static const u8 zero[16] = {};
			KT_EXPECT_MEMEQ(t, iv, zero, 16);
		}
	}
	{
		// RFC 3686: the key's last four bytes are the nonce; 3 bytes are too few.
		skcipher_ref rfc(crypto_alloc_skcipher("rfc3686(ctr(aes))", 0, 0));
		KT_EXPECT(t, rfc.ok());
		if (rfc.ok()) {
			KT_EXPECT_EQ(t, crypto_skcipher_setkey(rfc.tfm, key, 20), 0);
			KT_EXPECT_EQ(t, crypto_skcipher_setkey(rfc.tfm, key, 3), -EINVAL);
			KT_EXPECT_EQ(t, crypto_skcipher_ivsize(rfc.tfm), 8u);
		}
	}
out:
	kfree(buf);
	kfree(copy);
}

// Digests of one shash by name; a non-null key (of any length, 0 included)
// is set first.
int digest(const char *name, const u8 *key, unsigned int klen, const void *data, unsigned int len, u8 *out)
{
	shash_ref h(crypto_alloc_shash(name, 0, 0));
	if (!h.ok())
		return (int)PTR_ERR(h.tfm);
	if (key) {
		int err = crypto_shash_setkey(h.tfm, key, klen);
		if (err)
			return err;
	}
	SHASH_DESC_ON_STACK(desc, h.tfm);
	desc->tfm = h.tfm;
	desc->flags = 0;
	return crypto_shash_digest(desc, (const u8 *)data, len, out);
}

void hash_edge_cases(struct ktest *t)
{
	u8 out[64], other[64];

	// The empty message gives the exported zero-message digests.
	KT_EXPECT_EQ(t, digest("md5", nullptr, 0, "", 0, out), 0);
	KT_EXPECT_MEMEQ(t, out, md5_zero_message_hash, MD5_DIGEST_SIZE);
	KT_EXPECT_EQ(t, digest("sha1", nullptr, 0, "", 0, out), 0);
	KT_EXPECT_MEMEQ(t, out, sha1_zero_message_hash, SHA1_DIGEST_SIZE);
	KT_EXPECT_EQ(t, digest("sha224", nullptr, 0, "", 0, out), 0);
	KT_EXPECT_MEMEQ(t, out, sha224_zero_message_hash, SHA224_DIGEST_SIZE);
	KT_EXPECT_EQ(t, digest("sha256", nullptr, 0, "", 0, out), 0);
	KT_EXPECT_MEMEQ(t, out, sha256_zero_message_hash, SHA256_DIGEST_SIZE);

	// CRC32C with the default key: empty is 0; CRC-T10DIF's check value.
	KT_EXPECT_EQ(t, digest("crc32c", nullptr, 0, "", 0, out), 0);
	KT_EXPECT_EQ(t, crypto_load_le32(out), 0u);
	KT_EXPECT_EQ(t, digest("crct10dif", nullptr, 0, "123456789", 9, out), 0);
	u16 crc;
	memcpy(&crc, out, 2);
	KT_EXPECT_EQ(t, crc, 0xd0db);
	// The library's T10 DIF routine goes through the registered transform.
	KT_EXPECT_EQ(t, crc_t10dif((const unsigned char *)"123456789", 9), 0xd0db);

	// HMAC: a key of B + 1 bytes is the same as its digest used as the key.
	u8 longkey[65], keydigest[32];
	for (int i = 0; i < 65; i++)
		longkey[i] = (u8)(0x30 + i);
	KT_EXPECT_EQ(t, digest("sha256", nullptr, 0, longkey, 65, keydigest), 0);
	KT_EXPECT_EQ(t, digest("hmac(sha256)", longkey, 65, "abc", 3, out), 0);
	KT_EXPECT_EQ(t, digest("hmac(sha256)", keydigest, 32, "abc", 3, other), 0);
	KT_EXPECT_MEMEQ(t, out, other, 32);

	// An empty key pads to a block of zeros, like a block of zero bytes.
	static const u8 zeros[64] = {};
	KT_EXPECT_EQ(t, digest("hmac(sha256)", zeros, 0, "abc", 3, out), 0);
	KT_EXPECT_EQ(t, digest("hmac(sha256)", zeros, 64, "abc", 3, other), 0);
	KT_EXPECT_MEMEQ(t, out, other, 32);
	// HMAC over a keyed hash is refused by the template.
	KT_EXPECT_EQ(t, digest("hmac(hmac(sha1))", zeros, 1, "abc", 3, out), -ENOENT);
}

// A state exported in the middle of a message continues in a fresh
// descriptor to the same digest.
void hash_export_import(struct ktest *t)
{
	static const char msg[] = "The quick brown fox jumps over the lazy dog, and then some more text";
	const unsigned int len = sizeof(msg) - 1;
	static const char *const names[] = {"md5", "sha1", "sha256", "hmac(sha1)"};
	for (const char *name : names) {
		shash_ref h(crypto_alloc_shash(name, 0, 0));
		KT_EXPECT(t, h.ok());
		if (!h.ok())
			continue;
		if (crypto_shash_alg_has_setkey(crypto_shash_alg(h.tfm)))
			KT_EXPECT_EQ(t, crypto_shash_setkey(h.tfm, (const u8 *)"key", 3), 0);
		SHASH_DESC_ON_STACK(a, h.tfm);
		SHASH_DESC_ON_STACK(b, h.tfm);
		u8 state[HASH_MAX_DESCSIZE], whole[64], split[64];
		a->tfm = b->tfm = h.tfm;
		a->flags = b->flags = 0;

		KT_EXPECT_EQ(t, crypto_shash_digest(a, (const u8 *)msg, len, whole), 0);
		KT_EXPECT_EQ(t, crypto_shash_init(a), 0);
		KT_EXPECT_EQ(t, crypto_shash_update(a, (const u8 *)msg, 21), 0);
		KT_EXPECT_EQ(t, crypto_shash_export(a, state), 0);
		KT_EXPECT_EQ(t, crypto_shash_import(b, state), 0);
		KT_EXPECT_EQ(t, crypto_shash_finup(b, (const u8 *)msg + 21, len - 21, split), 0);
		if (memcmp(whole, split, crypto_shash_digestsize(h.tfm)))
			ktest_fail(t, __FILE__, __LINE__, "%s: exported state does not continue", name);
	}
}

// LZO: a round trip, and decompression into one byte too little room.
void lzo_round_trip(struct ktest *t)
{
	struct crypto_comp *lzo = crypto_alloc_comp("lzo", 0, 0);
	KT_EXPECT(t, !IS_ERR(lzo));
	if (IS_ERR(lzo))
		return;
	const unsigned int n = 3000;
	u8 *in = (u8 *)kmalloc(n, GFP_KERNEL), *packed = (u8 *)kmalloc(2 * n, GFP_KERNEL);
	u8 *out = (u8 *)kmalloc(n, GFP_KERNEL);
	if (in && packed && out) {
		for (unsigned int i = 0; i < n; i++)
			in[i] = (u8)("abcabcabd"[i % 9] + (i / 500));
		unsigned int plen = 2 * n, olen = n;
		KT_EXPECT_EQ(t, crypto_comp_compress(lzo, in, n, packed, &plen), 0);
		KT_EXPECT(t, plen < n);
		KT_EXPECT_EQ(t, crypto_comp_decompress(lzo, packed, plen, out, &olen), 0);
		KT_EXPECT_EQ(t, olen, n);
		KT_EXPECT_MEMEQ(t, out, in, n);
		olen = n - 1;
		KT_EXPECT_EQ(t, crypto_comp_decompress(lzo, packed, plen, out, &olen), -EINVAL);
		// A destination too small for the result is refused, not overrun.
		unsigned int small = 8;
		memset(out, 0x5a, n);
		KT_EXPECT_EQ(t, crypto_comp_compress(lzo, in, n, out, &small), -EINVAL);
		KT_EXPECT_EQ(t, out[8], 0x5a);
	} else {
		ktest_fail(t, __FILE__, __LINE__, "no memory");
	}
	kfree(in);
	kfree(packed);
	kfree(out);
	crypto_free_comp(lzo);
}

// a * 1 = a in the GCM and XTS bit orders; GHASH in pieces of 1, 15 and 16
// bytes equals one update.
void gf128_and_ghash(struct ktest *t)
{
	be128 a, one, orig;
	for (int i = 0; i < 16; i++)
		((u8 *)&orig)[i] = (u8)(0x3c + 17 * i);
	memset(&one, 0, sizeof(one));
	((u8 *)&one)[0] = 0x80;
	a = orig;
	gf128mul_lle(&a, &one);
	KT_EXPECT_MEMEQ(t, &a, &orig, 16);
	memset(&one, 0, sizeof(one));
	((u8 *)&one)[15] = 0x01;
	a = orig;
	gf128mul_bbe(&a, &one);
	KT_EXPECT_MEMEQ(t, &a, &orig, 16);

	// The table forms agree with the generic multiply.
	struct gf128mul_4k *t4 = gf128mul_init_4k_lle(&orig);
	struct gf128mul_64k *t64 = gf128mul_init_64k_bbe(&orig);
	KT_EXPECT(t, t4 && t64);
	if (t4 && t64) {
		be128 x, y;
		for (int i = 0; i < 16; i++)
			((u8 *)&x)[i] = (u8)(0xa7 * i + 5);
		y = x;
		gf128mul_4k_lle(&x, t4);
		gf128mul_lle(&y, &orig);
		KT_EXPECT_MEMEQ(t, &x, &y, 16);
		for (int i = 0; i < 16; i++)
			((u8 *)&x)[i] = (u8)(0x59 * i + 3);
		y = x;
		gf128mul_64k_bbe(&x, t64);
		gf128mul_bbe(&y, &orig);
		KT_EXPECT_MEMEQ(t, &x, &y, 16);
	}
	if (t4)
		gf128mul_free_4k(t4);
	if (t64)
		gf128mul_free_64k(t64);

	shash_ref g(crypto_alloc_shash("ghash", 0, 0));
	KT_EXPECT(t, g.ok());
	if (!g.ok())
		return;
	u8 data[32], whole[16], pieces[16];
	for (int i = 0; i < 32; i++)
		data[i] = (u8)(i * 13);
	SHASH_DESC_ON_STACK(d, g.tfm);
	d->tfm = g.tfm;
	d->flags = 0;
	KT_EXPECT_EQ(t, crypto_shash_init(d), 0);
	KT_EXPECT_EQ(t, crypto_shash_update(d, data, 32), -ENOKEY);
	KT_EXPECT_EQ(t, crypto_shash_setkey(g.tfm, data, 15), -EINVAL);
	KT_EXPECT_EQ(t, crypto_shash_setkey(g.tfm, data + 16, 16), 0);
	KT_EXPECT_EQ(t, crypto_shash_digest(d, data, 32, whole), 0);
	KT_EXPECT_EQ(t, crypto_shash_init(d), 0);
	KT_EXPECT_EQ(t, crypto_shash_update(d, data, 1), 0);
	KT_EXPECT_EQ(t, crypto_shash_update(d, data + 1, 15), 0);
	KT_EXPECT_EQ(t, crypto_shash_update(d, data + 16, 16), 0);
	KT_EXPECT_EQ(t, crypto_shash_final(d, pieces), 0);
	KT_EXPECT_MEMEQ(t, whole, pieces, 16);
}

// The ESP forms refuse what their RFCs do not allow.
void gcm_esp_limits(struct ktest *t)
{
	static const u8 key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
	aead_ref r4106(crypto_alloc_aead("rfc4106(gcm(aes))", 0, 0));
	aead_ref r4543(crypto_alloc_aead("rfc4543(gcm(aes))", 0, 0));
	KT_EXPECT(t, r4106.ok() && r4543.ok());
	if (!r4106.ok() || !r4543.ok())
		return;
	KT_EXPECT_EQ(t, crypto_aead_setkey(r4106.tfm, key, 20), 0);
	KT_EXPECT_EQ(t, crypto_aead_setkey(r4106.tfm, key, 3), -EINVAL);
	KT_EXPECT_EQ(t, crypto_aead_setauthsize(r4106.tfm, 12), 0);
	KT_EXPECT_EQ(t, crypto_aead_setauthsize(r4106.tfm, 4), -EINVAL);
	KT_EXPECT_EQ(t, crypto_aead_setauthsize(r4543.tfm, 12), -EINVAL);
	KT_EXPECT_EQ(t, crypto_aead_setauthsize(r4543.tfm, 16), 0);

	u8 *buf = (u8 *)kzalloc(128, GFP_KERNEL);
	struct aead_request *req = aead_request_alloc(r4106.tfm, GFP_KERNEL);
	KT_EXPECT(t, buf && req);
	if (buf && req) {
		struct scatterlist sg;
		u8 iv[8] = {};
		sg_init_one(&sg, buf, 128);
		aead_request_set_callback(req, 0, nullptr, nullptr);
		aead_request_set_crypt(req, &sg, &sg, 32, iv);
		aead_request_set_ad(req, 24);
		KT_EXPECT_EQ(t, crypto_aead_encrypt(req), -EINVAL);
		aead_request_set_ad(req, 16);
		KT_EXPECT_EQ(t, crypto_aead_encrypt(req), 0);
		// The tag just written verifies; one flipped bit does not.
		aead_request_set_crypt(req, &sg, &sg, 32 + 12, iv);
		KT_EXPECT_EQ(t, crypto_aead_decrypt(req), 0);
		aead_request_set_crypt(req, &sg, &sg, 32, iv);
		KT_EXPECT_EQ(t, crypto_aead_encrypt(req), 0);
		buf[16 + 32] ^= 1;
		aead_request_set_crypt(req, &sg, &sg, 32 + 12, iv);
		KT_EXPECT_EQ(t, crypto_aead_decrypt(req), -EBADMSG);
	}
	if (req)
		aead_request_free(req);
	kfree(buf);
}

// The accelerated counter mode gives the portable one's output, with SIMD
// and through its scalar path (interrupts off), including a partial block.
void ctr_implementations_agree(struct ktest *t)
{
	static const u8 key[24] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66, 77, 88, 99, 111, 122, 133, 144, 155};
	skcipher_ref best(crypto_alloc_skcipher("ctr(aes)", 0, 0));
	skcipher_ref generic(crypto_alloc_skcipher("ctr(aes-generic)", 0, 0));
	u8 *a = (u8 *)kmalloc(64, GFP_KERNEL), *b = (u8 *)kmalloc(64, GFP_KERNEL);
	KT_EXPECT(t, best.ok() && generic.ok() && a && b);
	if (best.ok() && generic.ok() && a && b) {
		u8 iv_a[16], iv_b[16];
		for (int i = 0; i < 64; i++)
			a[i] = b[i] = (u8)(i * 3 + 1);
		KT_EXPECT_EQ(t, crypto_skcipher_setkey(best.tfm, key, 24), 0);
		KT_EXPECT_EQ(t, crypto_skcipher_setkey(generic.tfm, key, 24), 0);
		memset(iv_a, 0xfe, 16);
		memset(iv_b, 0xfe, 16);
		KT_EXPECT_EQ(t, run_skcipher(best.tfm, a, 33, iv_a, true), 0);
		KT_EXPECT_EQ(t, run_skcipher(generic.tfm, b, 33, iv_b, true), 0);
		KT_EXPECT_MEMEQ(t, a, b, 33);
		KT_EXPECT_MEMEQ(t, iv_a, iv_b, 16);

		// The single-block cipher and CTR through the scalar path.
		memset(iv_a, 0x11, 16);
		memset(iv_b, 0x11, 16);
		unsigned long flags;
		local_irq_save(flags);
		bool simd = may_use_simd();
		local_irq_restore(flags);
		KT_EXPECT(t, !simd);
		KT_EXPECT_EQ(t, run_skcipher(best.tfm, a, 33, iv_a, true, true), 0);
		KT_EXPECT_EQ(t, run_skcipher(generic.tfm, b, 33, iv_b, true), 0);
		KT_EXPECT_MEMEQ(t, a, b, 33);
	}
	kfree(a);
	kfree(b);
}

// GCM over the portable parts (whose name has no self-test entry) seals
// what the chosen GCM, tested with the published vectors, seals.
int gcm_seal(const char *name, u8 *buf, unsigned int assoclen, unsigned int len)
{
	static const u8 key[16] = {0xfe, 0xff, 0xe9, 0x92, 0x86, 0x65, 0x73, 0x1c,
	                           0x6d, 0x6a, 0x8f, 0x94, 0x67, 0x30, 0x83, 0x08};
	u8 iv[12] = {0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};
	struct crypto_aead *tfm = crypto_alloc_aead(name, 0, 0);
	if (IS_ERR(tfm))
		return (int)PTR_ERR(tfm);
	int err = crypto_aead_setkey(tfm, key, sizeof(key));
	struct aead_request *req = err ? nullptr : aead_request_alloc(tfm, GFP_KERNEL);
	if (req) {
		struct scatterlist sg;
		sg_init_one(&sg, buf, assoclen + len + 16);
		aead_request_set_callback(req, 0, nullptr, nullptr);
		aead_request_set_crypt(req, &sg, &sg, len, iv);
		aead_request_set_ad(req, assoclen);
		err = crypto_aead_encrypt(req);
		aead_request_free(req);
	} else if (!err) {
		err = -ENOMEM;
	}
	crypto_free_aead(tfm);
	return err;
}

void gcm_implementations_agree(struct ktest *t)
{
	u8 *a = (u8 *)kmalloc(128, GFP_KERNEL), *b = (u8 *)kmalloc(128, GFP_KERNEL);
	KT_EXPECT(t, a && b);
	if (a && b) {
		// 20 bytes of associated data (padded with 12 zero bytes for the
		// hash) and 61 bytes of payload.
		for (int i = 0; i < 128; i++)
			a[i] = b[i] = (u8)(i * 5 + 2);
		KT_EXPECT_EQ(t, gcm_seal("gcm(aes)", a, 20, 61), 0);
		KT_EXPECT_EQ(t, gcm_seal("gcm_base(ctr(aes-generic),ghash-generic)", b, 20, 61), 0);
		KT_EXPECT_MEMEQ(t, a, b, 20 + 61 + 16);
	}
	kfree(a);
	kfree(b);
}

// The DRBGs: the default "stdrng" is the HMAC generator without prediction
// resistance; requests above 65536 octets are served in steps; the same
// test entropy gives the same output, and seeding again only reseeds.
void drbg_generators(struct ktest *t)
{
	static const char *const tested[] = {"drbg_nopr_ctr_aes128", "drbg_nopr_ctr_aes256", "drbg_nopr_sha256",
	                                     "drbg_nopr_hmac_sha256", "drbg_pr_ctr_aes128", "drbg_pr_hmac_sha256"};
	for (const char *name : tested)
		if (!crypto_has_alg(name, CRYPTO_ALG_TYPE_RNG, CRYPTO_ALG_TYPE_MASK))
			ktest_fail(t, __FILE__, __LINE__, "%s is not registered and tested", name);

	struct crypto_rng *rng = crypto_alloc_rng("stdrng", 0, 0);
	KT_EXPECT(t, !IS_ERR(rng));
	if (IS_ERR(rng))
		return;
	KT_EXPECT_STREQ(t, crypto_tfm_alg_driver_name(crypto_rng_tfm(rng)), "drbg_nopr_hmac_sha256");
	const unsigned int big = 65536 + 100;
	u8 *a = (u8 *)kzalloc(big, GFP_KERNEL), *b = (u8 *)kzalloc(big, GFP_KERNEL);
	KT_EXPECT(t, a && b);
	if (a && b) {
		KT_EXPECT_EQ(t, crypto_rng_reset(rng, nullptr, 0), 0);
		KT_EXPECT_EQ(t, crypto_rng_get_bytes(rng, a, big), 0);
		KT_EXPECT_EQ(t, crypto_rng_get_bytes(rng, b, 64), 0);
		KT_EXPECT(t, memcmp(a, b, 64) != 0);
		// The tail past the first step was written too.
		static const u8 zero[100] = {};
		KT_EXPECT(t, memcmp(a + 65536, zero, 100) != 0);
		KT_EXPECT_EQ(t, crypto_rng_get_bytes(rng, a, 0), -EINVAL);

		// Two generators with the same test entropy and personalization.
		static const u8 entropy[48] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
		u8 *out[2] = {a, b};
		for (u8 *dst : out) {
			struct crypto_rng *g = crypto_alloc_rng("drbg_nopr_ctr_aes256", 0, 0);
			KT_EXPECT(t, !IS_ERR(g));
			if (IS_ERR(g))
				continue;
			crypto_rng_set_entropy(g, entropy, sizeof(entropy));
			KT_EXPECT_EQ(t, crypto_rng_reset(g, (const u8 *)"pers", 4), 0);
			KT_EXPECT_EQ(t, crypto_rng_generate(g, (const u8 *)"addtl", 5, dst, 300), 0);
			crypto_free_rng(g);
		}
		KT_EXPECT_MEMEQ(t, a, b, 300);
	}
	kfree(a);
	kfree(b);
	crypto_free_rng(rng);
}

// The jitter source exists exactly when the counter passes the start-up
// test; reads of any length are served, seeding changes nothing.
void jitter_source(struct ktest *t)
{
	int verdict = jent_entropy_init();
	bool present = crypto_has_alg("jitterentropy_rng", CRYPTO_ALG_TYPE_RNG, CRYPTO_ALG_TYPE_MASK);
	KT_EXPECT_EQ(t, present, verdict == 0);
	KT_EXPECT(t, verdict == 0 || verdict == 1 || verdict == 2 || verdict == 3 || verdict == 5 || verdict == 6);
	if (!present)
		return;
	struct crypto_rng *rng = crypto_alloc_rng("jitterentropy_rng", 0, 0);
	KT_EXPECT(t, !IS_ERR(rng));
	if (IS_ERR(rng))
		return;
	u8 a[12] = {}, b[12] = {};
	KT_EXPECT_EQ(t, crypto_rng_get_bytes(rng, a, 12), 0);
	KT_EXPECT_EQ(t, crypto_rng_reset(rng, (const u8 *)"seed", 4), 0);
	KT_EXPECT_EQ(t, crypto_rng_get_bytes(rng, b, 12), 0);
	KT_EXPECT(t, memcmp(a, b, 12) != 0);
	crypto_free_rng(rng);
}

// What the crypto manager handed a template: the arguments in order, each
// a name or a number.
struct probe_record {
	int calls;
	int count;
	bool is_num[32];
	u32 num[32];
	char name[32][CRYPTO_MAX_ALG_NAME];
} probed;

int record_args_create(struct crypto_template *tmpl, struct rtattr_header **tb)
{
	probed.calls++;
	probed.count = 0;
	for (int i = 1; tb[i] && probed.count < 32; i++, probed.count++) {
		int k = probed.count;
		probed.is_num[k] = tb[i]->rta_type == ATTR_U32;
		if (probed.is_num[k]) {
			crypto_attr_u32(tb[i], &probed.num[k]);
		} else {
			const char *name = crypto_attr_alg_name(tb[i]);
			strscpy(probed.name[k], IS_ERR(name) ? "?" : name, CRYPTO_MAX_ALG_NAME);
		}
	}
	// No instance: the lookup fails as for any unknown name.
	return -ENOENT;
}

struct crypto_template record_args_tmpl = {
	.create = record_args_create,
	.name = "ktestargs",
};

// Looks the name up as an skcipher; the probe's outcome is in `probed`.
long probe(const char *name)
{
	probed.calls = 0;
	struct crypto_skcipher *tfm = crypto_alloc_skcipher(name, 0, 0);
	if (!IS_ERR(tfm)) {
		crypto_free_skcipher(tfm);
		return 0;
	}
	return PTR_ERR(tfm);
}

// The crypto manager's reading of template expressions.
void template_name_parsing(struct ktest *t)
{
	KT_EXPECT_EQ(t, crypto_register_template(&record_args_tmpl), 0);

	KT_EXPECT_EQ(t, probe("ktestargs(aes,16)"), -ENOENT);
	KT_EXPECT_EQ(t, probed.calls, 1);
	KT_EXPECT_EQ(t, probed.count, 2);
	KT_EXPECT(t, !probed.is_num[0] && !strcmp(probed.name[0], "aes"));
	KT_EXPECT(t, probed.is_num[1] && probed.num[1] == 16);

	// Only digits make a number; a nested expression is one name.
	KT_EXPECT_EQ(t, probe("ktestargs(aes,0x10)"), -ENOENT);
	KT_EXPECT(t, probed.count == 2 && !probed.is_num[1] && !strcmp(probed.name[1], "0x10"));
	KT_EXPECT_EQ(t, probe("ktestargs(rfc4106(gcm(aes)))"), -ENOENT);
	KT_EXPECT(t, probed.count == 1 && !strcmp(probed.name[0], "rfc4106(gcm(aes))"));

	// 31 arguments are probed, 32 refused before the template is asked.
	char name[160] = "ktestargs(";
	for (int i = 0; i < 31; i++)
		strcat(name, i ? ",a" : "a");
	strcat(name, ")");
	KT_EXPECT_EQ(t, probe(name), -ENOENT);
	KT_EXPECT(t, probed.calls == 1 && probed.count == 31);
	name[strlen(name) - 1] = '\0';
	strcat(name, ",a)");
	KT_EXPECT_EQ(t, probe(name), -ENOENT);
	KT_EXPECT_EQ(t, probed.calls, 0);

	// Malformed expressions never reach the template.
	static const char *const malformed[] = {"ktestargs", "ktestargs()", "ktestargs(aes", "ktestargs(gcm(aes)",
	                                        "ktestargs(aes,)", "ktestargs(aes;b)"};
	for (const char *bad : malformed) {
		KT_EXPECT_EQ(t, probe(bad), -ENOENT);
		if (probed.calls)
			ktest_fail(t, __FILE__, __LINE__, "%s reached the template", bad);
	}
	crypto_unregister_template(&record_args_tmpl);
}

} // namespace

KTEST_SUITE_IN_THREADS(crypto, "crypto",
	KTEST_CASE(boot_algorithms_tested),
	KTEST_CASE(template_instances),
	KTEST_CASE(unknown_names_refused),
	KTEST_CASE(corrupted_implementation_caught),
	KTEST_CASE(aes_block_and_keys),
	KTEST_CASE(mode_chaining_values),
	KTEST_CASE(hash_edge_cases),
	KTEST_CASE(hash_export_import),
	KTEST_CASE(lzo_round_trip),
	KTEST_CASE(gf128_and_ghash),
	KTEST_CASE(gcm_esp_limits),
	KTEST_CASE(ctr_implementations_agree),
	KTEST_CASE(gcm_implementations_agree),
	KTEST_CASE(drbg_generators),
	KTEST_CASE(jitter_source),
	KTEST_CASE(template_name_parsing));
