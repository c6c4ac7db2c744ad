// The arm64 AES implementations: the Crypto Extensions block and counter
// routines (assembly, called inside a kernel-mode SIMD section), the scalar
// table-driven block functions used wherever SIMD may not be used, and the
// boot-time registration of each set.
#pragma once

#include <zorva/crypto/aes.h>

__BEGIN_C
// Assembly (arch/arm64/crypto/aes-ce-core.S).
void ce_aes_encrypt_block(u8 *out, const u8 *in, const u32 *rk, int rounds);
void ce_aes_decrypt_block(u8 *out, const u8 *in, const u32 *rk, int rounds);
void ce_aes_ctr_encrypt(u8 *out, const u8 *in, const u32 *rk, int rounds, int blocks, u8 *ctr);

int ce_aes_expandkey(struct aes_key_context *ctx, const u8 *in_key, unsigned int key_len);
int ce_aes_setkey(struct crypto_tfm *tfm, const u8 *in_key, unsigned int key_len);

void __aes_arm64_encrypt(const u32 *rk, u8 *out, const u8 *in, int rounds);
void __aes_arm64_decrypt(const u32 *rk, u8 *out, const u8 *in, int rounds);

// "aes-ce" (-19 without the AES instructions), the CE modes (-19 likewise)
// and "aes-arm64"; each with its removal.
int aes_ce_cipher_init(void);
void aes_ce_cipher_fini(void);
int aes_ce_modes_init(void);
void aes_ce_modes_fini(void);
int aes_arm64_init(void);
void aes_arm64_fini(void);
__END_C
