// Self-test routines for single-block ciphers, skciphers and AEADs. Each
// runs the entry's vectors through the public interface of its kind and
// compares the outputs byte for byte: contiguously with the destination
// equal to the source, separate, and at misaligned offsets, and, for chunked
// vectors, scattered over the chunk places of a test buffer set, where any
// byte written past a chunk is caught.
#include "internal.h"
#include "testmgr.h"
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/aead.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/mm.h>

namespace {

enum { DECRYPT = 0, ENCRYPT = 1 };

inline unsigned int in_page(unsigned long x) { return (unsigned int)(x & (PAGE_SIZE - 1)); }

// Where chunk k of a chunked vector lies in a buffer set.
inline char *chunk_place(char *buf[XBUFSIZE], int k)
{
	return buf[test_chunk_offsets[k] >> PAGE_SHIFT] + in_page(test_chunk_offsets[k]);
}

// Non-zero bytes after a chunk, up to the first zero byte or the page end.
unsigned int trailing_garbage(const char *q)
{
	unsigned int n = 0;
	while (in_page((unsigned long)(q + n)) && q[n])
		n++;
	return n;
}

// Compares a setkey outcome with what the vector expects: 0 to go on with
// the vector, 1 to skip it (refused as expected), or the failure.
int setkey_outcome(int ret, bool must_fail)
{
	if (must_fail == !ret)
		return ret ? ret : -EINVAL;
	return ret ? 1 : 0;
}

int __test_skcipher(struct crypto_skcipher *tfm, int enc, const struct cipher_test_vector *tvecs,
                    unsigned int tcount, bool diff_dst, int align_offset)
{
	const char *algo = crypto_tfm_alg_driver_name(crypto_skcipher_tfm(tfm));
	const char *e = enc == ENCRYPT ? "encryption" : "decryption";
	const char *d = diff_dst ? "-ddst" : "";
	unsigned int ivsize = crypto_skcipher_ivsize(tfm);
	char *xbuf[XBUFSIZE], *xoutbuf[XBUFSIZE];
	struct scatterlist sg[TEST_CHUNKS], sgout[TEST_CHUNKS];
	struct skcipher_request *req = nullptr;
	struct tcrypt_result result;
	u8 iv[TEST_IV_BUF];
	unsigned int i, j, k;
	char *data, *q;
	int ret = -ENOMEM;

	if (testmgr_alloc_buf(xbuf))
		return -ENOMEM;
	if (diff_dst && testmgr_alloc_buf(xoutbuf))
		goto out_nooutbuf;

	init_completion(&result.completion);

	req = skcipher_request_alloc(tfm, GFP_KERNEL);
	if (!req) {
		pr_err("alg: skcipher%s: Failed to allocate request for %s\n", d, algo);
		goto out;
	}
	skcipher_request_set_callback(req, REQ_MAY_BACKLOG, tcrypt_complete, &result);

	// Contiguous vectors.
	j = 0;
	for (i = 0; i < tcount; i++) {
		const struct cipher_test_vector *v = &tvecs[i];

		if (v->chunk_count && !v->also_unchunked)
			continue;
		if (fips_enabled && v->fips_skip)
			continue;

		if (v->iv)
			memcpy(iv, v->iv, ivsize);
		else
			memset(iv, 0, TEST_IV_BUF);

		j++;
		ret = -EINVAL;
		if (WARN_ON((unsigned long)align_offset + v->ilen > PAGE_SIZE))
			goto out;

		data = xbuf[0] + align_offset;
		memcpy(data, v->input, v->ilen);

		crypto_skcipher_clear_flags(tfm, ~0U);
		if (v->weak_key)
			crypto_skcipher_set_flags(tfm, REQ_WEAK_KEY);

		ret = setkey_outcome(crypto_skcipher_setkey(tfm, (const u8 *)v->key, v->klen), v->setkey_fails);
		if (ret < 0) {
			pr_err("alg: skcipher%s: setkey failed on test %d for %s: flags=%x\n", d, j, algo,
			       crypto_skcipher_get_flags(tfm));
			goto out;
		}
		if (ret)
			continue;

		sg_init_one(&sg[0], data, v->ilen);
		if (diff_dst) {
			data = xoutbuf[0] + align_offset;
			sg_init_one(&sgout[0], data, v->ilen);
		}

		skcipher_request_set_crypt(req, sg, diff_dst ? sgout : sg, v->ilen, iv);
		ret = tcrypt_wait(enc == ENCRYPT ? crypto_skcipher_encrypt(req) : crypto_skcipher_decrypt(req), &result);
		if (ret) {
			pr_err("alg: skcipher%s: %s failed on test %d for %s: ret=%d\n", d, e, j, algo, -ret);
			goto out;
		}

		q = data;
		if (memcmp(q, v->result, v->rlen)) {
			pr_err("alg: skcipher%s: Test %d failed (invalid result) on %s for %s\n", d, j, e, algo);
			testmgr_hexdump(q, v->rlen);
			ret = -EINVAL;
			goto out;
		}

		if (v->iv_out && memcmp(iv, v->iv_out, ivsize)) {
			pr_err("alg: skcipher%s: Test %d failed (invalid output IV) on %s for %s\n", d, j, e, algo);
			testmgr_hexdump(iv, ivsize);
			ret = -EINVAL;
			goto out;
		}
	}

	// Chunked vectors, at offset 0 only.
	j = 0;
	for (i = 0; i < tcount && !align_offset; i++) {
		const struct cipher_test_vector *v = &tvecs[i];

		if (!v->chunk_count)
			continue;
		if (fips_enabled && v->fips_skip)
			continue;

		if (v->iv)
			memcpy(iv, v->iv, ivsize);
		else
			memset(iv, 0, TEST_IV_BUF);

		j++;
		crypto_skcipher_clear_flags(tfm, ~0U);
		if (v->weak_key)
			crypto_skcipher_set_flags(tfm, REQ_WEAK_KEY);

		ret = setkey_outcome(crypto_skcipher_setkey(tfm, (const u8 *)v->key, v->klen), v->setkey_fails);
		if (ret < 0) {
			pr_err("alg: skcipher%s: setkey failed on chunk test %d for %s: flags=%x\n", d, j, algo,
			       crypto_skcipher_get_flags(tfm));
			goto out;
		}
		if (ret)
			continue;

		unsigned int temp = 0;
		ret = -EINVAL;
		sg_init_table(sg, v->chunk_count);
		if (diff_dst)
			sg_init_table(sgout, v->chunk_count);

		for (k = 0; k < (unsigned int)v->chunk_count; k++) {
			if (WARN_ON(in_page(test_chunk_offsets[k]) + v->chunk_sizes[k] > PAGE_SIZE))
				goto out;

			q = chunk_place(xbuf, k);
			memcpy(q, v->input + temp, v->chunk_sizes[k]);
			if (in_page((unsigned long)q) + v->chunk_sizes[k] < PAGE_SIZE)
				q[v->chunk_sizes[k]] = 0;
			sg_set_buf(&sg[k], q, v->chunk_sizes[k]);

			if (diff_dst) {
				q = chunk_place(xoutbuf, k);
				memset(q, 0, v->chunk_sizes[k]);
				if (in_page((unsigned long)q) + v->chunk_sizes[k] < PAGE_SIZE)
					q[v->chunk_sizes[k]] = 0;
				sg_set_buf(&sgout[k], q, v->chunk_sizes[k]);
			}
			temp += v->chunk_sizes[k];
		}

		skcipher_request_set_crypt(req, sg, diff_dst ? sgout : sg, v->ilen, iv);
		ret = tcrypt_wait(enc == ENCRYPT ? crypto_skcipher_encrypt(req) : crypto_skcipher_decrypt(req), &result);
		if (ret) {
			pr_err("alg: skcipher%s: %s failed on chunk test %d for %s: ret=%d\n", d, e, j, algo, -ret);
			goto out;
		}

		temp = 0;
		ret = -EINVAL;
		for (k = 0; k < (unsigned int)v->chunk_count; k++) {
			q = chunk_place(diff_dst ? xoutbuf : xbuf, k);

			if (memcmp(q, v->result + temp, v->chunk_sizes[k])) {
				pr_err("alg: skcipher%s: Chunk test %d failed on %s at page %u for %s\n", d, j, e, k, algo);
				testmgr_hexdump(q, v->chunk_sizes[k]);
				goto out;
			}

			q += v->chunk_sizes[k];
			unsigned int n = trailing_garbage(q);
			if (n) {
				pr_err("alg: skcipher%s: Result buffer corruption in chunk test %d on %s at page %u for "
				       "%s: %u bytes:\n",
				       d, j, e, k, algo, n);
				testmgr_hexdump(q, n);
				goto out;
			}
			temp += v->chunk_sizes[k];
		}
	}

	ret = 0;

out:
	if (req)
		skcipher_request_free(req);
	if (diff_dst)
		testmgr_free_buf(xoutbuf);
out_nooutbuf:
	testmgr_free_buf(xbuf);
	return ret;
}

int test_skcipher(struct crypto_skcipher *tfm, int enc, const struct cipher_test_vector *tvecs, unsigned int tcount)
{
	unsigned int alignmask = crypto_skcipher_alignmask(tfm);
	int ret;

	ret = __test_skcipher(tfm, enc, tvecs, tcount, false, 0);
	if (ret)
		return ret;
	ret = __test_skcipher(tfm, enc, tvecs, tcount, true, 0);
	if (ret)
		return ret;
	ret = __test_skcipher(tfm, enc, tvecs, tcount, true, 1);
	if (ret)
		return ret;
	if (alignmask)
		ret = __test_skcipher(tfm, enc, tvecs, tcount, true, (int)alignmask + 1);
	return ret;
}

// The outcome of an AEAD request against the vector: 0 to compare, 1 for
// a verification failure the vector expects, or the failure.
int aead_outcome(int ret, const struct aead_test_vector *v, const char *d, const char *e, const char *what,
                 unsigned int j, const char *algo)
{
	if (!ret) {
		if (!v->verify_fails)
			return 0;
		pr_err("alg: aead%s: %s failed on %s %d for %s: ret was 0, expected -EBADMSG\n", d, e, what, j, algo);
		return -EBADMSG;
	}
	if (ret == -EBADMSG && v->verify_fails)
		return 1;
	pr_err("alg: aead%s: %s failed on %s %d for %s: ret=%d\n", d, e, what, j, algo, -ret);
	return ret;
}

int __test_aead(struct crypto_aead *tfm, int enc, const struct aead_test_vector *tvecs, unsigned int tcount,
                bool diff_dst, int align_offset)
{
	const char *algo = crypto_tfm_alg_driver_name(crypto_aead_tfm(tfm));
	const char *e = enc == ENCRYPT ? "encryption" : "decryption";
	const char *d = diff_dst ? "-ddst" : "";
	unsigned int iv_len = crypto_aead_ivsize(tfm);
	char *xbuf[XBUFSIZE], *xoutbuf[XBUFSIZE], *axbuf[XBUFSIZE];
	struct aead_request *req = nullptr;
	struct scatterlist *sg, *sgout;
	struct tcrypt_result result;
	unsigned int i, j, k, n, temp, authsize;
	char *q, *input, *output, *assoc;
	int ret = -ENOMEM;

	u8 *iv = (u8 *)kzalloc(TEST_IV_BUF, GFP_KERNEL);
	u8 *key = (u8 *)kmalloc(TEST_KEY_BUF, GFP_KERNEL);
	sg = (struct scatterlist *)kmalloc(sizeof(*sg) * TEST_CHUNKS * (diff_dst ? 4 : 2), GFP_KERNEL);
	if (!iv || !key || !sg)
		goto out_noxbuf;
	sgout = &sg[2 * TEST_CHUNKS];

	if (testmgr_alloc_buf(xbuf))
		goto out_noxbuf;
	if (testmgr_alloc_buf(axbuf))
		goto out_noaxbuf;
	if (diff_dst && testmgr_alloc_buf(xoutbuf))
		goto out_nooutbuf;

	init_completion(&result.completion);

	req = aead_request_alloc(tfm, GFP_KERNEL);
	if (!req) {
		pr_err("alg: aead%s: Failed to allocate request for %s\n", d, algo);
		goto out;
	}
	aead_request_set_callback(req, REQ_MAY_BACKLOG, tcrypt_complete, &result);

	// Contiguous vectors.
	for (i = 0, j = 0; i < tcount; i++) {
		const struct aead_test_vector *v = &tvecs[i];

		if (v->data_chunk_count)
			continue;
		j++;

		input = xbuf[0] + align_offset;
		assoc = axbuf[0];
		ret = -EINVAL;
		if (WARN_ON((unsigned long)align_offset + v->ilen > PAGE_SIZE))
			goto out;

		memcpy(input, v->input, v->ilen);
		memcpy(assoc, v->assoc, v->alen);
		if (v->iv)
			memcpy(iv, v->iv, iv_len);
		else
			memset(iv, 0, iv_len);

		crypto_aead_clear_flags(tfm, ~0U);
		if (v->weak_key)
			crypto_aead_set_flags(tfm, REQ_WEAK_KEY);

		if (v->klen > TEST_KEY_BUF) {
			pr_err("alg: aead%s: setkey failed on test %d for %s: key size %d > %d\n", d, j, algo, v->klen,
			       TEST_KEY_BUF);
			ret = -EINVAL;
			goto out;
		}
		memcpy(key, v->key, v->klen);

		ret = setkey_outcome(crypto_aead_setkey(tfm, key, v->klen), v->setkey_fails);
		if (ret < 0) {
			pr_err("alg: aead%s: setkey failed on test %d for %s: flags=%x\n", d, j, algo,
			       crypto_aead_get_flags(tfm));
			goto out;
		}
		if (ret)
			continue;

		authsize = v->rlen > v->ilen ? v->rlen - v->ilen : v->ilen - v->rlen;
		ret = crypto_aead_setauthsize(tfm, authsize);
		if (ret) {
			pr_err("alg: aead%s: Failed to set authsize to %u on test %d for %s\n", d, authsize, j, algo);
			goto out;
		}

		k = v->alen ? 1 : 0;
		sg_init_table(sg, k + 1);
		sg_set_buf(&sg[0], assoc, v->alen);
		sg_set_buf(&sg[k], input, v->ilen + (enc == ENCRYPT ? authsize : 0));
		output = input;

		if (diff_dst) {
			sg_init_table(sgout, k + 1);
			sg_set_buf(&sgout[0], assoc, v->alen);
			output = xoutbuf[0] + align_offset;
			sg_set_buf(&sgout[k], output, v->rlen + (enc == ENCRYPT ? 0 : authsize));
		}

		aead_request_set_crypt(req, sg, diff_dst ? sgout : sg, v->ilen, iv);
		aead_request_set_ad(req, v->alen);

		ret = tcrypt_wait(enc == ENCRYPT ? crypto_aead_encrypt(req) : crypto_aead_decrypt(req), &result);
		ret = aead_outcome(ret, v, d, e, "test", j, algo);
		if (ret < 0)
			goto out;
		if (ret)
			continue;

		q = output;
		if (memcmp(q, v->result, v->rlen)) {
			pr_err("alg: aead%s: Test %d failed on %s for %s\n", d, j, e, algo);
			testmgr_hexdump(q, v->rlen);
			ret = -EINVAL;
			goto out;
		}
	}

	// Chunked vectors, at offset 0 only.
	for (i = 0, j = 0; i < tcount && !align_offset; i++) {
		const struct aead_test_vector *v = &tvecs[i];
		unsigned int anp = (unsigned int)v->assoc_chunk_count;
		unsigned int np = (unsigned int)v->data_chunk_count;

		if (!np)
			continue;
		j++;

		if (v->iv)
			memcpy(iv, v->iv, iv_len);
		else
			memset(iv, 0, TEST_IV_BUF);

		crypto_aead_clear_flags(tfm, ~0U);
		if (v->weak_key)
			crypto_aead_set_flags(tfm, REQ_WEAK_KEY);
		if (v->klen > TEST_KEY_BUF) {
			pr_err("alg: aead%s: setkey failed on test %d for %s: key size %d > %d\n", d, j, algo, v->klen,
			       TEST_KEY_BUF);
			ret = -EINVAL;
			goto out;
		}
		memcpy(key, v->key, v->klen);

		ret = setkey_outcome(crypto_aead_setkey(tfm, key, v->klen), v->setkey_fails);
		if (ret < 0) {
			pr_err("alg: aead%s: setkey failed on chunk test %d for %s: flags=%x\n", d, j, algo,
			       crypto_aead_get_flags(tfm));
			goto out;
		}
		if (ret)
			continue;

		authsize = v->rlen > v->ilen ? v->rlen - v->ilen : v->ilen - v->rlen;

		ret = -EINVAL;
		sg_init_table(sg, anp + np);
		if (diff_dst)
			sg_init_table(sgout, anp + np);

		for (k = 0, temp = 0; k < anp; k++) {
			if (WARN_ON(in_page(test_chunk_offsets[k]) + v->assoc_chunks[k] > PAGE_SIZE))
				goto out;
			q = chunk_place(axbuf, k);
			memcpy(q, v->assoc + temp, v->assoc_chunks[k]);
			sg_set_buf(&sg[k], q, v->assoc_chunks[k]);
			if (diff_dst)
				sg_set_buf(&sgout[k], q, v->assoc_chunks[k]);
			temp += v->assoc_chunks[k];
		}

		for (k = 0, temp = 0; k < np; k++) {
			if (WARN_ON(in_page(test_chunk_offsets[k]) + v->data_chunks[k] > PAGE_SIZE))
				goto out;

			q = chunk_place(xbuf, k);
			memcpy(q, v->input + temp, v->data_chunks[k]);
			sg_set_buf(&sg[anp + k], q, v->data_chunks[k]);

			if (diff_dst) {
				q = chunk_place(xoutbuf, k);
				memset(q, 0, v->data_chunks[k]);
				sg_set_buf(&sgout[anp + k], q, v->data_chunks[k]);
			}

			n = v->data_chunks[k];
			if (k == np - 1 && enc == ENCRYPT)
				n += authsize;
			if (in_page((unsigned long)q) + n < PAGE_SIZE)
				q[n] = 0;
			temp += v->data_chunks[k];
		}

		ret = crypto_aead_setauthsize(tfm, authsize);
		if (ret) {
			pr_err("alg: aead%s: Failed to set authsize to %u on chunk test %d for %s\n", d, authsize, j,
			       algo);
			goto out;
		}

		// The tag goes after the last data chunk.
		if (enc == ENCRYPT) {
			if (WARN_ON(sg[anp + np - 1].offset + sg[anp + np - 1].length + authsize > PAGE_SIZE)) {
				ret = -EINVAL;
				goto out;
			}
			if (diff_dst)
				sgout[anp + np - 1].length += authsize;
			sg[anp + np - 1].length += authsize;
		}

		aead_request_set_crypt(req, sg, diff_dst ? sgout : sg, v->ilen, iv);
		aead_request_set_ad(req, v->alen);

		ret = tcrypt_wait(enc == ENCRYPT ? crypto_aead_encrypt(req) : crypto_aead_decrypt(req), &result);
		ret = aead_outcome(ret, v, d, e, "chunk test", j, algo);
		if (ret < 0)
			goto out;
		if (ret)
			continue;

		ret = -EINVAL;
		for (k = 0, temp = 0; k < np; k++) {
			q = chunk_place(diff_dst ? xoutbuf : xbuf, k);

			n = v->data_chunks[k];
			if (k == np - 1)
				n = enc == ENCRYPT ? n + authsize : n - authsize;

			if (memcmp(q, v->result + temp, n)) {
				pr_err("alg: aead%s: Chunk test %d failed on %s at page %u for %s\n", d, j, e, k, algo);
				testmgr_hexdump(q, n);
				goto out;
			}

			q += n;
			if (k == np - 1 && enc == DECRYPT && !diff_dst)
				// In place, the received tag stays behind the plaintext.
				n = memcmp(q, v->input + temp + n, authsize) ? authsize : 0;
			else
				n = trailing_garbage(q);
			if (n) {
				pr_err("alg: aead%s: Result buffer corruption in chunk test %d on %s at page %u for %s: "
				       "%u bytes:\n",
				       d, j, e, k, algo, n);
				testmgr_hexdump(q, n);
				goto out;
			}
			temp += v->data_chunks[k];
		}
	}

	ret = 0;

out:
	if (req)
		aead_request_free(req);
	if (diff_dst)
		testmgr_free_buf(xoutbuf);
out_nooutbuf:
	testmgr_free_buf(axbuf);
out_noaxbuf:
	testmgr_free_buf(xbuf);
out_noxbuf:
	kfree(sg);
	kzfree(key);
	kfree(iv);
	return ret;
}

int test_aead(struct crypto_aead *tfm, int enc, const struct aead_test_vector *tvecs, unsigned int tcount)
{
	unsigned int alignmask = crypto_aead_alignmask(tfm);
	int ret;

	ret = __test_aead(tfm, enc, tvecs, tcount, false, 0);
	if (ret)
		return ret;
	ret = __test_aead(tfm, enc, tvecs, tcount, true, 0);
	if (ret)
		return ret;
	ret = __test_aead(tfm, enc, tvecs, tcount, true, 1);
	if (ret)
		return ret;
	if (alignmask)
		ret = __test_aead(tfm, enc, tvecs, tcount, true, (int)alignmask + 1);
	return ret;
}

} // namespace

extern "C" int alg_test_cipher_one(struct crypto_cipher *tfm, int enc, const struct cipher_test_vector *tvecs,
                                   unsigned int tcount)
{
	const char *algo = crypto_tfm_alg_driver_name(crypto_cipher_tfm(tfm));
	const char *e = enc == ENCRYPT ? "encryption" : "decryption";
	unsigned int bs = crypto_cipher_blocksize(tfm);
	char *xbuf[XBUFSIZE];
	unsigned int i, j;
	int ret;

	if (testmgr_alloc_buf(xbuf))
		return -ENOMEM;

	j = 0;
	for (i = 0; i < tcount; i++) {
		const struct cipher_test_vector *v = &tvecs[i];

		if (v->chunk_count)
			continue;
		if (fips_enabled && v->fips_skip)
			continue;

		j++;
		char *data = xbuf[0];
		memcpy(data, v->input, v->ilen);

		crypto_cipher_clear_flags(tfm, ~0U);
		if (v->weak_key)
			crypto_cipher_set_flags(tfm, REQ_WEAK_KEY);

		ret = setkey_outcome(crypto_cipher_setkey(tfm, (const u8 *)v->key, v->klen), v->setkey_fails);
		if (ret < 0) {
			pr_err("alg: cipher: setkey failed on test %d for %s: flags=%x\n", j, algo,
			       crypto_cipher_get_flags(tfm));
			goto out;
		}
		if (ret)
			continue;

		for (unsigned int k = 0; k < v->ilen; k += bs) {
			if (enc == ENCRYPT)
				crypto_cipher_encrypt_one(tfm, (u8 *)data + k, (u8 *)data + k);
			else
				crypto_cipher_decrypt_one(tfm, (u8 *)data + k, (u8 *)data + k);
		}

		if (memcmp(data, v->result, v->rlen)) {
			pr_err("alg: cipher: Test %d failed on %s for %s\n", j, e, algo);
			testmgr_hexdump(data, v->rlen);
			ret = -EINVAL;
			goto out;
		}
	}
	ret = 0;

out:
	testmgr_free_buf(xbuf);
	return ret;
}

extern "C" int alg_test_skcipher(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	struct crypto_skcipher *tfm = crypto_alloc_skcipher(driver, type, mask);
	int err = 0;

	if (IS_ERR(tfm)) {
		pr_err("alg: skcipher: Failed to load transform for %s: %ld\n", driver, PTR_ERR(tfm));
		return (int)PTR_ERR(tfm);
	}

	if (desc->suite.cipher.enc.vecs)
		err = test_skcipher(tfm, ENCRYPT, desc->suite.cipher.enc.vecs, desc->suite.cipher.enc.count);
	if (!err && desc->suite.cipher.dec.vecs)
		err = test_skcipher(tfm, DECRYPT, desc->suite.cipher.dec.vecs, desc->suite.cipher.dec.count);

	crypto_free_skcipher(tfm);
	return err;
}

extern "C" int alg_test_aead(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	struct crypto_aead *tfm = crypto_alloc_aead(driver, type, mask);
	int err = 0;

	if (IS_ERR(tfm)) {
		pr_err("alg: aead: Failed to load transform for %s: %ld\n", driver, PTR_ERR(tfm));
		return (int)PTR_ERR(tfm);
	}

	if (desc->suite.aead.enc.vecs)
		err = test_aead(tfm, ENCRYPT, desc->suite.aead.enc.vecs, desc->suite.aead.enc.count);
	if (!err && desc->suite.aead.dec.vecs)
		err = test_aead(tfm, DECRYPT, desc->suite.aead.dec.vecs, desc->suite.aead.dec.count);

	crypto_free_aead(tfm);
	return err;
}
