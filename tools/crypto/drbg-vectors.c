/*
 * Expected outputs of the deterministic random bit generator vectors,
 * computed with OpenSSL's SP 800-90A generators (not part of the kernel; the
 * vector generator gen-testvectors.py runs it once).
 *
 * Input, one test per line of hex fields separated by blanks ("-" for an
 * empty field):
 *   mechanism(ctr128|ctr192|ctr256|hash256|hmac256) pr(0|1) entropy nonce
 *   pers addtla addtlb entpra entprb outlen
 * Output: the second generated block in hex, one line per test (the first
 * block is drawn and discarded, as the kernel's test does).
 */
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t unhex(const char *s, unsigned char *out)
{
	size_t n = 0;
	if (!strcmp(s, "-"))
		return 0;
	for (; s[0] && s[1]; s += 2) {
		unsigned int v;
		sscanf(s, "%2x", &v);
		out[n++] = (unsigned char)v;
	}
	return n;
}

static void set_ent(EVP_RAND_CTX *p, unsigned char *e, size_t el, unsigned char *n, size_t nl)
{
	OSSL_PARAM params[3];
	int i = 0;
	params[i++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, e, el);
	if (n)
		params[i++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE, n, nl);
	params[i] = OSSL_PARAM_construct_end();
	if (!EVP_RAND_CTX_set_params(p, params)) {
		ERR_print_errors_fp(stderr);
		exit(1);
	}
}

int main(void)
{
	char mech[16], f[9][1024];
	int pr;

	while (scanf("%15s %d %1023s %1023s %1023s %1023s %1023s %1023s %1023s %1023s", mech, &pr, f[0], f[1], f[2],
	             f[3], f[4], f[5], f[6], f[7]) == 10) {
		static unsigned char ent[512], nonce[512], pers[512], adda[512], addb[512], pra[512], prb[512], out[4096];
		size_t el = unhex(f[0], ent), nl = unhex(f[1], nonce), pl = unhex(f[2], pers);
		size_t al = unhex(f[3], adda), bl = unhex(f[4], addb), pal = unhex(f[5], pra), pbl = unhex(f[6], prb);
		size_t outlen = strtoul(f[7], NULL, 10);
		unsigned int strength = 256;

		EVP_RAND *tr = EVP_RAND_fetch(NULL, "TEST-RAND", NULL);
		EVP_RAND_CTX *parent = EVP_RAND_CTX_new(tr, NULL);
		OSSL_PARAM sp[2] = {OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
		                    OSSL_PARAM_construct_end()};
		EVP_RAND_CTX_set_params(parent, sp);
		set_ent(parent, ent, el, nonce, nl);
		EVP_RAND_instantiate(parent, strength, 0, NULL, 0, NULL);

		const char *kind = !strncmp(mech, "ctr", 3) ? "CTR-DRBG" : !strncmp(mech, "hash", 4) ? "HASH-DRBG" : "HMAC-DRBG";
		EVP_RAND *dr = EVP_RAND_fetch(NULL, kind, NULL);
		EVP_RAND_CTX *d = EVP_RAND_CTX_new(dr, parent);
		OSSL_PARAM dp[4];
		int use_df = 1, i = 0;
		if (!strncmp(mech, "ctr", 3)) {
			static char cipher[32];
			snprintf(cipher, sizeof(cipher), "AES-%s-CTR", mech + 3);
			dp[i++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, cipher, 0);
			dp[i++] = OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &use_df);
		} else {
			dp[i++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, "SHA256", 0);
			if (!strncmp(mech, "hmac", 4))
				dp[i++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, "HMAC", 0);
		}
		dp[i] = OSSL_PARAM_construct_end();
		if (!EVP_RAND_instantiate(d, 128, pr, pers, pl, dp)) {
			ERR_print_errors_fp(stderr);
			return 1;
		}

		if (pr)
			set_ent(parent, pra, pal, NULL, 0);
		if (!EVP_RAND_generate(d, out, outlen, 128, pr, al ? adda : NULL, al)) {
			ERR_print_errors_fp(stderr);
			return 1;
		}
		if (pr)
			set_ent(parent, prb, pbl, NULL, 0);
		if (!EVP_RAND_generate(d, out, outlen, 128, pr, bl ? addb : NULL, bl)) {
			ERR_print_errors_fp(stderr);
			return 1;
		}
		for (size_t k = 0; k < outlen; k++)
			printf("%02x", out[k]);
		printf("\n");
		EVP_RAND_CTX_free(d);
		EVP_RAND_free(dr);
		EVP_RAND_CTX_free(parent);
		EVP_RAND_free(tr);
	}
	return 0;
}
