// The algorithm self-test manager: the sorted table of known algorithm
// names with their test routines and vectors, the look-up of an
// implementation's names in it, single-block ciphers tested through their
// "ecb(%s)" vectors, the FIPS rules (a failure in FIPS mode stops the
// system), and the resources every test routine shares.
// Parameters of this file are "cryptomgr.<name>".
#define MODULE_PARAM_PREFIX "cryptomgr."
#include "internal.h"
#include "testmgr.h"
#include <zorva/moduleparam.h>
#include <zorva/hexdump.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/gfp.h>
#include <zorva/errno.h>
#include <zorva/panic.h>
#include <zorva/printk.h>
#include <zorva/bug.h>

extern "C" {
bool cryptomgr_notests;
}
module_param_named(notests, cryptomgr_notests, bool, 0644);

#define TV(x) {tv_##x, tv_##x##_count}

extern "C" {

// Chunk k of a chunked vector lies at this offset of a test buffer set.
const unsigned int test_chunk_offsets[TEST_CHUNKS] = {32, 32400, 1511, 8193, 22222, 17101, 27333, 3000};

// Sorted by strcmp: looked up by binary search.
const struct alg_test_entry alg_test_descs[] = {
	{"ansi_cprng", alg_test_cprng, 0, {.cprng = TV(ansi_cprng)}},
	{"authenc(hmac(md5),ecb(cipher_null))", alg_test_aead, 0, {.aead = {TV(authenc_hmac_md5_ecb_cipher_null_enc), TV(authenc_hmac_md5_ecb_cipher_null_dec)}}},
	{"authenc(hmac(sha1),cbc(aes))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha1_cbc_aes_enc), TV(authenc_hmac_sha1_cbc_aes_dec)}}},
	{"authenc(hmac(sha1),cbc(des))", alg_test_aead, 0, {.aead = {TV(authenc_hmac_sha1_cbc_des_enc), TV(authenc_hmac_sha1_cbc_des_dec)}}},
	{"authenc(hmac(sha1),cbc(des3_ede))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha1_cbc_des3_ede_enc), TV(authenc_hmac_sha1_cbc_des3_ede_dec)}}},
	{"authenc(hmac(sha1),ctr(aes))", alg_test_null, 1, {}},
	{"authenc(hmac(sha1),ecb(cipher_null))", alg_test_aead, 0, {.aead = {TV(authenc_hmac_sha1_ecb_cipher_null_enc), TV(authenc_hmac_sha1_ecb_cipher_null_dec)}}},
	{"authenc(hmac(sha1),rfc3686(ctr(aes)))", alg_test_null, 1, {}},
	{"authenc(hmac(sha224),cbc(des))", alg_test_aead, 0, {.aead = {TV(authenc_hmac_sha224_cbc_des_enc), TV(authenc_hmac_sha224_cbc_des_dec)}}},
	{"authenc(hmac(sha224),cbc(des3_ede))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha224_cbc_des3_ede_enc), TV(authenc_hmac_sha224_cbc_des3_ede_dec)}}},
	{"authenc(hmac(sha256),cbc(aes))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha256_cbc_aes_enc), TV(authenc_hmac_sha256_cbc_aes_dec)}}},
	{"authenc(hmac(sha256),cbc(des))", alg_test_aead, 0, {.aead = {TV(authenc_hmac_sha256_cbc_des_enc), TV(authenc_hmac_sha256_cbc_des_dec)}}},
	{"authenc(hmac(sha256),cbc(des3_ede))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha256_cbc_des3_ede_enc), TV(authenc_hmac_sha256_cbc_des3_ede_dec)}}},
	{"authenc(hmac(sha256),ctr(aes))", alg_test_null, 1, {}},
	{"authenc(hmac(sha256),rfc3686(ctr(aes)))", alg_test_null, 1, {}},
	{"authenc(hmac(sha384),cbc(des))", alg_test_aead, 0, {.aead = {TV(authenc_hmac_sha384_cbc_des_enc), TV(authenc_hmac_sha384_cbc_des_dec)}}},
	{"authenc(hmac(sha384),cbc(des3_ede))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha384_cbc_des3_ede_enc), TV(authenc_hmac_sha384_cbc_des3_ede_dec)}}},
	{"authenc(hmac(sha384),ctr(aes))", alg_test_null, 1, {}},
	{"authenc(hmac(sha384),rfc3686(ctr(aes)))", alg_test_null, 1, {}},
	{"authenc(hmac(sha512),cbc(aes))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha512_cbc_aes_enc), TV(authenc_hmac_sha512_cbc_aes_dec)}}},
	{"authenc(hmac(sha512),cbc(des))", alg_test_aead, 0, {.aead = {TV(authenc_hmac_sha512_cbc_des_enc), TV(authenc_hmac_sha512_cbc_des_dec)}}},
	{"authenc(hmac(sha512),cbc(des3_ede))", alg_test_aead, 1, {.aead = {TV(authenc_hmac_sha512_cbc_des3_ede_enc), TV(authenc_hmac_sha512_cbc_des3_ede_dec)}}},
	{"authenc(hmac(sha512),ctr(aes))", alg_test_null, 1, {}},
	{"authenc(hmac(sha512),rfc3686(ctr(aes)))", alg_test_null, 1, {}},
	{"cbc(aes)", alg_test_skcipher, 1, {.cipher = {TV(cbc_aes_enc), TV(cbc_aes_dec)}}},
	{"cbc(anubis)", alg_test_skcipher, 0, {.cipher = {TV(cbc_anubis_enc), TV(cbc_anubis_dec)}}},
	{"cbc(blowfish)", alg_test_skcipher, 0, {.cipher = {TV(cbc_blowfish_enc), TV(cbc_blowfish_dec)}}},
	{"cbc(camellia)", alg_test_skcipher, 0, {.cipher = {TV(cbc_camellia_enc), TV(cbc_camellia_dec)}}},
	{"cbc(cast5)", alg_test_skcipher, 0, {.cipher = {TV(cbc_cast5_enc), TV(cbc_cast5_dec)}}},
	{"cbc(cast6)", alg_test_skcipher, 0, {.cipher = {TV(cbc_cast6_enc), TV(cbc_cast6_dec)}}},
	{"cbc(des)", alg_test_skcipher, 0, {.cipher = {TV(cbc_des_enc), TV(cbc_des_dec)}}},
	{"cbc(des3_ede)", alg_test_skcipher, 1, {.cipher = {TV(cbc_des3_ede_enc), TV(cbc_des3_ede_dec)}}},
	{"cbc(serpent)", alg_test_skcipher, 0, {.cipher = {TV(cbc_serpent_enc), TV(cbc_serpent_dec)}}},
	{"cbc(twofish)", alg_test_skcipher, 0, {.cipher = {TV(cbc_twofish_enc), TV(cbc_twofish_dec)}}},
	{"cbcmac(aes)", alg_test_hash, 1, {.hash = TV(cbcmac_aes)}},
	{"ccm(aes)", alg_test_aead, 1, {.aead = {TV(ccm_aes_enc), TV(ccm_aes_dec)}}},
	{"chacha20", alg_test_skcipher, 0, {.cipher = {TV(chacha20_enc), TV(chacha20_dec)}}},
	{"cmac(aes)", alg_test_hash, 1, {.hash = TV(cmac_aes)}},
	{"cmac(des3_ede)", alg_test_hash, 1, {.hash = TV(cmac_des3_ede)}},
	{"compress_null", alg_test_null, 0, {}},
	{"crc32", alg_test_hash, 0, {.hash = TV(crc32)}},
	{"crc32c", alg_test_crc32c, 1, {.hash = TV(crc32c)}},
	{"crct10dif", alg_test_hash, 1, {.hash = TV(crct10dif)}},
	{"ctr(aes)", alg_test_skcipher, 1, {.cipher = {TV(ctr_aes_enc), TV(ctr_aes_dec)}}},
	{"ctr(blowfish)", alg_test_skcipher, 0, {.cipher = {TV(ctr_blowfish_enc), TV(ctr_blowfish_dec)}}},
	{"ctr(camellia)", alg_test_skcipher, 0, {.cipher = {TV(ctr_camellia_enc), TV(ctr_camellia_dec)}}},
	{"ctr(cast5)", alg_test_skcipher, 0, {.cipher = {TV(ctr_cast5_enc), TV(ctr_cast5_dec)}}},
	{"ctr(cast6)", alg_test_skcipher, 0, {.cipher = {TV(ctr_cast6_enc), TV(ctr_cast6_dec)}}},
	{"ctr(des)", alg_test_skcipher, 0, {.cipher = {TV(ctr_des_enc), TV(ctr_des_dec)}}},
	{"ctr(des3_ede)", alg_test_skcipher, 1, {.cipher = {TV(ctr_des3_ede_enc), TV(ctr_des3_ede_dec)}}},
	{"ctr(serpent)", alg_test_skcipher, 0, {.cipher = {TV(ctr_serpent_enc), TV(ctr_serpent_dec)}}},
	{"ctr(twofish)", alg_test_skcipher, 0, {.cipher = {TV(ctr_twofish_enc), TV(ctr_twofish_dec)}}},
	{"cts(cbc(aes))", alg_test_skcipher, 0, {.cipher = {TV(cts_cbc_aes_enc), TV(cts_cbc_aes_dec)}}},
	{"deflate", alg_test_comp, 1, {.comp = {TV(deflate_enc), TV(deflate_dec)}}},
	{"dh", alg_test_kpp, 1, {.kpp = TV(dh)}},
	{"digest_null", alg_test_null, 0, {}},
	{"drbg_nopr_ctr_aes128", alg_test_drbg, 1, {.drbg = TV(drbg_nopr_ctr_aes128)}},
	{"drbg_nopr_ctr_aes192", alg_test_drbg, 1, {.drbg = TV(drbg_nopr_ctr_aes192)}},
	{"drbg_nopr_ctr_aes256", alg_test_drbg, 1, {.drbg = TV(drbg_nopr_ctr_aes256)}},
	{"drbg_nopr_hmac_sha1", alg_test_null, 1, {}},
	{"drbg_nopr_hmac_sha256", alg_test_drbg, 1, {.drbg = TV(drbg_nopr_hmac_sha256)}},
	{"drbg_nopr_hmac_sha384", alg_test_null, 1, {}},
	{"drbg_nopr_hmac_sha512", alg_test_null, 1, {}},
	{"drbg_nopr_sha1", alg_test_null, 1, {}},
	{"drbg_nopr_sha256", alg_test_drbg, 1, {.drbg = TV(drbg_nopr_sha256)}},
	{"drbg_nopr_sha384", alg_test_null, 1, {}},
	{"drbg_nopr_sha512", alg_test_null, 1, {}},
	{"drbg_pr_ctr_aes128", alg_test_drbg, 1, {.drbg = TV(drbg_pr_ctr_aes128)}},
	{"drbg_pr_ctr_aes192", alg_test_null, 1, {}},
	{"drbg_pr_ctr_aes256", alg_test_null, 1, {}},
	{"drbg_pr_hmac_sha1", alg_test_null, 1, {}},
	{"drbg_pr_hmac_sha256", alg_test_drbg, 1, {.drbg = TV(drbg_pr_hmac_sha256)}},
	{"drbg_pr_hmac_sha384", alg_test_null, 1, {}},
	{"drbg_pr_hmac_sha512", alg_test_null, 1, {}},
	{"drbg_pr_sha1", alg_test_null, 1, {}},
	{"drbg_pr_sha256", alg_test_drbg, 1, {.drbg = TV(drbg_pr_sha256)}},
	{"drbg_pr_sha384", alg_test_null, 1, {}},
	{"drbg_pr_sha512", alg_test_null, 1, {}},
	{"ecb(aes)", alg_test_skcipher, 1, {.cipher = {TV(ecb_aes_enc), TV(ecb_aes_dec)}}},
	{"ecb(anubis)", alg_test_skcipher, 0, {.cipher = {TV(ecb_anubis_enc), TV(ecb_anubis_dec)}}},
	{"ecb(arc4)", alg_test_skcipher, 0, {.cipher = {TV(ecb_arc4_enc), TV(ecb_arc4_dec)}}},
	{"ecb(blowfish)", alg_test_skcipher, 0, {.cipher = {TV(ecb_blowfish_enc), TV(ecb_blowfish_dec)}}},
	{"ecb(camellia)", alg_test_skcipher, 0, {.cipher = {TV(ecb_camellia_enc), TV(ecb_camellia_dec)}}},
	{"ecb(cast5)", alg_test_skcipher, 0, {.cipher = {TV(ecb_cast5_enc), TV(ecb_cast5_dec)}}},
	{"ecb(cast6)", alg_test_skcipher, 0, {.cipher = {TV(ecb_cast6_enc), TV(ecb_cast6_dec)}}},
	{"ecb(cipher_null)", alg_test_null, 1, {}},
	{"ecb(des)", alg_test_skcipher, 0, {.cipher = {TV(ecb_des_enc), TV(ecb_des_dec)}}},
	{"ecb(des3_ede)", alg_test_skcipher, 1, {.cipher = {TV(ecb_des3_ede_enc), TV(ecb_des3_ede_dec)}}},
	{"ecb(fcrypt)", alg_test_skcipher, 0, {.cipher = {TV(ecb_fcrypt_enc), TV(ecb_fcrypt_dec)}}},
	{"ecb(khazad)", alg_test_skcipher, 0, {.cipher = {TV(ecb_khazad_enc), TV(ecb_khazad_dec)}}},
	{"ecb(seed)", alg_test_skcipher, 0, {.cipher = {TV(ecb_seed_enc), TV(ecb_seed_dec)}}},
	{"ecb(serpent)", alg_test_skcipher, 0, {.cipher = {TV(ecb_serpent_enc), TV(ecb_serpent_dec)}}},
	{"ecb(tea)", alg_test_skcipher, 0, {.cipher = {TV(ecb_tea_enc), TV(ecb_tea_dec)}}},
	{"ecb(tnepres)", alg_test_skcipher, 0, {.cipher = {TV(ecb_tnepres_enc), TV(ecb_tnepres_dec)}}},
	{"ecb(twofish)", alg_test_skcipher, 0, {.cipher = {TV(ecb_twofish_enc), TV(ecb_twofish_dec)}}},
	{"ecb(xeta)", alg_test_skcipher, 0, {.cipher = {TV(ecb_xeta_enc), TV(ecb_xeta_dec)}}},
	{"ecb(xtea)", alg_test_skcipher, 0, {.cipher = {TV(ecb_xtea_enc), TV(ecb_xtea_dec)}}},
	{"ecdh", alg_test_kpp, 1, {.kpp = TV(ecdh)}},
	{"gcm(aes)", alg_test_aead, 1, {.aead = {TV(gcm_aes_enc), TV(gcm_aes_dec)}}},
	{"ghash", alg_test_hash, 1, {.hash = TV(ghash)}},
	{"hmac(crc32)", alg_test_hash, 0, {.hash = TV(hmac_crc32)}},
	{"hmac(md5)", alg_test_hash, 0, {.hash = TV(hmac_md5)}},
	{"hmac(rmd128)", alg_test_hash, 0, {.hash = TV(hmac_rmd128)}},
	{"hmac(rmd160)", alg_test_hash, 0, {.hash = TV(hmac_rmd160)}},
	{"hmac(sha1)", alg_test_hash, 1, {.hash = TV(hmac_sha1)}},
	{"hmac(sha224)", alg_test_hash, 1, {.hash = TV(hmac_sha224)}},
	{"hmac(sha256)", alg_test_hash, 1, {.hash = TV(hmac_sha256)}},
	{"hmac(sha3-224)", alg_test_hash, 1, {.hash = TV(hmac_sha3_224)}},
	{"hmac(sha3-256)", alg_test_hash, 1, {.hash = TV(hmac_sha3_256)}},
	{"hmac(sha3-384)", alg_test_hash, 1, {.hash = TV(hmac_sha3_384)}},
	{"hmac(sha3-512)", alg_test_hash, 1, {.hash = TV(hmac_sha3_512)}},
	{"hmac(sha384)", alg_test_hash, 1, {.hash = TV(hmac_sha384)}},
	{"hmac(sha512)", alg_test_hash, 1, {.hash = TV(hmac_sha512)}},
	{"jitterentropy_rng", alg_test_null, 1, {}},
	{"kw(aes)", alg_test_skcipher, 1, {.cipher = {TV(kw_aes_enc), TV(kw_aes_dec)}}},
	{"lrw(aes)", alg_test_skcipher, 0, {.cipher = {TV(lrw_aes_enc), TV(lrw_aes_dec)}}},
	{"lrw(camellia)", alg_test_skcipher, 0, {.cipher = {TV(lrw_camellia_enc), TV(lrw_camellia_dec)}}},
	{"lrw(cast6)", alg_test_skcipher, 0, {.cipher = {TV(lrw_cast6_enc), TV(lrw_cast6_dec)}}},
	{"lrw(serpent)", alg_test_skcipher, 0, {.cipher = {TV(lrw_serpent_enc), TV(lrw_serpent_dec)}}},
	{"lrw(twofish)", alg_test_skcipher, 0, {.cipher = {TV(lrw_twofish_enc), TV(lrw_twofish_dec)}}},
	{"lz4", alg_test_comp, 1, {.comp = {TV(lz4_enc), TV(lz4_dec)}}},
	{"lz4hc", alg_test_comp, 1, {.comp = {TV(lz4hc_enc), TV(lz4hc_dec)}}},
	{"lzo", alg_test_comp, 1, {.comp = {TV(lzo_enc), TV(lzo_dec)}}},
	{"md4", alg_test_hash, 0, {.hash = TV(md4)}},
	{"md5", alg_test_hash, 0, {.hash = TV(md5)}},
	{"michael_mic", alg_test_hash, 0, {.hash = TV(michael_mic)}},
	{"ofb(aes)", alg_test_skcipher, 1, {.cipher = {TV(ofb_aes_enc), TV(ofb_aes_dec)}}},
	{"pcbc(fcrypt)", alg_test_skcipher, 0, {.cipher = {TV(pcbc_fcrypt_enc), TV(pcbc_fcrypt_dec)}}},
	{"pkcs1pad(rsa,sha224)", alg_test_null, 1, {}},
	{"pkcs1pad(rsa,sha256)", alg_test_akcipher, 1, {.akcipher = TV(pkcs1pad_rsa_sha256)}},
	{"pkcs1pad(rsa,sha384)", alg_test_null, 1, {}},
	{"pkcs1pad(rsa,sha512)", alg_test_null, 1, {}},
	{"poly1305", alg_test_hash, 0, {.hash = TV(poly1305)}},
	{"rfc3686(ctr(aes))", alg_test_skcipher, 1, {.cipher = {TV(rfc3686_ctr_aes_enc), TV(rfc3686_ctr_aes_dec)}}},
	{"rfc4106(gcm(aes))", alg_test_aead, 1, {.aead = {TV(rfc4106_gcm_aes_enc), TV(rfc4106_gcm_aes_dec)}}},
	{"rfc4309(ccm(aes))", alg_test_aead, 1, {.aead = {TV(rfc4309_ccm_aes_enc), TV(rfc4309_ccm_aes_dec)}}},
	{"rfc4543(gcm(aes))", alg_test_aead, 0, {.aead = {TV(rfc4543_gcm_aes_enc), TV(rfc4543_gcm_aes_dec)}}},
	{"rfc7539(chacha20,poly1305)", alg_test_aead, 0, {.aead = {TV(rfc7539_chacha20_poly1305_enc), TV(rfc7539_chacha20_poly1305_dec)}}},
	{"rfc7539esp(chacha20,poly1305)", alg_test_aead, 0, {.aead = {TV(rfc7539esp_chacha20_poly1305_enc), TV(rfc7539esp_chacha20_poly1305_dec)}}},
	{"rmd128", alg_test_hash, 0, {.hash = TV(rmd128)}},
	{"rmd160", alg_test_hash, 0, {.hash = TV(rmd160)}},
	{"rmd256", alg_test_hash, 0, {.hash = TV(rmd256)}},
	{"rmd320", alg_test_hash, 0, {.hash = TV(rmd320)}},
	{"rsa", alg_test_akcipher, 1, {.akcipher = TV(rsa)}},
	{"salsa20", alg_test_skcipher, 0, {.cipher = {TV(salsa20_enc), TV(salsa20_dec)}}},
	{"sha1", alg_test_hash, 1, {.hash = TV(sha1)}},
	{"sha224", alg_test_hash, 1, {.hash = TV(sha224)}},
	{"sha256", alg_test_hash, 1, {.hash = TV(sha256)}},
	{"sha3-224", alg_test_hash, 1, {.hash = TV(sha3_224)}},
	{"sha3-256", alg_test_hash, 1, {.hash = TV(sha3_256)}},
	{"sha3-384", alg_test_hash, 1, {.hash = TV(sha3_384)}},
	{"sha3-512", alg_test_hash, 1, {.hash = TV(sha3_512)}},
	{"sha384", alg_test_hash, 1, {.hash = TV(sha384)}},
	{"sha512", alg_test_hash, 1, {.hash = TV(sha512)}},
	{"tgr128", alg_test_hash, 0, {.hash = TV(tgr128)}},
	{"tgr160", alg_test_hash, 0, {.hash = TV(tgr160)}},
	{"tgr192", alg_test_hash, 0, {.hash = TV(tgr192)}},
	{"vmac(aes)", alg_test_hash, 0, {.hash = TV(vmac_aes)}},
	{"wp256", alg_test_hash, 0, {.hash = TV(wp256)}},
	{"wp384", alg_test_hash, 0, {.hash = TV(wp384)}},
	{"wp512", alg_test_hash, 0, {.hash = TV(wp512)}},
	{"xcbc(aes)", alg_test_hash, 0, {.hash = TV(xcbc_aes)}},
	{"xts(aes)", alg_test_skcipher, 1, {.cipher = {TV(xts_aes_enc), TV(xts_aes_dec)}}},
	{"xts(camellia)", alg_test_skcipher, 0, {.cipher = {TV(xts_camellia_enc), TV(xts_camellia_dec)}}},
	{"xts(cast6)", alg_test_skcipher, 0, {.cipher = {TV(xts_cast6_enc), TV(xts_cast6_dec)}}},
	{"xts(serpent)", alg_test_skcipher, 0, {.cipher = {TV(xts_serpent_enc), TV(xts_serpent_dec)}}},
	{"xts(twofish)", alg_test_skcipher, 0, {.cipher = {TV(xts_twofish_enc), TV(xts_twofish_dec)}}},
	{"zlib-deflate", alg_test_comp, 1, {.comp = {TV(zlib_deflate_enc), TV(zlib_deflate_dec)}}},
};

const unsigned int alg_test_descs_count = ARRAY_SIZE(alg_test_descs);

}

static_assert(ARRAY_SIZE(alg_test_descs) == 168, "the table lists 168 algorithm names");

namespace {

bool table_checked;
bool notests_said;

// Neighbouring names out of order, or equal, are reported (the look-up
// relies on the order).
void alg_check_test_descs_order(void)
{
	for (unsigned int i = 1; i < alg_test_descs_count; i++) {
		int diff = strcmp(alg_test_descs[i - 1].name, alg_test_descs[i].name);
		if (WARN_ON(diff > 0))
			pr_warn("testmgr: alg_test_descs entries in wrong order: '%s' before '%s'\n",
			        alg_test_descs[i - 1].name, alg_test_descs[i].name);
		if (WARN_ON(diff == 0))
			pr_warn("testmgr: duplicate alg_test_descs entry: '%s'\n", alg_test_descs[i].name);
	}
}

} // namespace

extern "C" int alg_test_lookup(const char *name)
{
	unsigned int start = 0, end = alg_test_descs_count;

	while (start < end) {
		unsigned int i = (start + end) / 2;
		int diff = strcmp(alg_test_descs[i].name, name);

		if (diff > 0) {
			end = i;
			continue;
		}
		if (diff < 0) {
			start = i + 1;
			continue;
		}
		return (int)i;
	}
	return -1;
}

extern "C" int alg_test(const char *driver, const char *alg, u32 type, u32 mask)
{
	int i, j, rc;

	if (!fips_enabled && cryptomgr_notests) {
		if (!notests_said) {
			notests_said = true;
			printk(KERN_INFO "alg: self-tests disabled\n");
		}
		return 0;
	}

	if (!table_checked) {
		table_checked = true;
		alg_check_test_descs_order();
	}

	if ((type & CRYPTO_ALG_TYPE_MASK) == CRYPTO_ALG_TYPE_CIPHER) {
		char nalg[CRYPTO_MAX_ALG_NAME];

		if (snprintf(nalg, sizeof(nalg), "ecb(%s)", alg) >= (int)sizeof(nalg))
			return -ENAMETOOLONG;

		i = alg_test_lookup(nalg);
		if (i < 0)
			goto notest;
		if (fips_enabled && !alg_test_descs[i].fips_allowed)
			return -EINVAL;

		const struct alg_test_entry *desc = &alg_test_descs[i];
		struct crypto_cipher *tfm =
			crypto_alloc_cipher(driver, (type & ~CRYPTO_ALG_TYPE_MASK) | CRYPTO_ALG_TYPE_CIPHER,
			                    mask | CRYPTO_ALG_TYPE_MASK);
		if (IS_ERR(tfm)) {
			pr_err("alg: cipher: Failed to load transform for %s: %ld\n", driver, PTR_ERR(tfm));
			rc = (int)PTR_ERR(tfm);
		} else {
			rc = 0;
			if (desc->suite.cipher.enc.vecs)
				rc = alg_test_cipher_one(tfm, 1, desc->suite.cipher.enc.vecs, desc->suite.cipher.enc.count);
			if (!rc && desc->suite.cipher.dec.vecs)
				rc = alg_test_cipher_one(tfm, 0, desc->suite.cipher.dec.vecs, desc->suite.cipher.dec.count);
			crypto_free_cipher(tfm);
		}
		goto test_done;
	}

	i = alg_test_lookup(alg);
	j = alg_test_lookup(driver);
	if (i < 0 && j < 0)
		goto notest;

	if (fips_enabled && ((i >= 0 && !alg_test_descs[i].fips_allowed) ||
	                     (j >= 0 && !alg_test_descs[j].fips_allowed)))
		return -EINVAL;

	// An implementation whose driver name has its own entry is tested
	// with the generic vectors and then with its own.
	rc = 0;
	if (i >= 0)
		rc |= alg_test_descs[i].test(&alg_test_descs[i], driver, type, mask);
	if (j >= 0 && j != i)
		rc |= alg_test_descs[j].test(&alg_test_descs[j], driver, type, mask);

test_done:
	if (fips_enabled && rc)
		panic("%s: %s alg self test failed in fips mode!\n", driver, alg);
	if (fips_enabled && !rc)
		printk(KERN_INFO "alg: self-tests for %s (%s) passed\n", driver, alg);
	return rc;

notest:
	printk(KERN_INFO "alg: No test for %s (%s)\n", alg, driver);
	return 0;
}

// ---- Shared resources ----

extern "C" int testmgr_alloc_buf(char *buf[XBUFSIZE])
{
	for (int i = 0; i < XBUFSIZE; i++) {
		buf[i] = (char *)__get_free_page(GFP_KERNEL);
		if (!buf[i]) {
			while (i-- > 0)
				free_page((unsigned long)buf[i]);
			return -ENOMEM;
		}
	}
	return 0;
}

extern "C" void testmgr_free_buf(char *buf[XBUFSIZE])
{
	for (int i = 0; i < XBUFSIZE; i++)
		free_page((unsigned long)buf[i]);
}

extern "C" void testmgr_hexdump(const void *buf, unsigned int len)
{
	print_hex_dump(KERN_CONT, "", DUMP_PREFIX_OFFSET, 16, 1, buf, len, false);
}

extern "C" int tcrypt_wait(int ret, struct tcrypt_result *tr)
{
	if (ret == -EINPROGRESS || ret == -EBUSY) {
		wait_for_completion(&tr->completion);
		reinit_completion(&tr->completion);
		ret = tr->err;
	}
	return ret;
}
