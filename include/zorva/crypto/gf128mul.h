// Multiplication in GF(2^128) with the polynomial x^128 + x^7 + x^2 + x + 1,
// in the three bit orders block-cipher modes use: lle (GCM: bit 0x80 of
// byte 0 is x^0), bbe (XTS and LRW: the bytes as one big-endian number, bit 0
// is x^0) and ble (two little-endian 64-bit words, low word first), with
// tables precomputed for a fixed multiplier.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Sixteen bytes as two big-endian 64-bit words (the lle and bbe orders).
typedef struct {
	u64 a, b;
} be128;

// Sixteen bytes as two little-endian 64-bit words, low word first (ble).
typedef struct {
	u64 b, a;
} le128;

// The multiples of a fixed multiplier by every byte pattern (4 KiB).
struct gf128mul_4k {
	be128 t[256];
};

// Sixteen 4k tables, one per byte position (bbe).
struct gf128mul_64k {
	struct gf128mul_4k *t[16];
};

__BEGIN_C
void gf128mul_lle(be128 *a, const be128 *b);
void gf128mul_bbe(be128 *a, const be128 *b);
void gf128mul_x8_ble(le128 *r, const le128 *x);

struct gf128mul_4k *gf128mul_init_4k_lle(const be128 *g);
struct gf128mul_4k *gf128mul_init_4k_bbe(const be128 *g);
void gf128mul_4k_lle(be128 *a, const struct gf128mul_4k *t);
void gf128mul_4k_bbe(be128 *a, const struct gf128mul_4k *t);

struct gf128mul_64k *gf128mul_init_64k_bbe(const be128 *g);
void gf128mul_free_64k(struct gf128mul_64k *t);
void gf128mul_64k_bbe(be128 *a, const struct gf128mul_64k *t);
// A 4k table is released by clearing and freeing it.
void gf128mul_free_4k(struct gf128mul_4k *t);
__END_C

static inline void be128_xor(be128 *r, const be128 *p, const be128 *q)
{
	r->a = p->a ^ q->a;
	r->b = p->b ^ q->b;
}
