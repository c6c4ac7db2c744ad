// Self-test routines for hashes (keyed and unkeyed, one-shot and in steps,
// chunked, and continued across requests through an exported state), the
// CRC32C checksum, compressors (round trips through both interfaces), the
// ANSI CPRNG, the deterministic generators with supplied entropy, key
// agreement and public-key ciphers.
#include "internal.h"
#include "testmgr.h"
#include <zorva/crypto/hash.h>
#include <zorva/crypto/acompress.h>
#include <zorva/crypto/rng.h>
#include <zorva/crypto/akcipher.h>
#include <zorva/crypto/kpp.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/mm.h>

namespace {

inline unsigned int in_page(unsigned long x) { return (unsigned int)(x & (PAGE_SIZE - 1)); }

inline char *chunk_place(char *buf[XBUFSIZE], int k)
{
	return buf[test_chunk_offsets[k] >> PAGE_SHIFT] + in_page(test_chunk_offsets[k]);
}

// The bytes written after an exported state.
const u8 export_guard[4] = {0x00, 0xba, 0xad, 0x00};

int hash_setkey(struct crypto_ahash *tfm, u8 *key, const struct hash_test_vector *v, unsigned int j,
                const char *algo, const char *what)
{
	crypto_ahash_clear_flags(tfm, ~0U);
	if (v->ksize > TEST_KEY_BUF) {
		pr_err("alg: hash: setkey failed on test %d for %s: key size %d > %d\n", j, algo, v->ksize, TEST_KEY_BUF);
		return -EINVAL;
	}
	memcpy(key, v->key, v->ksize);
	int ret = crypto_ahash_setkey(tfm, key, v->ksize);
	if (ret)
		pr_err("alg: hash: setkey failed on %s %d for %s: ret=%d\n", what, j, algo, -ret);
	return ret;
}

// Moves a running hash to a new request through its exported state and
// feeds it chunk k. The caller frees *preq (the new request, or the old
// one when it was not freed).
int ahash_partial_update(struct ahash_request **preq, struct crypto_ahash *tfm, const struct hash_test_vector *v,
                         char *hash_buff, unsigned int k, unsigned int temp, struct scatterlist *sg,
                         const char *algo, u8 *result, struct tcrypt_result *tresult)
{
	struct ahash_request *req = *preq;
	unsigned int statesize = crypto_ahash_statesize(tfm);
	int ret = -ENOMEM;

	u8 *state = (u8 *)kmalloc(statesize + sizeof(export_guard), GFP_KERNEL);
	if (!state) {
		pr_err("alg: hash: Failed to alloc state for %s\n", algo);
		return ret;
	}
	memcpy(state + statesize, export_guard, sizeof(export_guard));

	ret = crypto_ahash_export(req, state);
	WARN_ON(memcmp(state + statesize, export_guard, sizeof(export_guard)));
	if (ret) {
		pr_err("alg: hash: Failed to export() for %s\n", algo);
		goto out;
	}

	ahash_request_free(req);
	*preq = req = ahash_request_alloc(tfm, GFP_KERNEL);
	if (!req) {
		pr_err("alg: hash: Failed to alloc request for %s\n", algo);
		ret = -ENOMEM;
		goto out;
	}
	ahash_request_set_callback(req, REQ_MAY_BACKLOG, tcrypt_complete, tresult);

	memcpy(hash_buff, v->plaintext + temp, v->chunk_sizes[k]);
	sg_init_one(&sg[0], hash_buff, v->chunk_sizes[k]);
	ahash_request_set_crypt(req, sg, result, v->chunk_sizes[k]);

	ret = crypto_ahash_import(req, state);
	if (ret) {
		pr_err("alg: hash: Failed to import() for %s\n", algo);
		goto out;
	}
	ret = tcrypt_wait(crypto_ahash_update(req), tresult);
out:
	kzfree(state);
	return ret;
}

int __test_hash(struct crypto_ahash *tfm, const struct hash_test_vector *tvecs, unsigned int tcount,
                bool use_digest, int align_offset)
{
	const char *algo = crypto_tfm_alg_driver_name(crypto_ahash_tfm(tfm));
	unsigned int digest_size = crypto_ahash_digestsize(tfm);
	struct ahash_request *req = nullptr;
	struct scatterlist sg[TEST_CHUNKS];
	struct tcrypt_result tresult;
	char *xbuf[XBUFSIZE];
	unsigned int i, j, k, temp;
	char *hash_buff;
	int ret = -ENOMEM;

	u8 *result = (u8 *)kmalloc(digest_size, GFP_KERNEL);
	u8 *key = (u8 *)kmalloc(TEST_KEY_BUF, GFP_KERNEL);
	if (!result || !key)
		goto out_nobuf;
	if (testmgr_alloc_buf(xbuf))
		goto out_nobuf;

	init_completion(&tresult.completion);

	req = ahash_request_alloc(tfm, GFP_KERNEL);
	if (!req) {
		pr_err("alg: hash: Failed to allocate request for %s\n", algo);
		goto out;
	}
	ahash_request_set_callback(req, REQ_MAY_BACKLOG, tcrypt_complete, &tresult);

	// Contiguous vectors.
	j = 0;
	for (i = 0; i < tcount; i++) {
		const struct hash_test_vector *v = &tvecs[i];

		if (v->chunk_count)
			continue;
		ret = -EINVAL;
		if (WARN_ON((unsigned long)align_offset + v->psize > PAGE_SIZE))
			goto out;

		j++;
		memset(result, 0, digest_size);
		hash_buff = xbuf[0] + align_offset;
		memcpy(hash_buff, v->plaintext, v->psize);
		sg_init_one(&sg[0], hash_buff, v->psize);

		if (v->ksize) {
			ret = hash_setkey(tfm, key, v, j, algo, "test");
			if (ret)
				goto out;
		}

		ahash_request_set_crypt(req, sg, result, v->psize);
		if (use_digest) {
			ret = tcrypt_wait(crypto_ahash_digest(req), &tresult);
			if (ret) {
				pr_err("alg: hash: digest failed on test %d for %s: ret=%d\n", j, algo, -ret);
				goto out;
			}
		} else {
			ret = tcrypt_wait(crypto_ahash_init(req), &tresult);
			if (ret) {
				pr_err("alg: hash: init failed on test %d for %s: ret=%d\n", j, algo, -ret);
				goto out;
			}
			ret = tcrypt_wait(crypto_ahash_update(req), &tresult);
			if (ret) {
				pr_err("alg: hash: update failed on test %d for %s: ret=%d\n", j, algo, -ret);
				goto out;
			}
			ret = tcrypt_wait(crypto_ahash_final(req), &tresult);
			if (ret) {
				pr_err("alg: hash: final failed on test %d for %s: ret=%d\n", j, algo, -ret);
				goto out;
			}
		}

		if (memcmp(result, v->digest, digest_size)) {
			pr_err("alg: hash: Test %d failed for %s\n", j, algo);
			testmgr_hexdump(result, digest_size);
			ret = -EINVAL;
			goto out;
		}
	}

	// Chunked vectors, at offset 0 only.
	j = 0;
	for (i = 0; i < tcount && !align_offset; i++) {
		const struct hash_test_vector *v = &tvecs[i];

		if (!v->chunk_count)
			continue;

		j++;
		memset(result, 0, digest_size);

		temp = 0;
		sg_init_table(sg, v->chunk_count);
		ret = -EINVAL;
		for (k = 0; k < v->chunk_count; k++) {
			if (WARN_ON(in_page(test_chunk_offsets[k]) + v->chunk_sizes[k] > PAGE_SIZE))
				goto out;
			char *q = chunk_place(xbuf, k);
			memcpy(q, v->plaintext + temp, v->chunk_sizes[k]);
			sg_set_buf(&sg[k], q, v->chunk_sizes[k]);
			temp += v->chunk_sizes[k];
		}

		if (v->ksize) {
			ret = hash_setkey(tfm, key, v, j, algo, "chunking test");
			if (ret)
				goto out;
		}

		ahash_request_set_crypt(req, sg, result, v->psize);
		ret = tcrypt_wait(crypto_ahash_digest(req), &tresult);
		if (ret) {
			pr_err("alg: hash: digest failed on chunking test %d for %s: ret=%d\n", j, algo, -ret);
			goto out;
		}

		if (memcmp(result, v->digest, digest_size)) {
			pr_err("alg: hash: Chunking test %d failed for %s\n", j, algo);
			testmgr_hexdump(result, digest_size);
			ret = -EINVAL;
			goto out;
		}
	}

	// Vectors of two or more chunks, continued across requests through an
	// exported state, at offset 0 only.
	j = 0;
	for (i = 0; i < tcount && !align_offset; i++) {
		const struct hash_test_vector *v = &tvecs[i];

		if (v->chunk_count < 2)
			continue;

		j++;
		memset(result, 0, digest_size);

		hash_buff = xbuf[0];
		memcpy(hash_buff, v->plaintext, v->chunk_sizes[0]);
		sg_init_one(&sg[0], hash_buff, v->chunk_sizes[0]);

		if (v->ksize) {
			ret = hash_setkey(tfm, key, v, j, algo, "test");
			if (ret)
				goto out;
		}

		ahash_request_set_crypt(req, sg, result, v->chunk_sizes[0]);
		ret = tcrypt_wait(crypto_ahash_init(req), &tresult);
		if (ret) {
			pr_err("alg: hash: init failed on test %d for %s: ret=%d\n", j, algo, -ret);
			goto out;
		}
		ret = tcrypt_wait(crypto_ahash_update(req), &tresult);
		if (ret) {
			pr_err("alg: hash: update failed on test %d for %s: ret=%d\n", j, algo, -ret);
			goto out;
		}

		temp = v->chunk_sizes[0];
		for (k = 1; k < v->chunk_count; k++) {
			ret = ahash_partial_update(&req, tfm, v, hash_buff, k, temp, &sg[0], algo, result, &tresult);
			if (ret) {
				pr_err("alg: hash: partial update failed on test %d for %s: ret=%d\n", j, algo, -ret);
				goto out;
			}
			temp += v->chunk_sizes[k];
		}

		ret = tcrypt_wait(crypto_ahash_final(req), &tresult);
		if (ret) {
			pr_err("alg: hash: final failed on test %d for %s: ret=%d\n", j, algo, -ret);
			goto out;
		}

		if (memcmp(result, v->digest, digest_size)) {
			pr_err("alg: hash: Partial Test %d failed for %s\n", j, algo);
			testmgr_hexdump(result, digest_size);
			ret = -EINVAL;
			goto out;
		}
	}

	ret = 0;

out:
	if (req)
		ahash_request_free(req);
	testmgr_free_buf(xbuf);
out_nobuf:
	kzfree(key);
	kfree(result);
	return ret;
}

int test_hash(struct crypto_ahash *tfm, const struct hash_test_vector *tvecs, unsigned int tcount, bool use_digest)
{
	unsigned int alignmask = crypto_ahash_alignmask(tfm);
	int ret;

	ret = __test_hash(tfm, tvecs, tcount, use_digest, 0);
	if (ret)
		return ret;
	ret = __test_hash(tfm, tvecs, tcount, use_digest, 1);
	if (ret)
		return ret;
	if (alignmask)
		ret = __test_hash(tfm, tvecs, tcount, use_digest, (int)alignmask + 1);
	return ret;
}

int test_comp(struct crypto_comp *tfm, const struct comp_test_vector *ctemplate,
              const struct comp_test_vector *dtemplate, unsigned int ctcount, unsigned int dtcount)
{
	const char *algo = crypto_tfm_alg_driver_name(&tfm->base);
	int ret = -ENOMEM;
	unsigned int i, dlen, ilen;

	char *output = (char *)kmalloc(COMP_BUF_SIZE, GFP_KERNEL);
	char *decomp_output = (char *)kmalloc(COMP_BUF_SIZE, GFP_KERNEL);
	if (!output || !decomp_output)
		goto out;

	for (i = 0; i < ctcount; i++) {
		ilen = (unsigned int)ctemplate[i].inlen;
		dlen = COMP_BUF_SIZE;
		memset(output, 0, COMP_BUF_SIZE);
		memset(decomp_output, 0, COMP_BUF_SIZE);

		ret = crypto_comp_compress(tfm, (const u8 *)ctemplate[i].input, ilen, (u8 *)output, &dlen);
		if (ret) {
			pr_err("alg: comp: compression failed on test %d for %s: ret=%d\n", i + 1, algo, -ret);
			goto out;
		}

		ilen = dlen;
		dlen = COMP_BUF_SIZE;
		ret = crypto_comp_decompress(tfm, (const u8 *)output, ilen, (u8 *)decomp_output, &dlen);
		if (ret) {
			pr_err("alg: comp: compression failed: decompress: on test %d for %s failed: ret=%d\n", i + 1, algo,
			       -ret);
			goto out;
		}

		if ((int)dlen != ctemplate[i].inlen) {
			pr_err("alg: comp: Compression test %d failed for %s: output len = %d\n", i + 1, algo, dlen);
			ret = -EINVAL;
			goto out;
		}
		if (memcmp(decomp_output, ctemplate[i].input, ctemplate[i].inlen)) {
			pr_err("alg: comp: compression failed: output differs: on test %d for %s\n", i + 1, algo);
			testmgr_hexdump(decomp_output, dlen);
			ret = -EINVAL;
			goto out;
		}
	}

	for (i = 0; i < dtcount; i++) {
		ilen = (unsigned int)dtemplate[i].inlen;
		dlen = COMP_BUF_SIZE;
		memset(decomp_output, 0, COMP_BUF_SIZE);

		ret = crypto_comp_decompress(tfm, (const u8 *)dtemplate[i].input, ilen, (u8 *)decomp_output, &dlen);
		if (ret) {
			pr_err("alg: comp: decompression failed on test %d for %s: ret=%d\n", i + 1, algo, -ret);
			goto out;
		}
		if ((int)dlen != dtemplate[i].outlen) {
			pr_err("alg: comp: Decompression test %d failed for %s: output len = %d\n", i + 1, algo, dlen);
			ret = -EINVAL;
			goto out;
		}
		if (memcmp(decomp_output, dtemplate[i].output, dlen)) {
			pr_err("alg: comp: Decompression test %d failed for %s\n", i + 1, algo);
			testmgr_hexdump(decomp_output, dlen);
			ret = -EINVAL;
			goto out;
		}
	}
	ret = 0;

out:
	kfree(decomp_output);
	kfree(output);
	return ret;
}

int acomp_run(struct acomp_req *req, struct tcrypt_result *result, bool compress)
{
	init_completion(&result->completion);
	return tcrypt_wait(compress ? crypto_acomp_compress(req) : crypto_acomp_decompress(req), result);
}

int test_acomp(struct crypto_acomp *tfm, const struct comp_test_vector *ctemplate,
               const struct comp_test_vector *dtemplate, unsigned int ctcount, unsigned int dtcount)
{
	const char *algo = crypto_tfm_alg_driver_name(crypto_acomp_tfm(tfm));
	struct scatterlist src, dst;
	struct tcrypt_result result;
	unsigned int i, ilen, dlen;
	int ret = -ENOMEM;

	char *output = (char *)kmalloc(COMP_BUF_SIZE, GFP_KERNEL);
	char *decomp_out = (char *)kmalloc(COMP_BUF_SIZE, GFP_KERNEL);
	if (!output || !decomp_out)
		goto out;

	for (i = 0; i < ctcount; i++) {
		ilen = (unsigned int)ctemplate[i].inlen;
		dlen = COMP_BUF_SIZE;

		char *input_vec = (char *)kmemdup(ctemplate[i].input, ilen, GFP_KERNEL);
		if (!input_vec) {
			ret = -ENOMEM;
			goto out;
		}
		memset(output, 0, dlen);
		sg_init_one(&src, input_vec, ilen);
		sg_init_one(&dst, output, dlen);

		struct acomp_req *req = acomp_request_alloc(tfm);
		if (!req) {
			pr_err("alg: acomp: request alloc failed for %s\n", algo);
			kfree(input_vec);
			ret = -ENOMEM;
			goto out;
		}
		acomp_request_set_params(req, &src, &dst, ilen, dlen);
		acomp_request_set_callback(req, REQ_MAY_BACKLOG, tcrypt_complete, &result);

		ret = acomp_run(req, &result, true);
		if (!ret) {
			// The round trip: decompress what was produced.
			ilen = req->dlen;
			dlen = COMP_BUF_SIZE;
			sg_init_one(&src, output, ilen);
			sg_init_one(&dst, decomp_out, dlen);
			acomp_request_set_params(req, &src, &dst, ilen, dlen);
			ret = acomp_run(req, &result, false);
		}
		if (ret) {
			pr_err("alg: acomp: compression failed on test %d for %s: ret=%d\n", i + 1, algo, -ret);
		} else if ((int)req->dlen != ctemplate[i].inlen) {
			pr_err("alg: acomp: Compression test %d failed for %s: output len = %d\n", i + 1, algo, req->dlen);
			ret = -EINVAL;
		} else if (memcmp(input_vec, decomp_out, req->dlen)) {
			pr_err("alg: acomp: Compression test %d failed for %s\n", i + 1, algo);
			testmgr_hexdump(output, req->dlen);
			ret = -EINVAL;
		}
		kfree(input_vec);
		acomp_request_free(req);
		if (ret)
			goto out;
	}

	for (i = 0; i < dtcount; i++) {
		ilen = (unsigned int)dtemplate[i].inlen;
		dlen = COMP_BUF_SIZE;

		char *input_vec = (char *)kmemdup(dtemplate[i].input, ilen, GFP_KERNEL);
		if (!input_vec) {
			ret = -ENOMEM;
			goto out;
		}
		memset(output, 0, dlen);
		sg_init_one(&src, input_vec, ilen);
		sg_init_one(&dst, output, dlen);

		struct acomp_req *req = acomp_request_alloc(tfm);
		if (!req) {
			pr_err("alg: acomp: request alloc failed for %s\n", algo);
			kfree(input_vec);
			ret = -ENOMEM;
			goto out;
		}
		acomp_request_set_params(req, &src, &dst, ilen, dlen);
		acomp_request_set_callback(req, REQ_MAY_BACKLOG, tcrypt_complete, &result);

		ret = acomp_run(req, &result, false);
		if (ret) {
			pr_err("alg: acomp: decompression failed on test %d for %s: ret=%d\n", i + 1, algo, -ret);
		} else if ((int)req->dlen != dtemplate[i].outlen) {
			pr_err("alg: acomp: Decompression test %d failed for %s: output len = %d\n", i + 1, algo,
			       req->dlen);
			ret = -EINVAL;
		} else if (memcmp(output, dtemplate[i].output, req->dlen)) {
			pr_err("alg: acomp: Decompression test %d failed for %s\n", i + 1, algo);
			testmgr_hexdump(output, req->dlen);
			ret = -EINVAL;
		}
		kfree(input_vec);
		acomp_request_free(req);
		if (ret)
			goto out;
	}
	ret = 0;

out:
	kfree(decomp_out);
	kfree(output);
	return ret;
}

int test_cprng(struct crypto_rng *tfm, const struct cprng_test_vector *tvecs, unsigned int tcount)
{
	const char *algo = crypto_tfm_alg_driver_name(crypto_rng_tfm(tfm));
	unsigned int seedsize = crypto_rng_seedsize(tfm);
	u8 result[32];
	int err = 0;

	u8 *seed = (u8 *)kmalloc(seedsize, GFP_KERNEL);
	if (!seed) {
		pr_err("alg: cprng: Failed to allocate seed space for %s\n", algo);
		return -ENOMEM;
	}

	for (unsigned int i = 0; i < tcount; i++) {
		const struct cprng_test_vector *v = &tvecs[i];

		memset(result, 0, sizeof(result));
		memcpy(seed, v->v, v->vlen);
		memcpy(seed + v->vlen, v->key, v->klen);
		memcpy(seed + v->vlen + v->klen, v->dt, v->dtlen);

		err = crypto_rng_reset(tfm, seed, seedsize);
		if (err) {
			pr_err("alg: cprng: Failed to reset rng for %s\n", algo);
			goto out;
		}

		for (unsigned int j = 0; j < v->loops; j++) {
			err = crypto_rng_get_bytes(tfm, result, v->rlen);
			if (err < 0) {
				pr_err("alg: cprng: Failed to obtain the correct amount of random data for %s (requested "
				       "%d)\n",
				       algo, v->rlen);
				goto out;
			}
		}

		if (memcmp(result, v->result, v->rlen)) {
			pr_err("alg: cprng: Test %d failed for %s\n", i, algo);
			testmgr_hexdump(result, v->rlen);
			err = -EINVAL;
			goto out;
		}
	}
	err = 0;

out:
	kzfree(seed);
	return err;
}

// One DRBG run with the vector's entropy: non-zero when the output differs
// or a step failed.
int drbg_cavs_test(const struct drbg_test_vector *test, bool pr, const char *driver, u32 type, u32 mask)
{
	int ret;

	u8 *buf = (u8 *)kzalloc(test->expectedlen, GFP_KERNEL);
	if (!buf)
		return -ENOMEM;

	struct crypto_rng *drng = crypto_alloc_rng(driver, type, mask);
	if (IS_ERR(drng)) {
		pr_err("alg: drbg: could not allocate DRNG handle for %s\n", driver);
		kzfree(buf);
		return -ENOMEM;
	}

	crypto_rng_set_entropy(drng, test->entropy, (unsigned int)test->entropylen);
	ret = crypto_rng_reset(drng, test->pers, (unsigned int)test->perslen);
	if (ret) {
		pr_err("alg: drbg: Failed to reset rng\n");
		goto outbuf;
	}

	if (pr)
		crypto_rng_set_entropy(drng, test->entpra, (unsigned int)test->entprlen);
	ret = crypto_rng_generate(drng, test->addtla, (unsigned int)test->addtllen, buf, (unsigned int)test->expectedlen);
	if (ret < 0) {
		pr_err("alg: drbg: could not obtain random data for driver %s\n", driver);
		goto outbuf;
	}

	if (pr)
		crypto_rng_set_entropy(drng, test->entprb, (unsigned int)test->entprlen);
	ret = crypto_rng_generate(drng, test->addtlb, (unsigned int)test->addtllen, buf, (unsigned int)test->expectedlen);
	if (ret < 0) {
		pr_err("alg: drbg: could not obtain random data for driver %s\n", driver);
		goto outbuf;
	}

	ret = memcmp(test->expected, buf, test->expectedlen);

outbuf:
	crypto_free_rng(drng);
	kzfree(buf);
	return ret;
}

int do_test_kpp(struct crypto_kpp *tfm, const struct kpp_test_vector *vec, const char *alg)
{
	struct tcrypt_result result;
	struct scatterlist src, dst;
	void *a_public = nullptr, *a_ss = nullptr, *shared_secret = nullptr, *input_buf = nullptr;
	unsigned int out_len_max;
	int err = -ENOMEM;

	struct kpp_request *req = kpp_request_alloc(tfm, GFP_KERNEL);
	if (!req)
		return err;

	init_completion(&result.completion);

	err = crypto_kpp_set_secret(tfm, vec->secret, vec->secret_size);
	if (err < 0)
		goto free_req;

	out_len_max = crypto_kpp_maxsize(tfm);
	void *output_buf;
	output_buf = kzalloc(out_len_max, GFP_KERNEL);
	if (!output_buf) {
		err = -ENOMEM;
		goto free_req;
	}

	// Party A's public value.
	req->src = nullptr;
	req->src_len = 0;
	sg_init_one(&dst, output_buf, out_len_max);
	req->dst = &dst;
	req->dst_len = out_len_max;
	req->base.callback = tcrypt_complete;
	req->base.data = &result;
	req->base.flags = REQ_MAY_BACKLOG;

	err = tcrypt_wait(crypto_kpp_generate_public_key(req), &result);
	if (err) {
		pr_err("alg: %s: Party A: generate public key test failed. err %d\n", alg, err);
		goto free_output;
	}

	if (vec->genkey) {
		a_public = kmemdup(output_buf, out_len_max, GFP_KERNEL);
		if (!a_public) {
			err = -ENOMEM;
			goto free_output;
		}
	} else if (memcmp(vec->expected_a_public, scatterwalk_sg_virt(req->dst), vec->expected_a_public_size)) {
		pr_err("alg: %s: Party A: generate public key test failed. Invalid output\n", alg);
		err = -EINVAL;
		goto free_output;
	}

	// The shared secret from B's public value.
	input_buf = kmemdup(vec->b_public, vec->b_public_size, GFP_KERNEL);
	if (!input_buf) {
		err = -ENOMEM;
		goto free_output;
	}
	sg_init_one(&src, input_buf, vec->b_public_size);
	sg_init_one(&dst, output_buf, out_len_max);
	req->src = &src;
	req->src_len = vec->b_public_size;
	req->dst = &dst;
	req->dst_len = out_len_max;

	err = tcrypt_wait(crypto_kpp_compute_shared_secret(req), &result);
	if (err) {
		pr_err("alg: %s: Party A: compute shared secret test failed. err %d\n", alg, err);
		goto free_all;
	}

	if (vec->genkey) {
		a_ss = kmemdup(scatterwalk_sg_virt(req->dst), vec->expected_ss_size, GFP_KERNEL);
		if (!a_ss) {
			err = -ENOMEM;
			goto free_all;
		}

		err = crypto_kpp_set_secret(tfm, vec->b_secret, vec->b_secret_size);
		if (err < 0)
			goto free_all;

		sg_init_one(&src, a_public, vec->expected_a_public_size);
		sg_init_one(&dst, output_buf, out_len_max);
		req->src = &src;
		req->src_len = vec->expected_a_public_size;
		req->dst = &dst;
		req->dst_len = out_len_max;
		err = tcrypt_wait(crypto_kpp_compute_shared_secret(req), &result);
		if (err) {
			pr_err("alg: %s: Party B: compute shared secret failed. err %d\n", alg, err);
			goto free_all;
		}
		shared_secret = a_ss;
	} else {
		shared_secret = (void *)vec->expected_ss;
	}

	if (memcmp(shared_secret, scatterwalk_sg_virt(req->dst), vec->expected_ss_size)) {
		pr_err("alg: %s: compute shared secret test failed. Invalid output\n", alg);
		err = -EINVAL;
	}

free_all:
	kzfree(a_ss);
	kfree(input_buf);
free_output:
	kzfree(a_public);
	kzfree(output_buf);
free_req:
	kpp_request_free(req);
	return err;
}

int test_akcipher_one(struct crypto_akcipher *tfm, const struct akcipher_test_vector *vecs)
{
	char *xbuf[XBUFSIZE];
	struct tcrypt_result result;
	struct scatterlist src, dst, src_tab[2];
	void *outbuf_enc = nullptr, *outbuf_dec = nullptr;
	unsigned int out_len_max, out_len;
	int err = -ENOMEM;

	if (testmgr_alloc_buf(xbuf))
		return err;

	struct akcipher_request *req = akcipher_request_alloc(tfm, GFP_KERNEL);
	if (!req)
		goto free_xbuf;

	init_completion(&result.completion);

	if (vecs->public_key_vec)
		err = crypto_akcipher_set_pub_key(tfm, vecs->key, vecs->key_len);
	else
		err = crypto_akcipher_set_priv_key(tfm, vecs->key, vecs->key_len);
	if (err)
		goto free_req;

	err = -ENOMEM;
	out_len_max = crypto_akcipher_maxsize(tfm);
	outbuf_enc = kzalloc(out_len_max, GFP_KERNEL);
	if (!outbuf_enc)
		goto free_req;

	if (WARN_ON(vecs->m_size > PAGE_SIZE || vecs->m_size < 8)) {
		err = -EINVAL;
		goto free_all;
	}
	memcpy(xbuf[0], vecs->m, vecs->m_size);

	// The message in two entries: its first 8 bytes and the rest.
	sg_init_table(src_tab, 2);
	sg_set_buf(&src_tab[0], xbuf[0], 8);
	sg_set_buf(&src_tab[1], xbuf[0] + 8, vecs->m_size - 8);
	sg_init_one(&dst, outbuf_enc, out_len_max);
	akcipher_request_set_crypt(req, src_tab, &dst, vecs->m_size, out_len_max);
	akcipher_request_set_callback(req, REQ_MAY_BACKLOG, tcrypt_complete, &result);

	err = tcrypt_wait(vecs->siggen_sigver_test ? crypto_akcipher_sign(req) : crypto_akcipher_encrypt(req), &result);
	if (err) {
		pr_err("alg: akcipher: encrypt test failed. err %d\n", err);
		goto free_all;
	}
	if (req->dst_len != vecs->c_size) {
		pr_err("alg: akcipher: encrypt test failed. Invalid output len\n");
		err = -EINVAL;
		goto free_all;
	}
	if (memcmp(vecs->c, outbuf_enc, vecs->c_size)) {
		pr_err("alg: akcipher: encrypt test failed. Invalid output\n");
		testmgr_hexdump(outbuf_enc, vecs->c_size);
		err = -EINVAL;
		goto free_all;
	}

	// A public key cannot run the other direction.
	if (vecs->public_key_vec) {
		err = 0;
		goto free_all;
	}

	outbuf_dec = kzalloc(out_len_max, GFP_KERNEL);
	if (!outbuf_dec) {
		err = -ENOMEM;
		goto free_all;
	}
	if (WARN_ON(vecs->c_size > PAGE_SIZE)) {
		err = -EINVAL;
		goto free_all;
	}
	memcpy(xbuf[0], vecs->c, vecs->c_size);

	sg_init_one(&src, xbuf[0], vecs->c_size);
	sg_init_one(&dst, outbuf_dec, out_len_max);
	init_completion(&result.completion);
	akcipher_request_set_crypt(req, &src, &dst, vecs->c_size, out_len_max);

	err = tcrypt_wait(vecs->siggen_sigver_test ? crypto_akcipher_verify(req) : crypto_akcipher_decrypt(req), &result);
	if (err) {
		pr_err("alg: akcipher: decrypt test failed. err %d\n", err);
		goto free_all;
	}
	out_len = req->dst_len;
	if (out_len < vecs->m_size) {
		pr_err("alg: akcipher: decrypt test failed. Invalid output len %u\n", out_len);
		err = -EINVAL;
		goto free_all;
	}
	// Zero bytes, then exactly the message at the end.
	if (memchr_inv(outbuf_dec, 0, out_len - vecs->m_size) ||
	    memcmp(vecs->m, (u8 *)outbuf_dec + out_len - vecs->m_size, vecs->m_size)) {
		pr_err("alg: akcipher: decrypt test failed. Invalid output\n");
		testmgr_hexdump(outbuf_dec, out_len);
		err = -EINVAL;
	}

free_all:
	kzfree(outbuf_dec);
	kzfree(outbuf_enc);
free_req:
	akcipher_request_free(req);
free_xbuf:
	testmgr_free_buf(xbuf);
	return err;
}

} // namespace

extern "C" int alg_test_hash(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	struct crypto_ahash *tfm = crypto_alloc_ahash(driver, type, mask);
	if (IS_ERR(tfm)) {
		pr_err("alg: hash: Failed to load transform for %s: %ld\n", driver, PTR_ERR(tfm));
		return (int)PTR_ERR(tfm);
	}

	int err = test_hash(tfm, desc->suite.hash.vecs, desc->suite.hash.count, true);
	if (!err)
		err = test_hash(tfm, desc->suite.hash.vecs, desc->suite.hash.count, false);

	crypto_free_ahash(tfm);
	return err;
}

extern "C" int alg_test_crc32c(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	int err = alg_test_hash(desc, driver, type, mask);
	if (err)
		return err;

	struct crypto_shash *tfm = crypto_alloc_shash(driver, type, mask);
	if (IS_ERR(tfm)) {
		pr_err("alg: crc32c: Failed to load transform for %s: %ld\n", driver, PTR_ERR(tfm));
		return (int)PTR_ERR(tfm);
	}

	// Finalising a running value yields its complement.
	SHASH_DESC_ON_STACK(shash, tfm);
	u32 *ctx = (u32 *)shash_desc_ctx(shash);
	u32 val;

	shash->tfm = tfm;
	shash->flags = 0;
	*ctx = 420553207;  // 0x191121f7
	err = crypto_shash_final(shash, (u8 *)&val);
	if (err) {
		pr_err("alg: crc32c: Operation failed for %s: %d\n", driver, err);
	} else if (val != ~420553207U) {
		pr_err("alg: crc32c: Test failed for %s: %d\n", driver, (int)val);
		err = -EINVAL;
	}

	crypto_free_shash(tfm);
	return err;
}

extern "C" int alg_test_comp(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	int err;

	if ((type & CRYPTO_ALG_TYPE_ACOMPRESS_MASK) == CRYPTO_ALG_TYPE_ACOMPRESS) {
		struct crypto_acomp *acomp = crypto_alloc_acomp(driver, type, mask);
		if (IS_ERR(acomp)) {
			pr_err("alg: acomp: Failed to load transform for %s: %ld\n", driver, PTR_ERR(acomp));
			return (int)PTR_ERR(acomp);
		}
		err = test_acomp(acomp, desc->suite.comp.enc.vecs, desc->suite.comp.dec.vecs, desc->suite.comp.enc.count,
		                 desc->suite.comp.dec.count);
		crypto_free_acomp(acomp);
	} else {
		struct crypto_comp *comp = crypto_alloc_comp(driver, type, mask);
		if (IS_ERR(comp)) {
			pr_err("alg: comp: Failed to load transform for %s: %ld\n", driver, PTR_ERR(comp));
			return (int)PTR_ERR(comp);
		}
		err = test_comp(comp, desc->suite.comp.enc.vecs, desc->suite.comp.dec.vecs, desc->suite.comp.enc.count,
		                desc->suite.comp.dec.count);
		crypto_free_comp(comp);
	}
	return err;
}

extern "C" int alg_test_cprng(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	struct crypto_rng *rng = crypto_alloc_rng(driver, type, mask);
	if (IS_ERR(rng)) {
		pr_err("alg: cprng: Failed to load transform for %s: %ld\n", driver, PTR_ERR(rng));
		return (int)PTR_ERR(rng);
	}

	int err = test_cprng(rng, desc->suite.cprng.vecs, desc->suite.cprng.count);
	crypto_free_rng(rng);
	return err;
}

extern "C" int alg_test_drbg(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	bool pr = !memcmp(driver, "drbg_pr_", 8);

	for (unsigned int i = 0; i < desc->suite.drbg.count; i++) {
		if (drbg_cavs_test(&desc->suite.drbg.vecs[i], pr, driver, type, mask)) {
			pr_err("alg: drbg: Test %d failed for %s\n", i, driver);
			return -EINVAL;
		}
	}
	return 0;
}

extern "C" int alg_test_kpp(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	struct crypto_kpp *tfm = crypto_alloc_kpp(driver, type, mask);
	int err = 0;

	if (IS_ERR(tfm)) {
		pr_err("alg: kpp: Failed to load tfm for %s: %ld\n", driver, PTR_ERR(tfm));
		return (int)PTR_ERR(tfm);
	}

	for (unsigned int i = 0; i < desc->suite.kpp.count; i++) {
		err = do_test_kpp(tfm, &desc->suite.kpp.vecs[i], desc->name);
		if (err) {
			pr_err("alg: %s: test failed on vector %d, err=%d\n", desc->name, i + 1, err);
			break;
		}
	}

	crypto_free_kpp(tfm);
	return err;
}

extern "C" int alg_test_akcipher(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask)
{
	struct crypto_akcipher *tfm = crypto_alloc_akcipher(driver, type, mask);
	int err = 0;

	if (IS_ERR(tfm)) {
		pr_err("alg: akcipher: Failed to load tfm for %s: %ld\n", driver, PTR_ERR(tfm));
		return (int)PTR_ERR(tfm);
	}

	for (unsigned int i = 0; i < desc->suite.akcipher.count; i++) {
		err = test_akcipher_one(tfm, &desc->suite.akcipher.vecs[i]);
		if (err) {
			pr_err("alg: akcipher: test %d failed for %s, err=%d\n", i + 1, crypto_tfm_alg_driver_name(&tfm->base),
			       err);
			break;
		}
	}

	crypto_free_akcipher(tfm);
	return err;
}
