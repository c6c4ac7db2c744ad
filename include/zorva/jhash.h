// The published lookup3 hash (Bob Jenkins), byte-wise (jhash, any length,
// little-endian words read without alignment requirements) and word-wise
// (jhash2, a count of 32-bit words). Both start from 0xdeadbeef plus the
// length in bytes plus the seed; a zero length returns that start value.
#pragma once

#include <zorva/types.h>

#define JHASH_INITVAL 0xdeadbeefU

static inline u32 jhash_rol32(u32 w, unsigned int s) { return (w << s) | (w >> (32 - s)); }

#define __jhash_mix(a, b, c)                                                   \
	do {                                                                       \
		a -= c; a ^= jhash_rol32(c, 4);  c += b;                               \
		b -= a; b ^= jhash_rol32(a, 6);  a += c;                               \
		c -= b; c ^= jhash_rol32(b, 8);  b += a;                               \
		a -= c; a ^= jhash_rol32(c, 16); c += b;                               \
		b -= a; b ^= jhash_rol32(a, 19); a += c;                               \
		c -= b; c ^= jhash_rol32(b, 4);  b += a;                               \
	} while (0)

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

static inline u32 jhash_get_le32(const u8 *k)
{
	return (u32)k[0] | ((u32)k[1] << 8) | ((u32)k[2] << 16) | ((u32)k[3] << 24);
}

static inline u32 jhash(const void *key, u32 length, u32 initval)
{
	const u8 *k = (const u8 *)key;
	u32 a, b, c;

	a = b = c = JHASH_INITVAL + length + initval;
	while (length > 12) {
		a += jhash_get_le32(k);
		b += jhash_get_le32(k + 4);
		c += jhash_get_le32(k + 8);
		__jhash_mix(a, b, c);
		length -= 12;
		k += 12;
	}
	if (!length)
		return c;
	// The last 1 to 12 bytes, each at its little-endian place.
	u32 tail[3] = {0, 0, 0};
	for (u32 i = 0; i < length; i++)
		tail[i / 4] += (u32)k[i] << (8 * (i % 4));
	a += tail[0];
	b += tail[1];
	c += tail[2];
	__jhash_final(a, b, c);
	return c;
}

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
	if (!length)
		return c;
	a += k[0];
	if (length > 1)
		b += k[1];
	if (length > 2)
		c += k[2];
	__jhash_final(a, b, c);
	return c;
}

// One to three words hashed as jhash2 hashes an array of that many words,
// without the array.
static inline u32 jhash_3words(u32 a, u32 b, u32 c, u32 initval)
{
	u32 start = JHASH_INITVAL + (3 << 2) + initval;

	a += start;
	b += start;
	c += start;
	__jhash_final(a, b, c);
	return c;
}

static inline u32 jhash_1word(u32 a, u32 initval)
{
	u32 start = JHASH_INITVAL + (1 << 2) + initval;
	u32 b = start, c = start;

	a += start;
	__jhash_final(a, b, c);
	return c;
}
