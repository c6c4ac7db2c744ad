// AES (FIPS 197): the key context shared by the portable implementation and
// the arm64 drivers, the portable key expansion, and the lookup tables of
// table-driven AES code.
#pragma once

#include <zorva/crypto.h>
#include <zorva/crypto/algapi.h>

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

// ---- The table-driven rounds, shared by the table implementations ----

static inline u32 aes_byte_of(u32 x, int n) { return (x >> (8 * n)) & 0xff; }

#ifdef __cplusplus
// One full round: each output column from four bytes taken along the
// ShiftRows diagonal (forward: columns c, c+1, c+2, c+3; inverse: c, c+3,
// c+2, c+1), through a table row each.
template <bool Inverse>
static inline void aes_full_round(u32 out[4], const u32 in[4], const u32 *rk)
{
	const u32(*t)[256] = Inverse ? crypto_it_tab : crypto_ft_tab;
	for (int c = 0; c < 4; c++) {
		int c1 = Inverse ? (c + 3) & 3 : (c + 1) & 3;
		int c3 = Inverse ? (c + 1) & 3 : (c + 3) & 3;
		out[c] = t[0][aes_byte_of(in[c], 0)] ^ t[1][aes_byte_of(in[c1], 1)] ^ t[2][aes_byte_of(in[(c + 2) & 3], 2)] ^
		         t[3][aes_byte_of(in[c3], 3)] ^ rk[c];
	}
}

template <bool Inverse>
static inline void aes_last_round(u32 out[4], const u32 in[4], const u32 *rk)
{
	const u32(*t)[256] = Inverse ? crypto_il_tab : crypto_fl_tab;
	for (int c = 0; c < 4; c++) {
		int c1 = Inverse ? (c + 3) & 3 : (c + 1) & 3;
		int c3 = Inverse ? (c + 1) & 3 : (c + 3) & 3;
		out[c] = t[0][aes_byte_of(in[c], 0)] ^ t[1][aes_byte_of(in[c1], 1)] ^ t[2][aes_byte_of(in[(c + 2) & 3], 2)] ^
		         t[3][aes_byte_of(in[c3], 3)] ^ rk[c];
	}
}

// The rounds, unrolled for each key length.
template <bool Inverse, unsigned int Rounds>
static inline void aes_rounds_unrolled(u32 s[4], const u32 *rk)
{
	u32 t[4];
#pragma clang loop unroll(full)
	for (unsigned int r = 1; r < Rounds; r += 2) {
		aes_full_round<Inverse>(t, s, rk + 4 * r);
		if (r + 1 < Rounds)
			aes_full_round<Inverse>(s, t, rk + 4 * (r + 1));
		else
			s[0] = t[0], s[1] = t[1], s[2] = t[2], s[3] = t[3];
	}
	aes_last_round<Inverse>(t, s, rk + 4 * Rounds);
	s[0] = t[0], s[1] = t[1], s[2] = t[2], s[3] = t[3];
}

// One block through `rounds` rounds (10, 12 or 14) of the round keys `rk`
// (encryption keys, or the equivalent inverse cipher's for decryption).
template <bool Inverse> static inline void aes_table_crypt(const u32 *rk, u8 *out, const u8 *in, unsigned int rounds)
{
	u32 s[4];

	for (int c = 0; c < 4; c++)
		s[c] = crypto_load_le32(in + 4 * c) ^ rk[c];

	switch (rounds) {
	case 10:
		aes_rounds_unrolled<Inverse, 10>(s, rk);
		break;
	case 12:
		aes_rounds_unrolled<Inverse, 12>(s, rk);
		break;
	default:
		aes_rounds_unrolled<Inverse, 14>(s, rk);
		break;
	}

	for (int c = 0; c < 4; c++)
		crypto_store_le32(out + 4 * c, s[c]);
}
#endif
