// AES in software ("aes-generic"): a single-block cipher with 32-bit tables
// that combine SubBytes, ShiftRows and MixColumns into 16 lookups a round,
// the FIPS 197 key expansion with the equivalent inverse cipher's decryption
// schedule, and the tables themselves, computed at compile time from the
// field arithmetic and exported for other table-driven AES code.
#include <zorva/crypto/aes.h>
#include <zorva/crypto/algapi.h>
#include <zorva/errno.h>
#include <zorva/init.h>

namespace {

// ---- GF(2^8) with the AES polynomial, at compile time ----

constexpr u8 gf_mul(u8 a, u8 b)
{
	u8 r = 0;
	while (b) {
		if (b & 1)
			r ^= a;
		a = (u8)((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
		b >>= 1;
	}
	return r;
}

constexpr u8 gf_inv(u8 a)
{
	if (!a)
		return 0;
	// a^254 = a^-1.
	u8 r = 1, p = a;
	for (int e = 254; e; e >>= 1) {
		if (e & 1)
			r = gf_mul(r, p);
		p = gf_mul(p, p);
	}
	return r;
}

constexpr u8 rotl8(u8 x, int n) { return (u8)((x << n) | (x >> (8 - n))); }

constexpr u8 sbox_of(u8 x)
{
	u8 b = gf_inv(x);
	return (u8)(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
}

struct byte_table {
	u8 v[256];
};

constexpr byte_table make_sbox()
{
	byte_table t{};
	for (int i = 0; i < 256; i++)
		t.v[i] = sbox_of((u8)i);
	return t;
}

constexpr byte_table make_inv_sbox(const byte_table &s)
{
	byte_table t{};
	for (int i = 0; i < 256; i++)
		t.v[s.v[i]] = (u8)i;
	return t;
}

constexpr byte_table kSbox = make_sbox();
constexpr byte_table kInvSbox = make_inv_sbox(kSbox);

static_assert(kSbox.v[0x00] == 0x63 && kSbox.v[0x53] == 0xed && kSbox.v[0xff] == 0x16, "FIPS 197 S-box");
static_assert(kInvSbox.v[0x63] == 0x00, "inverse S-box");

constexpr u32 rotl32(u32 x, int n) { return n ? (x << n) | (x >> (32 - n)) : x; }

struct word_tables {
	u32 t[4][256];
};

constexpr word_tables make_ft()
{
	word_tables w{};
	for (int x = 0; x < 256; x++) {
		u8 s = kSbox.v[x];
		u32 v = (u32)gf_mul(s, 2) | (u32)s << 8 | (u32)s << 16 | (u32)gf_mul(s, 3) << 24;
		for (int k = 0; k < 4; k++)
			w.t[k][x] = rotl32(v, 8 * k);
	}
	return w;
}

constexpr word_tables make_it()
{
	word_tables w{};
	for (int x = 0; x < 256; x++) {
		u8 s = kInvSbox.v[x];
		u32 v = (u32)gf_mul(s, 14) | (u32)gf_mul(s, 9) << 8 | (u32)gf_mul(s, 13) << 16 | (u32)gf_mul(s, 11) << 24;
		for (int k = 0; k < 4; k++)
			w.t[k][x] = rotl32(v, 8 * k);
	}
	return w;
}

template <const byte_table &S> constexpr word_tables make_l()
{
	word_tables w{};
	for (int x = 0; x < 256; x++)
		for (int k = 0; k < 4; k++)
			w.t[k][x] = (u32)S.v[x] << (8 * k);
	return w;
}

constexpr word_tables kFt = make_ft();
constexpr word_tables kIt = make_it();
constexpr word_tables kFl = make_l<kSbox>();
constexpr word_tables kIl = make_l<kInvSbox>();

constexpr u32 kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};


// SubWord through the fl rows: substitution and placement in one lookup.
inline u32 sub_word(u32 w)
{
	return crypto_fl_tab[0][aes_byte_of(w, 0)] ^ crypto_fl_tab[1][aes_byte_of(w, 1)] ^ crypto_fl_tab[2][aes_byte_of(w, 2)] ^
	       crypto_fl_tab[3][aes_byte_of(w, 3)];
}

// InvMixColumns of a word: the it rows undo the S-box they start with.
inline u32 inv_mix_column(u32 w)
{
	return crypto_it_tab[0][kSbox.v[aes_byte_of(w, 0)]] ^ crypto_it_tab[1][kSbox.v[aes_byte_of(w, 1)]] ^
	       crypto_it_tab[2][kSbox.v[aes_byte_of(w, 2)]] ^ crypto_it_tab[3][kSbox.v[aes_byte_of(w, 3)]];
}

template <bool Inverse> void aes_crypt(struct crypto_tfm *tfm, u8 *out, const u8 *in)
{
	const struct aes_key_context *ctx = (const struct aes_key_context *)crypto_tfm_ctx(tfm);
	aes_table_crypt<Inverse>(Inverse ? ctx->key_dec : ctx->key_enc, out, in, aes_rounds(ctx->key_length));
}

void aes_encrypt(struct crypto_tfm *tfm, u8 *out, const u8 *in) { aes_crypt<false>(tfm, out, in); }
void aes_decrypt(struct crypto_tfm *tfm, u8 *out, const u8 *in) { aes_crypt<true>(tfm, out, in); }

struct crypto_alg aes_alg = {
	.flags = CRYPTO_ALG_TYPE_CIPHER,
	.blocksize = AES_BLOCK_SIZE,
	.ctxsize = sizeof(struct aes_key_context),
	.alignmask = 0,
	.priority = 100,
	.name = "aes",
	.driver_name = "aes-generic",
	.ops = {.cipher = {AES_MIN_KEY_SIZE, AES_MAX_KEY_SIZE, crypto_aes_set_key, aes_encrypt, aes_decrypt}},
};

} // namespace

#define T4(tab, k, i) tab.t[k][i], tab.t[k][i + 1], tab.t[k][i + 2], tab.t[k][i + 3]
#define T16(tab, k, i) T4(tab, k, i), T4(tab, k, i + 4), T4(tab, k, i + 8), T4(tab, k, i + 12)
#define T64(tab, k, i) T16(tab, k, i), T16(tab, k, i + 16), T16(tab, k, i + 32), T16(tab, k, i + 48)
#define T256(tab, k) {T64(tab, k, 0), T64(tab, k, 64), T64(tab, k, 128), T64(tab, k, 192)}
#define TABLE(tab) {T256(tab, 0), T256(tab, 1), T256(tab, 2), T256(tab, 3)}

extern "C" {

const u32 crypto_ft_tab[4][256] __aligned(64) = TABLE(kFt);
const u32 crypto_fl_tab[4][256] __aligned(64) = TABLE(kFl);
const u32 crypto_it_tab[4][256] __aligned(64) = TABLE(kIt);
const u32 crypto_il_tab[4][256] __aligned(64) = TABLE(kIl);

int crypto_aes_expand_key(struct aes_key_context *ctx, const u8 *in_key, unsigned int key_len)
{
	if (key_len != AES_KEYSIZE_128 && key_len != AES_KEYSIZE_192 && key_len != AES_KEYSIZE_256)
		return -EINVAL;

	unsigned int nk = key_len / 4;
	unsigned int rounds = aes_rounds(key_len);
	unsigned int words = 4 * (rounds + 1);
	u32 *ek = ctx->key_enc;

	ctx->key_length = key_len;
	for (unsigned int i = 0; i < nk; i++)
		ek[i] = crypto_load_le32(in_key + 4 * i);

	for (unsigned int i = nk; i < words; i++) {
		u32 t = ek[i - 1];
		if (i % nk == 0)
			t = sub_word(crypto_ror32(t, 8)) ^ kRcon[i / nk - 1];
		else if (nk == 8 && i % nk == 4)
			t = sub_word(t);
		ek[i] = ek[i - nk] ^ t;
	}

	// The equivalent inverse cipher: the round keys in reverse order, the
	// middle ones through InvMixColumns.
	u32 *dk = ctx->key_dec;
	for (unsigned int c = 0; c < 4; c++) {
		dk[c] = ek[4 * rounds + c];
		dk[4 * rounds + c] = ek[c];
	}
	for (unsigned int r = 1; r < rounds; r++)
		for (unsigned int c = 0; c < 4; c++)
			dk[4 * r + c] = inv_mix_column(ek[4 * (rounds - r) + c]);
	return 0;
}

int crypto_aes_set_key(struct crypto_tfm *tfm, const u8 *in_key, unsigned int key_len)
{
	struct aes_key_context *ctx = (struct aes_key_context *)crypto_tfm_ctx(tfm);

	int ret = crypto_aes_expand_key(ctx, in_key, key_len);
	if (!ret)
		return 0;
	tfm->flags |= RES_BAD_KEY_LEN;
	return -EINVAL;
}

int __init aes_generic_init(void) { return crypto_register_alg(&aes_alg); }

void aes_generic_fini(void) { crypto_unregister_alg(&aes_alg); }

}
