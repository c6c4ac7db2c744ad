// The self-test manager: the records of its test vectors, the table entry
// that names an algorithm with its test routine and vectors, the routines of
// each algorithm kind, the resources they share, and the small routines it
// shares with the crypto manager (the null test and the request callback of
// tests that wait for an asynchronous request).
#pragma once

#include <zorva/crypto.h>
#include <zorva/completion.h>

// ---- Vector records ----

// Skcipher and single-block cipher vectors.
struct cipher_test_vector {
	const char *key;
	const char *iv;      // absent: a zero IV
	const char *iv_out;  // absent: not checked
	const char *input;
	const char *result;
	unsigned short chunk_sizes[8];
	int chunk_count;             // 0: not chunked
	unsigned char also_unchunked;  // a chunked vector runs contiguously as well
	bool setkey_fails;
	unsigned char weak_key;
	unsigned char klen;
	unsigned short ilen;
	unsigned short rlen;
	bool fips_skip;
};

struct aead_test_vector {
	const char *key;
	const char *iv;
	const char *input;
	const char *assoc;
	const char *result;
	unsigned char data_chunks[8];
	unsigned char assoc_chunks[8];
	int data_chunk_count;
	int assoc_chunk_count;
	bool setkey_fails;
	unsigned char verify_fails;  // decryption must report -EBADMSG
	unsigned char weak_key;
	unsigned char klen;
	unsigned short ilen;
	unsigned short alen;
	unsigned short rlen;
};

struct hash_test_vector {
	const char *key;  // keyed hashes only
	const char *plaintext;
	const char *digest;
	unsigned char chunk_sizes[8];
	unsigned short psize;
	unsigned char chunk_count;
	unsigned char ksize;  // 0: unkeyed
};

struct cprng_test_vector {
	const char *key;
	const char *dt;
	const char *v;
	const char *result;
	unsigned char klen;
	unsigned short dtlen;
	unsigned short vlen;
	unsigned short rlen;
	unsigned short loops;
};

struct drbg_test_vector {
	const unsigned char *entropy;
	size_t entropylen;
	const unsigned char *entpra;  // prediction-resistance entropy A and B
	const unsigned char *entprb;
	size_t entprlen;
	const unsigned char *addtla;  // additional input A and B
	const unsigned char *addtlb;
	size_t addtllen;
	const unsigned char *pers;
	size_t perslen;
	const unsigned char *expected;
	size_t expectedlen;
};

struct akcipher_test_vector {
	const unsigned char *key;
	const unsigned char *m;
	const unsigned char *c;
	unsigned int key_len;
	unsigned int m_size;
	unsigned int c_size;
	bool public_key_vec;   // only the forward direction, with a public key
	bool siggen_sigver_test;  // sign and verify instead of encrypt and decrypt
};

struct kpp_test_vector {
	const unsigned char *secret;
	const unsigned char *b_secret;
	const unsigned char *b_public;
	const unsigned char *expected_a_public;
	const unsigned char *expected_ss;
	unsigned short secret_size;
	unsigned short b_secret_size;
	unsigned short b_public_size;
	unsigned short expected_a_public_size;
	unsigned short expected_ss_size;
	bool genkey;
};

#define COMP_BUF_SIZE 512

struct comp_test_vector {
	int inlen;
	int outlen;
	char input[COMP_BUF_SIZE];
	char output[COMP_BUF_SIZE];
};

// ---- Suites and table entries ----

template <class V> struct test_list {
	const V *vecs;
	unsigned int count;
};

template <class V> struct test_pair {
	test_list<V> enc;  // encryption, or compression
	test_list<V> dec;  // decryption, or decompression
};

struct alg_test_entry;
typedef int (*alg_test_fn)(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);

struct alg_test_entry {
	const char *name;
	alg_test_fn test;
	int fips_allowed;
	union {
		test_pair<cipher_test_vector> cipher;
		test_pair<aead_test_vector> aead;
		test_pair<comp_test_vector> comp;
		test_list<hash_test_vector> hash;
		test_list<cprng_test_vector> cprng;
		test_list<drbg_test_vector> drbg;
		test_list<akcipher_test_vector> akcipher;
		test_list<kpp_test_vector> kpp;
	} suite;
};

// What a test that waits for an asynchronous request keeps: the completion
// it sleeps on and the status the request ended with.
struct tcrypt_result {
	struct completion completion;
	int err;
};

// Test buffers: 8 pages, and the 8 places of a chunked vector's chunks.
#define XBUFSIZE 8
#define TEST_KEY_BUF 160
#define TEST_IV_BUF 32
#define TEST_CHUNKS 8

__BEGIN_C
extern const struct alg_test_entry alg_test_descs[];
extern const unsigned int alg_test_descs_count;
extern const unsigned int test_chunk_offsets[TEST_CHUNKS];
// The module parameter "cryptomgr.notests".
extern bool cryptomgr_notests;

// Tests one implementation: 0 or a negative error number.
int alg_test(const char *driver, const char *alg, u32 type, u32 mask);
// The index of a name in the table, or -1.
int alg_test_lookup(const char *name);
// The test of table entries that need none.
int alg_test_null(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
// The callback of a test's asynchronous request: ignores the backlog
// notice, else stores the status and wakes the test.
void tcrypt_complete(struct crypto_async_request *req, int err);
// Waits for a request that answered -EINPROGRESS or -EBUSY; its status.
int tcrypt_wait(int ret, struct tcrypt_result *tr);

// Shared resources: the test buffer set (-ENOMEM when a page cannot be
// had), and the dump of a mismatch.
int testmgr_alloc_buf(char *buf[XBUFSIZE]);
void testmgr_free_buf(char *buf[XBUFSIZE]);
void testmgr_hexdump(const void *buf, unsigned int len);

// The routines of the table.
int alg_test_cipher_one(struct crypto_cipher *tfm, int enc, const struct cipher_test_vector *template_vecs,
                        unsigned int tcount);
int alg_test_skcipher(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_aead(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_hash(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_crc32c(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_comp(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_cprng(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_drbg(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_kpp(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
int alg_test_akcipher(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask);
__END_C

// The vector lists (testmgr_vectors.cpp).
#include "testmgr_vectors.h"
