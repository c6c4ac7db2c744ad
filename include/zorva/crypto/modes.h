// The block-cipher mode templates ("ecb", "cbc", "ctr" with "rfc3686"):
// RFC 3686 sizes and the templates' boot-time registration and removal.
#pragma once

#include <zorva/compiler.h>

#define CTR_RFC3686_NONCE_SIZE 4
#define CTR_RFC3686_IV_SIZE 8
#define CTR_RFC3686_BLOCK_SIZE 16

__BEGIN_C
int crypto_ecb_module_init(void);
void crypto_ecb_module_exit(void);
int crypto_cbc_module_init(void);
void crypto_cbc_module_exit(void);
// "ctr", then "rfc3686"; "ctr" is removed again when "rfc3686" fails.
int crypto_ctr_module_init(void);
void crypto_ctr_module_exit(void);
__END_C
