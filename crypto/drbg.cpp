// The deterministic random bit generators of SP 800-90A that answer to
// "stdrng": CTR_DRBG (AES with the derivation function), Hash_DRBG and
// HMAC_DRBG, each registered with and without prediction resistance. Seeds
// come from the system random pool (and the CPU jitter source while the
// pool is not yet fully seeded), or from test entropy installed by the
// self-tests.
#include <zorva/crypto/drbg.h>
#include <zorva/crypto/rng.h>
#include <zorva/crypto/hash.h>
#include <zorva/crypto/skcipher.h>
#include <zorva/crypto/algapi.h>
#include <zorva/completion.h>
#include <zorva/workqueue.h>
#include <zorva/scatterlist.h>
#include <zorva/random.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/mutex.h>
#include <zorva/slab.h>
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

// Mechanism (bits 0-2) and security strength (bits 3-5) of a core.
constexpr u32 DRBG_CTR = 0x1;
constexpr u32 DRBG_HMAC = 0x2;
constexpr u32 DRBG_HASH = 0x4;
constexpr u32 DRBG_TYPE_MASK = 0x7;
constexpr u32 DRBG_STRENGTH128 = 0x08;
constexpr u32 DRBG_STRENGTH192 = 0x10;
constexpr u32 DRBG_STRENGTH256 = 0x20;
constexpr u32 DRBG_STRENGTH_MASK = 0x38;

constexpr unsigned int DRBG_MAX_REQUEST_BYTES = 1u << 16;
constexpr u64 DRBG_MAX_ADDTL = 1ull << 35;
constexpr u64 DRBG_MAX_REQUESTS = 1ull << 48;
// While the jitter source feeds the seed, reseed often.
constexpr u64 DRBG_JITTER_REQUESTS = 50;
constexpr unsigned int DRBG_CTR_NULL_LEN = 128;
constexpr unsigned int DRBG_OUTSCRATCHLEN = DRBG_CTR_NULL_LEN;

struct drbg_core_record {
	u32 flags;
	u8 statelen;
	u8 blocklen_bytes;
	char name[CRYPTO_MAX_ALG_NAME];
	char backend_name[CRYPTO_MAX_ALG_NAME];
};

constexpr drbg_core_record drbg_cores[] = {
	{DRBG_CTR | DRBG_STRENGTH128, 32, 16, "ctr_aes128", "aes"},
	{DRBG_CTR | DRBG_STRENGTH192, 40, 16, "ctr_aes192", "aes"},
	{DRBG_CTR | DRBG_STRENGTH256, 48, 16, "ctr_aes256", "aes"},
	{DRBG_HASH | DRBG_STRENGTH128, 55, 20, "sha1", "sha1"},
	{DRBG_HASH | DRBG_STRENGTH256, 111, 48, "sha384", "sha384"},
	{DRBG_HASH | DRBG_STRENGTH256, 111, 64, "sha512", "sha512"},
	{DRBG_HASH | DRBG_STRENGTH256, 55, 32, "sha256", "sha256"},
	{DRBG_HMAC | DRBG_STRENGTH128, 20, 20, "hmac_sha1", "hmac(sha1)"},
	{DRBG_HMAC | DRBG_STRENGTH256, 48, 48, "hmac_sha384", "hmac(sha384)"},
	{DRBG_HMAC | DRBG_STRENGTH256, 64, 64, "hmac_sha512", "hmac(sha512)"},
	{DRBG_HMAC | DRBG_STRENGTH256, 32, 32, "hmac_sha256", "hmac(sha256)"},
};
constexpr int kCores = (int)ARRAY_SIZE(drbg_cores);

// A string of input: seed material, personalization or additional input.
struct drbg_string {
	const u8 *buf;
	size_t len;
	struct list_head list;
};

inline void drbg_string_fill(struct drbg_string *string, const u8 *buf, size_t len)
{
	string->buf = buf;
	string->len = len;
	INIT_LIST_HEAD(&string->list);
}

struct drbg_state_record;

struct drbg_state_ops {
	int (*update)(struct drbg_state_record *drbg, struct list_head *seed, int reseed);
	int (*generate)(struct drbg_state_record *drbg, u8 *buf, unsigned int buflen, struct list_head *addtl);
	int (*crypto_init)(struct drbg_state_record *drbg);
	int (*crypto_fini)(struct drbg_state_record *drbg);
};

struct drbg_state_record {
	struct mutex drbg_mutex;
	u8 *V;
	u8 *Vbuf;
	u8 *C;
	u8 *Cbuf;
	size_t reseed_ctr;
	u64 reseed_threshold;
	u8 *scratchpad;
	u8 *scratchpadbuf;
	void *priv_data;  // the hash descriptor or the block cipher
	struct crypto_skcipher *ctr_handle;
	struct skcipher_request *ctr_req;
	u8 *ctr_null_value_buf;
	u8 *ctr_null_value;
	u8 *outscratchpadbuf;
	u8 *outscratchpad;
	struct completion ctr_completion;
	int ctr_async_err;
	bool seeded;
	bool pr;
	struct work_item seed_work;
	struct crypto_rng *jent;
	const struct drbg_state_ops *d_ops;
	const struct drbg_core_record *core;
	struct drbg_string test_data;
	bool test_data_set;
	struct random_ready_callback random_ready;
	bool random_ready_registered;
};

inline unsigned int drbg_statelen(struct drbg_state_record *drbg) { return drbg->core ? drbg->core->statelen : 0; }
inline unsigned int drbg_blocklen(struct drbg_state_record *drbg)
{
	return drbg->core ? drbg->core->blocklen_bytes : 0;
}
inline unsigned int drbg_keylen(struct drbg_state_record *drbg) { return drbg_statelen(drbg) - drbg_blocklen(drbg); }

// Security strength in octets; an unknown strength counts as 256 bits.
inline unsigned int drbg_sec_strength(u32 flags)
{
	switch (flags & DRBG_STRENGTH_MASK) {
	case DRBG_STRENGTH128:
		return 16;
	case DRBG_STRENGTH192:
		return 24;
	default:
		return 32;
	}
}

inline void drbg_cpu_to_be32(u32 val, u8 *buf) { crypto_store_be32(buf, val); }

// dst += add, both big-endian numbers (dst the longer).
void drbg_add_buf(u8 *dst, size_t dstlen, const u8 *add, size_t addlen)
{
	u8 *dstptr = dst + (dstlen - 1);
	const u8 *addptr = add + (addlen - 1);
	unsigned int remainder = 0;
	size_t len = addlen;

	while (len) {
		remainder += *dstptr + *addptr;
		*dstptr = remainder & 0xff;
		remainder >>= 8;
		len--;
		dstptr--;
		addptr--;
	}
	len = dstlen - addlen;
	while (len && remainder > 0) {
		remainder = *dstptr + 1;
		*dstptr = remainder & 0xff;
		remainder >>= 8;
		len--;
		dstptr--;
	}
}

// ---- The hash and HMAC back end ----

int drbg_init_hash_kernel(struct drbg_state_record *drbg)
{
	struct crypto_shash *tfm = crypto_alloc_shash(drbg->core->backend_name, 0, 0);
	if (IS_ERR(tfm)) {
		pr_info("DRBG: could not allocate digest TFM handle: %s\n", drbg->core->backend_name);
		return (int)PTR_ERR(tfm);
	}
	// A descriptor with its running state behind it.
	struct shash_desc *desc =
		(struct shash_desc *)kzalloc(sizeof(struct shash_desc) + crypto_shash_descsize(tfm), GFP_KERNEL);
	if (!desc) {
		crypto_free_shash(tfm);
		return -ENOMEM;
	}
	desc->tfm = tfm;
	desc->flags = 0;
	drbg->priv_data = desc;
	return 0;
}

int drbg_fini_hash_kernel(struct drbg_state_record *drbg)
{
	struct shash_desc *desc = (struct shash_desc *)drbg->priv_data;
	if (desc) {
		crypto_free_shash(desc->tfm);
		kzfree(desc);
	}
	drbg->priv_data = nullptr;
	return 0;
}

void drbg_kcapi_hmacsetkey(struct drbg_state_record *drbg, const u8 *key)
{
	struct shash_desc *desc = (struct shash_desc *)drbg->priv_data;
	crypto_shash_setkey(desc->tfm, key, drbg_statelen(drbg));
}

int drbg_kcapi_hash(struct drbg_state_record *drbg, u8 *outval, const struct list_head *in)
{
	struct shash_desc *desc = (struct shash_desc *)drbg->priv_data;
	struct drbg_string *input;

	crypto_shash_init(desc);
	list_for_each_entry(input, in, list)
		crypto_shash_update(desc, input->buf, (unsigned int)input->len);
	return crypto_shash_final(desc, outval);
}

// ---- HMAC_DRBG (10.1.2) ----

int drbg_hmac_update(struct drbg_state_record *drbg, struct list_head *seed, int reseed)
{
	LIST_HEAD(seedlist);
	LIST_HEAD(vdatalist);
	struct drbg_string seed1, seed2, vdata;
	u8 prefix = 0;

	if (!reseed) {
		// 10.1.2.3 step 2: V = 0x01..., K = 0x00... (C cleared by the caller).
		memset(drbg->V, 1, drbg_statelen(drbg));
		drbg_kcapi_hmacsetkey(drbg, drbg->C);
	}

	drbg_string_fill(&seed1, drbg->V, drbg_statelen(drbg));
	list_add_tail(&seed1.list, &seedlist);
	drbg_string_fill(&seed2, &prefix, 1);
	list_add_tail(&seed2.list, &seedlist);
	if (seed)
		list_splice_tail_init(seed, &seedlist);

	drbg_string_fill(&vdata, drbg->V, drbg_statelen(drbg));
	list_add_tail(&vdata.list, &vdatalist);
	int ret = 0;
	for (int i = 2; 0 < i; i--) {
		// The first round uses 0x00, the second 0x01; without provided
		// data the second round is skipped (10.1.2.2 step 3).
		prefix = i == 1 ? 0x01 : 0x00;
		ret = drbg_kcapi_hash(drbg, drbg->C, &seedlist);
		if (ret)
			break;
		drbg_kcapi_hmacsetkey(drbg, drbg->C);
		ret = drbg_kcapi_hash(drbg, drbg->V, &vdatalist);
		if (ret || !seed)
			break;
	}
	// The provided strings go back to the caller's list.
	list_del(&seed1.list);
	list_del(&seed2.list);
	if (seed)
		list_splice_tail_init(&seedlist, seed);
	return ret;
}

int drbg_hmac_generate(struct drbg_state_record *drbg, u8 *buf, unsigned int buflen, struct list_head *addtl)
{
	unsigned int len = 0;
	struct drbg_string data;
	LIST_HEAD(datalist);
	int ret;

	if (addtl && !list_empty(addtl)) {
		ret = drbg_hmac_update(drbg, addtl, 1);
		if (ret)
			return ret;
	}

	drbg_string_fill(&data, drbg->V, drbg_statelen(drbg));
	list_add_tail(&data.list, &datalist);
	while (len < buflen) {
		ret = drbg_kcapi_hash(drbg, drbg->V, &datalist);
		if (ret)
			return ret;
		unsigned int outlen = min(drbg_blocklen(drbg), buflen - len);
		memcpy(buf + len, drbg->V, outlen);
		len += outlen;
	}

	ret = drbg_hmac_update(drbg, (addtl && !list_empty(addtl)) ? addtl : nullptr, 1);
	return ret ? ret : (int)len;
}

const drbg_state_ops drbg_hmac_ops = {drbg_hmac_update, drbg_hmac_generate, drbg_init_hash_kernel,
                                      drbg_fini_hash_kernel};

// ---- Hash_DRBG (10.1.1) ----

// Hash_df (10.4.1).
int drbg_hash_df(struct drbg_state_record *drbg, u8 *outval, size_t outlen, struct list_head *entropylist)
{
	u8 input[5];
	u8 *tmp = drbg->scratchpad + drbg_statelen(drbg);
	struct drbg_string data;
	size_t len = 0;
	int ret = 0;

	input[0] = 1;
	drbg_cpu_to_be32((u32)(outlen * 8), &input[1]);
	drbg_string_fill(&data, input, 5);
	list_add(&data.list, entropylist);

	while (len < outlen) {
		ret = drbg_kcapi_hash(drbg, tmp, entropylist);
		if (ret)
			break;
		input[0]++;
		size_t blocklen = min((size_t)drbg_blocklen(drbg), outlen - len);
		memcpy(outval + len, tmp, blocklen);
		len += blocklen;
	}
	list_del(&data.list);
	memset(tmp, 0, drbg_blocklen(drbg));
	return ret;
}

int drbg_hash_update(struct drbg_state_record *drbg, struct list_head *seed, int reseed)
{
	struct drbg_string data1, data2;
	LIST_HEAD(datalist);
	LIST_HEAD(datalist2);
	u8 *V = drbg->scratchpad;
	u8 prefix = 0x01;
	int ret;

	if (!seed)
		return -EINVAL;

	if (reseed) {
		// 10.1.1.3 step 1: 0x01 || V || seed material.
		memcpy(V, drbg->V, drbg_statelen(drbg));
		drbg_string_fill(&data1, &prefix, 1);
		list_add_tail(&data1.list, &datalist);
		drbg_string_fill(&data2, V, drbg_statelen(drbg));
		list_add_tail(&data2.list, &datalist);
	}
	list_splice_tail_init(seed, &datalist);

	ret = drbg_hash_df(drbg, drbg->V, drbg_statelen(drbg), &datalist);
	// The caller's strings go back to its list.
	if (reseed) {
		list_del(&data1.list);
		list_del(&data2.list);
	}
	list_splice_tail_init(&datalist, seed);
	if (ret)
		goto out;

	// C = Hash_df(0x00 || V).
	{
		u8 prefix0 = 0x00;
		struct drbg_string d1, d2;
		drbg_string_fill(&d1, &prefix0, 1);
		list_add_tail(&d1.list, &datalist2);
		drbg_string_fill(&d2, drbg->V, drbg_statelen(drbg));
		list_add_tail(&d2.list, &datalist2);
		ret = drbg_hash_df(drbg, drbg->C, drbg_statelen(drbg), &datalist2);
	}

out:
	memset(drbg->scratchpad, 0, drbg_statelen(drbg));
	return ret;
}

// 10.1.1.4 step 2: V += Hash(0x02 || V || additional input).
int drbg_hash_process_addtl(struct drbg_state_record *drbg, struct list_head *addtl)
{
	struct drbg_string data1, data2;
	LIST_HEAD(datalist);
	u8 prefix = 0x02;

	if (!addtl || list_empty(addtl))
		return 0;

	drbg_string_fill(&data1, &prefix, 1);
	drbg_string_fill(&data2, drbg->V, drbg_statelen(drbg));
	list_add_tail(&data1.list, &datalist);
	list_add_tail(&data2.list, &datalist);
	list_splice_tail_init(addtl, &datalist);
	int ret = drbg_kcapi_hash(drbg, drbg->scratchpad, &datalist);
	list_del(&data1.list);
	list_del(&data2.list);
	list_splice_tail_init(&datalist, addtl);
	if (!ret)
		drbg_add_buf(drbg->V, drbg_statelen(drbg), drbg->scratchpad, drbg_blocklen(drbg));
	memset(drbg->scratchpad, 0, drbg_blocklen(drbg));
	return ret;
}

// Hashgen (10.1.1.4).
int drbg_hash_hashgen(struct drbg_state_record *drbg, u8 *buf, unsigned int buflen)
{
	u8 *src = drbg->scratchpad;
	u8 *dst = drbg->scratchpad + drbg_statelen(drbg);
	struct drbg_string data;
	LIST_HEAD(datalist);
	unsigned int len = 0;
	int ret = 0;

	memcpy(src, drbg->V, drbg_statelen(drbg));
	drbg_string_fill(&data, src, drbg_statelen(drbg));
	list_add_tail(&data.list, &datalist);
	while (len < buflen) {
		ret = drbg_kcapi_hash(drbg, dst, &datalist);
		if (ret)
			break;
		unsigned int outlen = min(drbg_blocklen(drbg), buflen - len);
		memcpy(buf + len, dst, outlen);
		len += outlen;
		if (len < buflen)
			crypto_inc(src, drbg_statelen(drbg));
	}
	memset(drbg->scratchpad, 0, drbg_statelen(drbg) + drbg_blocklen(drbg));
	return ret ? ret : (int)len;
}

int drbg_hash_generate(struct drbg_state_record *drbg, u8 *buf, unsigned int buflen, struct list_head *addtl)
{
	struct drbg_string data1, data2;
	LIST_HEAD(datalist);
	u8 prefix = 0x03;
	u8 req[8];

	int ret = drbg_hash_process_addtl(drbg, addtl);
	if (ret)
		return ret;
	int len = drbg_hash_hashgen(drbg, buf, buflen);
	if (len < 0)
		return len;

	// H = Hash(0x03 || V); V = V + H + C + reseed counter.
	drbg_string_fill(&data1, &prefix, 1);
	list_add_tail(&data1.list, &datalist);
	drbg_string_fill(&data2, drbg->V, drbg_statelen(drbg));
	list_add_tail(&data2.list, &datalist);
	ret = drbg_kcapi_hash(drbg, drbg->scratchpad, &datalist);
	if (!ret) {
		drbg_add_buf(drbg->V, drbg_statelen(drbg), drbg->scratchpad, drbg_blocklen(drbg));
		drbg_add_buf(drbg->V, drbg_statelen(drbg), drbg->C, drbg_statelen(drbg));
		crypto_store_be64(req, drbg->reseed_ctr);
		drbg_add_buf(drbg->V, drbg_statelen(drbg), req, 8);
	}
	memset(drbg->scratchpad, 0, drbg_blocklen(drbg));
	return ret ? ret : len;
}

const drbg_state_ops drbg_hash_ops = {drbg_hash_update, drbg_hash_generate, drbg_init_hash_kernel,
                                      drbg_fini_hash_kernel};

// ---- CTR_DRBG with the derivation function (10.2.1) ----

void drbg_skcipher_cb(struct crypto_async_request *req, int error)
{
	struct drbg_state_record *drbg = (struct drbg_state_record *)req->data;

	if (error == -EINPROGRESS)
		return;
	drbg->ctr_async_err = error;
	complete(&drbg->ctr_completion);
}

int drbg_fini_sym_kernel(struct drbg_state_record *drbg)
{
	if (drbg->priv_data)
		crypto_free_cipher((struct crypto_cipher *)drbg->priv_data);
	drbg->priv_data = nullptr;
	if (drbg->ctr_req)
		skcipher_request_free(drbg->ctr_req);
	drbg->ctr_req = nullptr;
	if (drbg->ctr_handle)
		crypto_free_skcipher(drbg->ctr_handle);
	drbg->ctr_handle = nullptr;
	kfree(drbg->ctr_null_value_buf);
	drbg->ctr_null_value_buf = nullptr;
	drbg->ctr_null_value = nullptr;
	kfree(drbg->outscratchpadbuf);
	drbg->outscratchpadbuf = nullptr;
	drbg->outscratchpad = nullptr;
	return 0;
}

int drbg_init_sym_kernel(struct drbg_state_record *drbg)
{
	char ctr_name[CRYPTO_MAX_ALG_NAME];

	struct crypto_cipher *tfm = crypto_alloc_cipher(drbg->core->backend_name, 0, 0);
	if (IS_ERR(tfm)) {
		pr_info("DRBG: could not allocate cipher TFM handle: %s\n", drbg->core->backend_name);
		return (int)PTR_ERR(tfm);
	}
	drbg->priv_data = tfm;

	if (snprintf(ctr_name, CRYPTO_MAX_ALG_NAME, "ctr(%s)", drbg->core->backend_name) >= CRYPTO_MAX_ALG_NAME) {
		drbg_fini_sym_kernel(drbg);
		return -EINVAL;
	}
	struct crypto_skcipher *sk_tfm = crypto_alloc_skcipher(ctr_name, 0, 0);
	if (IS_ERR(sk_tfm)) {
		pr_info("DRBG: could not allocate CTR cipher TFM handle: %s\n", ctr_name);
		drbg_fini_sym_kernel(drbg);
		return (int)PTR_ERR(sk_tfm);
	}
	drbg->ctr_handle = sk_tfm;
	init_completion(&drbg->ctr_completion);

	struct skcipher_request *req = skcipher_request_alloc(sk_tfm, GFP_KERNEL);
	if (!req) {
		pr_info("DRBG: could not allocate request queue\n");
		drbg_fini_sym_kernel(drbg);
		return -ENOMEM;
	}
	drbg->ctr_req = req;
	skcipher_request_set_callback(req, REQ_MAY_BACKLOG, drbg_skcipher_cb, drbg);

	unsigned int alignmask = crypto_skcipher_alignmask(sk_tfm);
	drbg->ctr_null_value_buf = (u8 *)kzalloc(DRBG_CTR_NULL_LEN + alignmask, GFP_KERNEL);
	drbg->outscratchpadbuf = (u8 *)kmalloc(DRBG_OUTSCRATCHLEN + alignmask, GFP_KERNEL);
	if (!drbg->ctr_null_value_buf || !drbg->outscratchpadbuf) {
		drbg_fini_sym_kernel(drbg);
		return -ENOMEM;
	}
	drbg->ctr_null_value = (u8 *)ALIGN((unsigned long)drbg->ctr_null_value_buf, (unsigned long)alignmask + 1);
	drbg->outscratchpad = (u8 *)ALIGN((unsigned long)drbg->outscratchpadbuf, (unsigned long)alignmask + 1);
	return 0;
}

void drbg_kcapi_symsetkey(struct drbg_state_record *drbg, const u8 *key)
{
	crypto_cipher_setkey((struct crypto_cipher *)drbg->priv_data, key, drbg_keylen(drbg));
}

void drbg_kcapi_sym(struct drbg_state_record *drbg, u8 *outval, const u8 *in)
{
	crypto_cipher_encrypt_one((struct crypto_cipher *)drbg->priv_data, outval, in);
}

// The keystream from V through "ctr(aes)" XORed with `inbuf`, in pieces
// of at most 128 octets through the output area.
int drbg_kcapi_sym_ctr(struct drbg_state_record *drbg, u8 *inbuf, u32 inlen, u8 *outbuf, u32 outlen)
{
	struct scatterlist sg_in, sg_out;
	int ret = 0;

	sg_init_one(&sg_in, inbuf, inlen);
	while (outlen) {
		u32 cryptlen = min(min(inlen, outlen), DRBG_OUTSCRATCHLEN);

		sg_init_one(&sg_out, drbg->outscratchpad, cryptlen);
		skcipher_request_set_crypt(drbg->ctr_req, &sg_in, &sg_out, cryptlen, drbg->V);
		ret = crypto_skcipher_encrypt(drbg->ctr_req);
		if (ret == -EINPROGRESS || ret == -EBUSY) {
			wait_for_completion(&drbg->ctr_completion);
			ret = drbg->ctr_async_err;
			reinit_completion(&drbg->ctr_completion);
		}
		if (ret)
			break;
		memcpy(outbuf, drbg->outscratchpad, cryptlen);
		outlen -= cryptlen;
		outbuf += cryptlen;
	}
	memzero_explicit(drbg->outscratchpad, DRBG_OUTSCRATCHLEN);
	return ret;
}

// BCC (10.4.3) over the strings of `in`, with `key`.
void drbg_ctr_bcc(struct drbg_state_record *drbg, u8 *out, const u8 *key, struct list_head *in)
{
	struct drbg_string *curr;
	unsigned int cnt = 0;

	drbg_kcapi_symsetkey(drbg, key);
	list_for_each_entry(curr, in, list) {
		const u8 *pos = curr->buf;
		size_t len = curr->len;
		while (len) {
			if (cnt == drbg_blocklen(drbg)) {
				cnt = 0;
				drbg_kcapi_sym(drbg, out, out);
			}
			out[cnt] ^= *pos;
			pos++;
			cnt++;
			len--;
		}
	}
	if (cnt)
		drbg_kcapi_sym(drbg, out, out);
}

// Block_Cipher_df (10.4.2). The scratch area after df_data holds the pad,
// the IV block and the temporary key and block.
int drbg_ctr_df(struct drbg_state_record *drbg, u8 *df_data, size_t bytes_to_return, struct list_head *seedlist)
{
	static const u8 K[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
	                         0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
	                         0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
	u8 L_N[8];
	struct drbg_string S1, S2, S4, *seed;
	LIST_HEAD(bcc_list);
	u8 *pad = df_data + drbg_statelen(drbg);
	u8 *iv = pad + drbg_blocklen(drbg);
	u8 *temp = iv + drbg_blocklen(drbg);
	size_t padlen, inputlen = 0, generated_len = 0;
	unsigned int templen = 0;
	u32 i = 0;

	memset(pad, 0, drbg_blocklen(drbg));
	memset(iv, 0, drbg_blocklen(drbg));
	memset(temp, 0, drbg_statelen(drbg) + drbg_blocklen(drbg));

	if (bytes_to_return > 512 / 8)
		return -EINVAL;

	list_for_each_entry(seed, seedlist, list)
		inputlen += seed->len;
	drbg_cpu_to_be32((u32)inputlen, &L_N[0]);
	drbg_cpu_to_be32((u32)bytes_to_return, &L_N[4]);

	// The 0x80 byte and the zero bytes up to a whole block.
	padlen = (inputlen + sizeof(L_N) + 1) % drbg_blocklen(drbg);
	if (padlen)
		padlen = drbg_blocklen(drbg) - padlen;
	padlen++;
	pad[0] = 0x80;

	drbg_string_fill(&S1, iv, drbg_blocklen(drbg));
	list_add_tail(&S1.list, &bcc_list);
	drbg_string_fill(&S2, L_N, sizeof(L_N));
	list_add_tail(&S2.list, &bcc_list);
	list_splice_tail_init(seedlist, &bcc_list);
	drbg_string_fill(&S4, pad, padlen);
	list_add_tail(&S4.list, &bcc_list);

	while (templen < drbg_keylen(drbg) + drbg_blocklen(drbg)) {
		drbg_cpu_to_be32(i, iv);
		drbg_ctr_bcc(drbg, temp + templen, K, &bcc_list);
		i++;
		templen += drbg_blocklen(drbg);
	}

	// Give the caller's strings back.
	list_del(&S1.list);
	list_del(&S2.list);
	list_del(&S4.list);
	list_splice_tail_init(&bcc_list, seedlist);

	u8 *X = temp + drbg_keylen(drbg);
	drbg_kcapi_symsetkey(drbg, temp);
	while (generated_len < bytes_to_return) {
		drbg_kcapi_sym(drbg, X, X);
		size_t blocklen = min((size_t)drbg_blocklen(drbg), bytes_to_return - generated_len);
		memcpy(df_data + generated_len, X, blocklen);
		generated_len += blocklen;
	}

	memset(iv, 0, drbg_blocklen(drbg));
	memset(temp, 0, drbg_statelen(drbg) + drbg_blocklen(drbg));
	memset(pad, 0, drbg_blocklen(drbg));
	return 0;
}

// Update (10.2.1.2) with the derivation of the seed. `reseed`: 0 first
// seeding, 1 reseed, 2 additional input before generating (its derived
// data kept for the update after), 3 the update after generating.
int drbg_ctr_update(struct drbg_state_record *drbg, struct list_head *seed, int reseed)
{
	u8 *temp = drbg->scratchpad;
	u8 *df_data = drbg->scratchpad + drbg_statelen(drbg) + drbg_blocklen(drbg);
	int ret;

	if (reseed < 3)
		memset(df_data, 0, drbg_statelen(drbg));

	if (!reseed) {
		// CTR increments after each block, SP 800-90A before: start one up.
		crypto_inc(drbg->V, drbg_blocklen(drbg));
		ret = crypto_skcipher_setkey(drbg->ctr_handle, drbg->C, drbg_keylen(drbg));
		if (ret)
			goto out;
	}

	if (seed) {
		ret = drbg_ctr_df(drbg, df_data, drbg_statelen(drbg), seed);
		if (ret)
			goto out;
	}

	ret = drbg_kcapi_sym_ctr(drbg, df_data, drbg_statelen(drbg), temp, drbg_statelen(drbg));
	if (ret)
		goto out;

	ret = crypto_skcipher_setkey(drbg->ctr_handle, temp, drbg_keylen(drbg));
	if (ret)
		goto out;
	memcpy(drbg->V, temp + drbg_keylen(drbg), drbg_blocklen(drbg));
	crypto_inc(drbg->V, drbg_blocklen(drbg));

out:
	memset(temp, 0, drbg_statelen(drbg) + drbg_blocklen(drbg));
	if (reseed != 2)
		memset(df_data, 0, drbg_statelen(drbg));
	return ret;
}

int drbg_ctr_generate(struct drbg_state_record *drbg, u8 *buf, unsigned int buflen, struct list_head *addtl)
{
	int len = (int)buflen;
	int ret;

	if (addtl && !list_empty(addtl)) {
		ret = drbg_ctr_update(drbg, addtl, 2);
		if (ret)
			return ret;
	}

	ret = drbg_kcapi_sym_ctr(drbg, drbg->ctr_null_value, DRBG_CTR_NULL_LEN, buf, buflen);
	if (ret)
		return ret;

	ret = drbg_ctr_update(drbg, nullptr, 3);
	return ret ? ret : len;
}

const drbg_state_ops drbg_ctr_ops = {drbg_ctr_update, drbg_ctr_generate, drbg_init_sym_kernel, drbg_fini_sym_kernel};

// ---- State ----

void drbg_dealloc_state(struct drbg_state_record *drbg)
{
	kzfree(drbg->Vbuf);
	drbg->Vbuf = drbg->V = nullptr;
	kzfree(drbg->Cbuf);
	drbg->Cbuf = drbg->C = nullptr;
	kzfree(drbg->scratchpadbuf);
	drbg->scratchpadbuf = drbg->scratchpad = nullptr;
	drbg->reseed_ctr = 0;
	drbg->d_ops = nullptr;
	drbg->core = nullptr;
}

int drbg_alloc_state(struct drbg_state_record *drbg)
{
	unsigned int sb_size = 0;
	int ret;

	switch (drbg->core->flags & DRBG_TYPE_MASK) {
	case DRBG_HMAC:
		drbg->d_ops = &drbg_hmac_ops;
		break;
	case DRBG_HASH:
		drbg->d_ops = &drbg_hash_ops;
		break;
	case DRBG_CTR:
		drbg->d_ops = &drbg_ctr_ops;
		break;
	default:
		ret = -EOPNOTSUPP;
		goto err;
	}

	ret = drbg->d_ops->crypto_init(drbg);
	if (ret < 0)
		goto err;

	{
		unsigned int align = drbg->ctr_handle ? crypto_skcipher_alignmask(drbg->ctr_handle) : 0;
		drbg->Vbuf = (u8 *)kzalloc(drbg_statelen(drbg) + align, GFP_KERNEL);
		drbg->Cbuf = (u8 *)kzalloc(drbg_statelen(drbg) + align, GFP_KERNEL);
		if (!drbg->Vbuf || !drbg->Cbuf) {
			ret = -ENOMEM;
			goto fini;
		}
		drbg->V = (u8 *)ALIGN((unsigned long)drbg->Vbuf, (unsigned long)align + 1);
		drbg->C = (u8 *)ALIGN((unsigned long)drbg->Cbuf, (unsigned long)align + 1);

		if ((drbg->core->flags & DRBG_TYPE_MASK) == DRBG_HASH)
			sb_size = drbg_statelen(drbg) + drbg_blocklen(drbg);
		else if ((drbg->core->flags & DRBG_TYPE_MASK) == DRBG_CTR)
			sb_size = drbg_statelen(drbg) + drbg_blocklen(drbg) +   // temp
			          drbg_statelen(drbg) +                         // df_data
			          drbg_blocklen(drbg) +                         // pad
			          drbg_blocklen(drbg) +                         // iv
			          drbg_statelen(drbg) + drbg_blocklen(drbg);    // temp of the df
		if (sb_size) {
			drbg->scratchpadbuf = (u8 *)kzalloc(sb_size + align, GFP_KERNEL);
			if (!drbg->scratchpadbuf) {
				ret = -ENOMEM;
				goto fini;
			}
			drbg->scratchpad = (u8 *)ALIGN((unsigned long)drbg->scratchpadbuf, (unsigned long)align + 1);
		}
	}
	return 0;

fini:
	drbg->d_ops->crypto_fini(drbg);
err:
	drbg_dealloc_state(drbg);
	return ret;
}

// ---- Seeding ----

int __drbg_seed(struct drbg_state_record *drbg, struct list_head *seed, int reseed)
{
	int ret = drbg->d_ops->update(drbg, seed, reseed);
	if (ret)
		return ret;
	drbg->seeded = true;
	drbg->reseed_ctr = 1;
	return 0;
}

// Reseeds from the pool alone once it is fully seeded; the jitter source
// is no longer needed.
void drbg_async_seed(struct work_item *work)
{
	struct drbg_state_record *drbg = container_of(work, struct drbg_state_record, seed_work);
	unsigned int entropylen = drbg_sec_strength(drbg->core->flags);
	u8 entropy[32];
	struct drbg_string data;
	LIST_HEAD(seedlist);

	get_random_bytes(entropy, (int)entropylen);
	drbg_string_fill(&data, entropy, entropylen);
	list_add_tail(&data.list, &seedlist);

	mutex_lock(&drbg->drbg_mutex);
	if (drbg->jent) {
		crypto_free_rng(drbg->jent);
		drbg->jent = nullptr;
	}
	// Until the reseed succeeds, the next request reseeds.
	drbg->seeded = false;
	if (!__drbg_seed(drbg, &seedlist, 1))
		drbg->reseed_threshold = DRBG_MAX_REQUESTS;
	mutex_unlock(&drbg->drbg_mutex);
	memzero_explicit(entropy, entropylen);
}

void drbg_schedule_async_seed(struct random_ready_callback *rdy)
{
	struct drbg_state_record *drbg = container_of(rdy, struct drbg_state_record, random_ready);
	schedule_work(&drbg->seed_work);
}

int drbg_seed(struct drbg_state_record *drbg, struct drbg_string *pers, bool reseed)
{
	u8 entropy[(32 + 16) * 2];
	unsigned int entropylen = drbg_sec_strength(drbg->core->flags);
	struct drbg_string data1;
	LIST_HEAD(seedlist);
	int ret;

	if (pers && pers->len > DRBG_MAX_ADDTL)
		return -EINVAL;

	if (drbg->test_data_set) {
		drbg_string_fill(&data1, drbg->test_data.buf, drbg->test_data.len);
	} else {
		// A nonce of half the strength joins the entropy on first seeding.
		if (!reseed)
			entropylen = ((entropylen + 1) / 2) * 3;
		get_random_bytes(entropy, (int)entropylen);
		if (!drbg->jent) {
			drbg_string_fill(&data1, entropy, entropylen);
		} else {
			ret = crypto_rng_get_bytes(drbg->jent, entropy + entropylen, entropylen);
			if (ret) {
				memzero_explicit(entropy, sizeof(entropy));
				return ret;
			}
			drbg_string_fill(&data1, entropy, entropylen * 2);
		}
	}
	list_add_tail(&data1.list, &seedlist);

	if (pers && pers->buf && pers->len > 0)
		list_add_tail(&pers->list, &seedlist);

	if (!reseed) {
		memset(drbg->V, 0, drbg_statelen(drbg));
		memset(drbg->C, 0, drbg_statelen(drbg));
	}

	ret = __drbg_seed(drbg, &seedlist, reseed);
	if (pers)
		INIT_LIST_HEAD(&pers->list);
	memzero_explicit(entropy, sizeof(entropy));
	return ret;
}

// The system pool's readiness callback and, while the pool is not fully
// seeded, the jitter source.
int drbg_prepare_hrng(struct drbg_state_record *drbg)
{
	// Test entropy needs neither.
	if (drbg->test_data_set)
		return 0;

	INIT_WORK(&drbg->seed_work, drbg_async_seed);
	drbg->random_ready.owner = nullptr;
	drbg->random_ready.func = drbg_schedule_async_seed;

	int err = add_random_ready_callback(&drbg->random_ready);
	switch (err) {
	case 0:
		drbg->random_ready_registered = true;
		break;
	case -EALREADY:
		return 0;
	default:
		return err;
	}

	drbg->jent = crypto_alloc_rng("jitterentropy_rng", 0, 0);
	if (IS_ERR(drbg->jent)) {
		int ret = (int)PTR_ERR(drbg->jent);
		drbg->jent = nullptr;
		if (fips_enabled || ret != -ENOENT)
			return ret;
		pr_info("DRBG: Continuing without Jitter RNG\n");
		return 0;
	}
	drbg->reseed_threshold = DRBG_JITTER_REQUESTS;
	return 0;
}

int drbg_uninstantiate(struct drbg_state_record *drbg)
{
	if (drbg->random_ready_registered) {
		del_random_ready_callback(&drbg->random_ready);
		cancel_work_sync(&drbg->seed_work);
		drbg->random_ready_registered = false;
	}
	if (drbg->jent)
		crypto_free_rng(drbg->jent);
	drbg->jent = nullptr;
	if (drbg->d_ops)
		drbg->d_ops->crypto_fini(drbg);
	drbg_dealloc_state(drbg);
	return 0;
}

int drbg_instantiate(struct drbg_state_record *drbg, struct drbg_string *pers, int coreref, bool pr)
{
	bool reseed = true;
	int ret;

	mutex_lock(&drbg->drbg_mutex);
	if (!drbg->core) {
		drbg->core = &drbg_cores[coreref];
		drbg->pr = pr;
		drbg->seeded = false;
		drbg->reseed_threshold = DRBG_MAX_REQUESTS;

		ret = drbg_alloc_state(drbg);
		if (ret)
			goto unlock;
		ret = drbg_prepare_hrng(drbg);
		if (ret)
			goto free_everything;
		reseed = false;
	}

	ret = drbg_seed(drbg, pers, reseed);
	if (ret && !reseed)
		goto free_everything;
	mutex_unlock(&drbg->drbg_mutex);
	return ret;

unlock:
	mutex_unlock(&drbg->drbg_mutex);
	return ret;

free_everything:
	mutex_unlock(&drbg->drbg_mutex);
	drbg_uninstantiate(drbg);
	return ret;
}

// One generate step (9.3.1).
int drbg_generate(struct drbg_state_record *drbg, u8 *buf, unsigned int buflen, struct drbg_string *addtl)
{
	LIST_HEAD(addtllist);
	int len;

	if (!drbg->core || !buf || !buflen)
		return -EINVAL;
	if (addtl && !addtl->buf && addtl->len > 0)
		return -EINVAL;
	if (buflen > DRBG_MAX_REQUEST_BYTES)
		return -EINVAL;
	if (addtl && addtl->len > DRBG_MAX_ADDTL)
		return -EINVAL;

	if (drbg->reseed_threshold < drbg->reseed_ctr)
		drbg->seeded = false;

	if (drbg->pr || !drbg->seeded) {
		len = drbg_seed(drbg, addtl, true);
		if (len)
			return len;
		// The additional input went into the reseed.
		addtl = nullptr;
	}

	if (addtl && addtl->len > 0)
		list_add_tail(&addtl->list, &addtllist);
	len = drbg->d_ops->generate(drbg, buf, buflen, &addtllist);
	if (addtl)
		INIT_LIST_HEAD(&addtl->list);
	drbg->reseed_ctr++;
	return len > 0 ? 0 : len;
}

// ---- The RNG interface ----

struct drbg_state_record *drbg_of(struct crypto_rng *tfm) { return (struct drbg_state_record *)crypto_rng_ctx(tfm); }

// The core and prediction resistance from the driver name.
void drbg_convert_tfm_core(const char *cra_driver_name, int *coreref, bool *pr)
{
	size_t start = 0;

	*coreref = 0;
	*pr = true;
	if (!memcmp(cra_driver_name, "drbg_nopr_", 10)) {
		start = 10;
		*pr = false;
	} else if (!memcmp(cra_driver_name, "drbg_pr_", 8)) {
		start = 8;
	} else {
		return;
	}
	for (int i = 0; i < kCores; i++) {
		if (!strncmp(cra_driver_name + start, drbg_cores[i].name, sizeof(drbg_cores[i].name)) &&
		    !cra_driver_name[start + strlen(drbg_cores[i].name)]) {
			*coreref = i;
			return;
		}
	}
}

int drbg_kcapi_init(struct crypto_tfm *tfm)
{
	struct drbg_state_record *drbg = (struct drbg_state_record *)crypto_tfm_ctx(tfm);
	mutex_init(&drbg->drbg_mutex);
	return 0;
}

void drbg_kcapi_cleanup(struct crypto_tfm *tfm)
{
	drbg_uninstantiate((struct drbg_state_record *)crypto_tfm_ctx(tfm));
}

int drbg_kcapi_random(struct crypto_rng *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int dlen)
{
	struct drbg_state_record *drbg = drbg_of(tfm);
	struct drbg_string addtl, *paddtl = nullptr;

	if (slen) {
		drbg_string_fill(&addtl, src, slen);
		paddtl = &addtl;
	}
	if (!dlen)
		return -EINVAL;

	// Long requests in steps of 65536 octets, each under the mutex.
	while (dlen) {
		unsigned int chunk = min(dlen, DRBG_MAX_REQUEST_BYTES);
		mutex_lock(&drbg->drbg_mutex);
		int err = drbg_generate(drbg, dst, chunk, paddtl);
		mutex_unlock(&drbg->drbg_mutex);
		if (err)
			return err;
		dst += chunk;
		dlen -= chunk;
	}
	return 0;
}

int drbg_kcapi_seed(struct crypto_rng *tfm, const u8 *seed, unsigned int slen)
{
	struct drbg_state_record *drbg = drbg_of(tfm);
	struct drbg_string string, *seed_string = nullptr;
	int coreref = 0;
	bool pr = false;

	drbg_convert_tfm_core(crypto_tfm_alg_driver_name(crypto_rng_tfm(tfm)), &coreref, &pr);
	if (slen) {
		drbg_string_fill(&string, seed, slen);
		seed_string = &string;
	}
	return drbg_instantiate(drbg, seed_string, coreref, pr);
}

void drbg_kcapi_set_entropy(struct crypto_rng *tfm, const u8 *data, unsigned int len)
{
	struct drbg_state_record *drbg = drbg_of(tfm);

	mutex_lock(&drbg->drbg_mutex);
	drbg_string_fill(&drbg->test_data, data, len);
	drbg->test_data_set = true;
	mutex_unlock(&drbg->drbg_mutex);
}

// 22 records: the prediction-resistant set, then the other.
struct rng_alg drbg_algs[2 * kCores];

void drbg_fill_array(struct rng_alg *alg, const struct drbg_core_record *core, bool pr)
{
	static int priority = 200;

	memcpy(alg->base.name, "stdrng", 7);
	snprintf(alg->base.driver_name, CRYPTO_MAX_ALG_NAME, "%s%s", pr ? "drbg_pr_" : "drbg_nopr_", core->name);
	alg->base.priority = priority++;
	if (fips_enabled)
		alg->base.priority += 200;
	alg->base.ctxsize = sizeof(struct drbg_state_record);
	alg->base.init = drbg_kcapi_init;
	alg->base.exit = drbg_kcapi_cleanup;
	alg->generate = drbg_kcapi_random;
	alg->seed = drbg_kcapi_seed;
	alg->set_ent = drbg_kcapi_set_entropy;
	alg->seedsize = 0;
}

// In FIPS mode: the length limits must refuse an oversized additional
// input and an oversized personalization string; a generator that accepts
// either must not be offered.
void drbg_healthcheck_sanity()
{
	struct drbg_state_record *drbg = (struct drbg_state_record *)kzalloc(sizeof(*drbg), GFP_KERNEL);
	if (!drbg)
		panic("DRBG: sanity tests could not run\n");
	static u8 buf[16];
	struct drbg_string addtl;

	mutex_init(&drbg->drbg_mutex);
	drbg->core = &drbg_cores[0];
	drbg->reseed_threshold = 1;

	// The buffer is never read: the length is refused first.
	drbg_string_fill(&addtl, buf, (size_t)(DRBG_MAX_ADDTL + 1));
	mutex_lock(&drbg->drbg_mutex);
	int generated = drbg_generate(drbg, buf, sizeof(buf), &addtl);
	drbg_string_fill(&addtl, buf, (size_t)(DRBG_MAX_ADDTL + 1));
	int seeded = drbg_seed(drbg, &addtl, false);
	mutex_unlock(&drbg->drbg_mutex);
	kzfree(drbg);
	if (generated == 0 || seeded == 0)
		panic("DRBG: sanity tests failed\n");
}

} // namespace

extern "C" {
int __init drbg_init(void)
{
	if (fips_enabled)
		drbg_healthcheck_sanity();

	for (int j = 0; j < kCores; j++)
		drbg_fill_array(&drbg_algs[j], &drbg_cores[j], true);
	for (int j = 0; j < kCores; j++)
		drbg_fill_array(&drbg_algs[kCores + j], &drbg_cores[j], false);
	return crypto_register_rngs(drbg_algs, (int)ARRAY_SIZE(drbg_algs));
}

void drbg_exit(void) { crypto_unregister_rngs(drbg_algs, (int)ARRAY_SIZE(drbg_algs)); }
}
