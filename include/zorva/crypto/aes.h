// AES (FIPS 197): the key context shared by the portable implementation and
// the arm64 drivers, the portable key expansion, and the lookup tables of
// table-driven AES code.
#pragma once

#include <zorva/crypto.h>

#define AES_MIN_KEY_SIZE 16
#define AES_MAX_KEY_SIZE 32
#define AES_KEYSIZE_128 16
#define AES_KEYSIZE_192 24
#define AES_KEYSIZE_256 32
#define AES_BLOCK_SIZE 16
#define AES_MAX_KEYLENGTH_U32 60

// Round keys: the key schedule words of FIPS 197 read as little-endian
// numbers (byte 0 of a word in bits 0-7); the decryption keys are those of
// the equivalent inverse cipher.
struct aes_key_context {
	u32 key_enc[AES_MAX_KEYLENGTH_U32];
	u32 key_dec[AES_MAX_KEYLENGTH_U32];
	u32 key_length;
};

__BEGIN_C
// ft: the S-box with MixColumns, one rotation per row; fl: the S-box byte
// placed in each row; it and il: the same for the inverse cipher.
extern const u32 crypto_ft_tab[4][256];
extern const u32 crypto_fl_tab[4][256];
extern const u32 crypto_it_tab[4][256];
extern const u32 crypto_il_tab[4][256];

int crypto_aes_expand_key(struct aes_key_context *ctx, const u8 *in_key, unsigned int key_len);
int crypto_aes_set_key(struct crypto_tfm *tfm, const u8 *in_key, unsigned int key_len);
// The "aes-generic" registration (a boot-time step) and its removal.
int aes_generic_init(void);
void aes_generic_fini(void);
__END_C

// Rounds of a key of this many bytes.
static inline unsigned int aes_rounds(unsigned int key_length) { return 6 + key_length / 4; }
