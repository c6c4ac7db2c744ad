// GHASH and GCM: sizes, and the boot-time registration of "ghash" and of
// the GCM templates ("gcm_base", "gcm", "rfc4106", "rfc4543").
#pragma once

#include <zorva/compiler.h>

#define GHASH_BLOCK_SIZE 16
#define GHASH_DIGEST_SIZE 16
#define GCM_AES_IV_SIZE 12
#define GCM_RFC4106_IV_SIZE 8
#define GCM_RFC4543_IV_SIZE 8

__BEGIN_C
int ghash_mod_init(void);
void ghash_mod_exit(void);
// The shared zero block first (-12 without it), then the four templates;
// a failing template unregisters those before it and frees the zero block.
int crypto_gcm_module_init(void);
void crypto_gcm_module_exit(void);
__END_C
