// Bob Jenkins' lookup3 hash (public domain): a 32-bit hash of byte strings
// and of arrays of 32-bit words, each continued from an initial value, so
// that several fields can be hashed one after the other.
#pragma once

#include <zorva/types.h>

#define JHASH_INITVAL 0xdeadbeefU

static inline u32 jhash_rol32(u32 word, unsigned int shift) { return (word << shift) | (word >> (32 - shift)); }

// Mixes three words reversibly.
#define __jhash_mix(a, b, c)                                                   \
	do {                                                                       \
		a -= c; a ^= jhash_rol32(c, 4); c += b;                                \
		b -= a; b ^= jhash_rol32(a, 6); a += c;                                \
		c -= b; c ^= jhash_rol32(b, 8); b += a;                                \
		a -= c; a ^= jhash_rol32(c, 16); c += b;                               \
		b -= a; b ^= jhash_rol32(a, 19); a += c;                               \
		c -= b; c ^= jhash_rol32(b, 4); b += a;                                \
	} while (0)

// Final mixing of three words into c.
#define __jhash_final(a, b, c)                                                 \
	do {                                                                       \
		c ^= b; c -= jhash_rol32(b, 14);                                       \
		a ^= c; a -= jhash_rol32(c, 11);                                       \
		b ^= a; b -= jhash_rol32(a, 25);                                       \
		c ^= b; c -= jhash_rol32(b, 16);                                       \
		a ^= c; a -= jhash_rol32(c, 4);                                        \
		b ^= a; b -= jhash_rol32(a, 14);                                       \
		c ^= b; c -= jhash_rol32(b, 24);                                       \
	} while (0)

// The hash of `length` 32-bit words.
static inline u32 jhash2(const u32 *k, u32 length, u32 initval)
{
	u32 a, b, c;
	a = b = c = JHASH_INITVAL + (length << 2) + initval;
	while (length > 3) {
		a += k[0];
		b += k[1];
		c += k[2];
		__jhash_mix(a, b, c);
		length -= 3;
		k += 3;
	}
	switch (length) {
	case 3:
		c += k[2];
		[[fallthrough]];
	case 2:
		b += k[1];
		[[fallthrough]];
	case 1:
		a += k[0];
		__jhash_final(a, b, c);
		break;
	case 0:
		break;
	}
	return c;
}

// The hash of three words (and of fewer, with the rest zero).
static inline u32 jhash_3words(u32 a, u32 b, u32 c, u32 initval)
{
	a += JHASH_INITVAL;
	b += JHASH_INITVAL;
	c += initval;
	__jhash_final(a, b, c);
	return c;
}

static inline u32 jhash_1word(u32 a, u32 initval) { return jhash_3words(a, 0, 0, initval + (1 << 2)); }
