// The null algorithms (pass data through unchanged) and the shared,
// reference-counted "ecb(cipher_null)" transform that kernel users borrow
// when they need a copy-only skcipher.
#pragma once

#include <zorva/crypto/skcipher.h>

#define NULL_KEY_SIZE 0
#define NULL_BLOCK_SIZE 1
#define NULL_DIGEST_SIZE 0
#define NULL_IV_SIZE 0

__BEGIN_C
struct crypto_skcipher *crypto_get_default_null_skcipher(void);
void crypto_put_default_null_skcipher(void);
// Boot-time registration of the null algorithms ("cipher_null",
// "ecb(cipher_null)", "compress_null", then "digest_null") and their removal.
int crypto_null_mod_init(void);
void crypto_null_mod_fini(void);
__END_C
