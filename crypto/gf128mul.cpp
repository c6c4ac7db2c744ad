// GF(2^128) multiplication for the block-cipher modes: multiplication by x
// and by x^8 in each bit order (the bits shifted out reduced through two
// small tables), the generic multiply from the eight multiples x^0..x^7, and
// the 4 KiB and 64 KiB tables of a fixed multiplier that turn a multiply
// into byte-wise lookups.
#include <zorva/crypto/gf128mul.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/gfp.h>

namespace {

// The carry-less product of i and 0x87 (big-endian order), and the same
// reduction seen bit-reversed (little-endian order).
constexpr u16 xx_be(unsigned int i)
{
	u16 r = 0;
	for (int bit = 0; bit < 8; bit++)
		if (i & (1u << bit))
			r ^= (u16)(0x0087 << bit);
	return r;
}

constexpr u16 xx_le(unsigned int i)
{
	u16 r = 0;
	for (int bit = 0; bit < 8; bit++)
		if (i & (0x80u >> bit))
			r ^= (u16)(0xe100 >> bit);
	return r;
}

struct reduction_table {
	u16 v[256];
};

constexpr reduction_table make_table(u16 (*f)(unsigned int))
{
	reduction_table t{};
	for (unsigned int i = 0; i < 256; i++)
		t.v[i] = f(i);
	return t;
}

constexpr reduction_table gf128mul_table_be = make_table(xx_be);
constexpr reduction_table gf128mul_table_le = make_table(xx_le);
static_assert(gf128mul_table_be.v[0x01] == 0x0087 && gf128mul_table_be.v[0x80] == 0x4380, "bbe reduction");
static_assert(gf128mul_table_le.v[0x01] == 0x01c2 && gf128mul_table_le.v[0x80] == 0xe100, "lle reduction");

inline u64 be64(u64 v) { return __builtin_bswap64(v); }

void gf128mul_x_lle(be128 *r, const be128 *x)
{
	u64 a = be64(x->a), b = be64(x->b);
	u64 tt = gf128mul_table_le.v[(b << 7) & 0xff];
	r->b = be64((b >> 1) | (a << 63));
	r->a = be64((a >> 1) ^ (tt << 48));
}

void gf128mul_x_bbe(be128 *r, const be128 *x)
{
	u64 a = be64(x->a), b = be64(x->b);
	u64 tt = gf128mul_table_be.v[a >> 63];
	r->a = be64((a << 1) | (b >> 63));
	r->b = be64((b << 1) ^ tt);
}

void gf128mul_x8_lle(be128 *x)
{
	u64 a = be64(x->a), b = be64(x->b);
	u64 tt = gf128mul_table_le.v[b & 0xff];
	x->b = be64((b >> 8) | (a << 56));
	x->a = be64((a >> 8) ^ (tt << 48));
}

void gf128mul_x8_bbe(be128 *x)
{
	u64 a = be64(x->a), b = be64(x->b);
	u64 tt = gf128mul_table_be.v[a >> 56];
	x->a = be64((a << 8) | (b >> 56));
	x->b = be64((b << 8) ^ tt);
}

// The byte patterns of a table: the power-of-two entries are set, every
// other entry is the sum of the powers of two it is made of.
void fill_combinations(struct gf128mul_4k *t)
{
	for (int j = 2; j < 256; j += j)
		for (int k = 1; k < j; ++k)
			be128_xor(&t->t[j + k], &t->t[j], &t->t[k]);
}

} // namespace

extern "C" {

void gf128mul_lle(be128 *r, const be128 *b)
{
	be128 p[8];

	p[0] = *r;
	for (int i = 0; i < 7; ++i)
		gf128mul_x_lle(&p[i + 1], &p[i]);

	memset(r, 0, sizeof(*r));
	for (int i = 0;;) {
		u8 ch = ((const u8 *)b)[15 - i];
		for (int bit = 0; bit < 8; bit++)
			if (ch & (0x80 >> bit))
				be128_xor(r, r, &p[bit]);
		if (++i >= 16)
			break;
		gf128mul_x8_lle(r);
	}
	memzero_explicit(p, sizeof(p));
}

void gf128mul_bbe(be128 *r, const be128 *b)
{
	be128 p[8];

	p[0] = *r;
	for (int i = 0; i < 7; ++i)
		gf128mul_x_bbe(&p[i + 1], &p[i]);

	memset(r, 0, sizeof(*r));
	for (int i = 0;;) {
		u8 ch = ((const u8 *)b)[i];
		for (int bit = 0; bit < 8; bit++)
			if (ch & (1 << bit))
				be128_xor(r, r, &p[bit]);
		if (++i >= 16)
			break;
		gf128mul_x8_bbe(r);
	}
	memzero_explicit(p, sizeof(p));
}

void gf128mul_x8_ble(le128 *r, const le128 *x)
{
	// Little-endian words: the machine's own order.
	u64 a = x->a, b = x->b;
	u64 tt = gf128mul_table_be.v[a >> 56];
	r->a = (a << 8) | (b >> 56);
	r->b = (b << 8) ^ tt;
}

struct gf128mul_4k *gf128mul_init_4k_lle(const be128 *g)
{
	struct gf128mul_4k *t = (struct gf128mul_4k *)kzalloc(sizeof(*t), GFP_KERNEL);
	if (!t)
		return nullptr;

	t->t[128] = *g;
	for (int j = 64; j > 0; j >>= 1)
		gf128mul_x_lle(&t->t[j], &t->t[j + j]);
	fill_combinations(t);
	return t;
}

struct gf128mul_4k *gf128mul_init_4k_bbe(const be128 *g)
{
	struct gf128mul_4k *t = (struct gf128mul_4k *)kzalloc(sizeof(*t), GFP_KERNEL);
	if (!t)
		return nullptr;

	t->t[1] = *g;
	for (int j = 1; j <= 64; j <<= 1)
		gf128mul_x_bbe(&t->t[j + j], &t->t[j]);
	fill_combinations(t);
	return t;
}

void gf128mul_4k_lle(be128 *a, const struct gf128mul_4k *t)
{
	const u8 *ap = (const u8 *)a;
	be128 r = t->t[ap[15]];

	for (int i = 14; i >= 0; i--) {
		gf128mul_x8_lle(&r);
		be128_xor(&r, &r, &t->t[ap[i]]);
	}
	*a = r;
}

void gf128mul_4k_bbe(be128 *a, const struct gf128mul_4k *t)
{
	const u8 *ap = (const u8 *)a;
	be128 r = t->t[ap[0]];

	for (int i = 1; i < 16; i++) {
		gf128mul_x8_bbe(&r);
		be128_xor(&r, &r, &t->t[ap[i]]);
	}
	*a = r;
}

struct gf128mul_64k *gf128mul_init_64k_bbe(const be128 *g)
{
	struct gf128mul_64k *t = (struct gf128mul_64k *)kzalloc(sizeof(*t), GFP_KERNEL);
	if (!t)
		return nullptr;

	for (int i = 0; i < 16; i++) {
		t->t[i] = (struct gf128mul_4k *)kzalloc(sizeof(*t->t[i]), GFP_KERNEL);
		if (!t->t[i]) {
			gf128mul_free_64k(t);
			return nullptr;
		}
	}

	t->t[0]->t[1] = *g;
	for (int j = 1; j <= 64; j <<= 1)
		gf128mul_x_bbe(&t->t[0]->t[j + j], &t->t[0]->t[j]);

	for (int i = 0;;) {
		fill_combinations(t->t[i]);
		if (++i >= 16)
			break;
		for (int j = 128; j > 0; j >>= 1) {
			t->t[i]->t[j] = t->t[i - 1]->t[j];
			gf128mul_x8_bbe(&t->t[i]->t[j]);
		}
	}
	return t;
}

void gf128mul_free_64k(struct gf128mul_64k *t)
{
	for (int i = 0; i < 16; i++)
		kzfree(t->t[i]);
	kzfree(t);
}

void gf128mul_64k_bbe(be128 *a, const struct gf128mul_64k *t)
{
	const u8 *ap = (const u8 *)a;
	be128 r = t->t[0]->t[ap[15]];

	for (int i = 1; i < 16; i++)
		be128_xor(&r, &r, &t->t[i]->t[ap[15 - i]]);
	*a = r;
}

void gf128mul_free_4k(struct gf128mul_4k *t) { kzfree(t); }

} // extern "C"
