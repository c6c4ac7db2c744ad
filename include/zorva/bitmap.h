// Bitmaps: arrays of 64-bit words; bit n is bit n mod 64 of word n div 64.
// The caller gives the number of valid bits (nbits); the operations leave
// the bits at or above nbits in the last word alone, or write whole words
// where their comment says so.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/bitops.h>
#include <zorva/find_bit.h>
#include <zorva/string.h>

#define DECLARE_BITMAP(name, bits) unsigned long name[BITS_TO_LONGS(bits)]

// The bits of the first word from `start` up, and the valid bits of the last
// word of an nbits-long map (all of them when nbits is a multiple of 64).
#define BITMAP_FIRST_WORD_MASK(start) (~0UL << ((start) & (BITS_PER_LONG - 1)))
#define BITMAP_LAST_WORD_MASK(nbits) (~0UL >> (-(nbits) & (BITS_PER_LONG - 1)))

__BEGIN_C
bool __bitmap_equal(const unsigned long *a, const unsigned long *b, unsigned int nbits);
// Complements whole words, the last one included.
void __bitmap_complement(unsigned long *dst, const unsigned long *src, unsigned int nbits);
// dst = a AND b; whether any valid bit of the result is set.
bool __bitmap_and(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                  unsigned int nbits);
// dst = a OR b, a XOR b over whole words.
void __bitmap_or(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                 unsigned int nbits);
void __bitmap_xor(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                  unsigned int nbits);
// dst = a AND NOT b; whether any valid bit of the result is set.
bool __bitmap_andnot(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                     unsigned int nbits);
bool __bitmap_intersects(const unsigned long *a, const unsigned long *b, unsigned int nbits);
// Every valid bit of a is also set in b.
bool __bitmap_subset(const unsigned long *a, const unsigned long *b, unsigned int nbits);
// The number of set bits among the first nbits bits.
unsigned int __bitmap_weight(const unsigned long *bitmap, unsigned int nbits);
// Set or clear `count` bits from `start`.
void __bitmap_set(unsigned long *map, unsigned int start, int count);
void __bitmap_clear(unsigned long *map, unsigned int start, int count);
// Shift the valid bits; vacated bits become 0, bits moved past nbits are
// dropped. The shift may be any size, even beyond nbits.
void __bitmap_shift_right(unsigned long *dst, const unsigned long *src, unsigned int shift,
                          unsigned int nbits);
void __bitmap_shift_left(unsigned long *dst, const unsigned long *src, unsigned int shift,
                         unsigned int nbits);

// The first index at or after `start` of `nr` clear bits whose index plus
// align_offset is a multiple of align_mask + 1; a value above `size` when
// there is none.
unsigned long bitmap_find_next_zero_area_off(unsigned long *map, unsigned long size,
                                             unsigned long start, unsigned int nr,
                                             unsigned long align_mask, unsigned long align_offset);

// Copies between a bitmap and an array of 32-bit words (word 0 holds bits
// 0-31); both return min(nbits, 32 * nwords).
unsigned int bitmap_from_u32array(unsigned long *bitmap, unsigned int nbits, const u32 *buf,
                                  unsigned int nwords);
unsigned int bitmap_to_u32array(u32 *buf, unsigned int nwords, const unsigned long *bitmap,
                                unsigned int nbits);

// Regions: 2^order bits at a multiple of 2^order.
int bitmap_find_free_region(unsigned long *bitmap, unsigned int bits, int order);
int bitmap_allocate_region(unsigned long *bitmap, unsigned int pos, int order);
void bitmap_release_region(unsigned long *bitmap, unsigned int pos, int order);

// The hexadecimal mask form: comma-separated 32-bit groups, most significant
// first. 0, -EINVAL, -EOVERFLOW (or -EFAULT for user memory).
int __bitmap_parse(const char *buf, unsigned int buflen, int is_user, unsigned long *maskp,
                   int nmaskbits);
int bitmap_parse_user(const char __user *ubuf, unsigned int ulen, unsigned long *maskp,
                      int nmaskbits);
// The list form: comma-separated numbers, ranges "a-b" and patterned ranges
// "a-b:used/group". 0, -EINVAL, -ERANGE (or -EFAULT for user memory).
int bitmap_parselist(const char *buf, unsigned long *maskp, int nmaskbits);
int bitmap_parselist_user(const char __user *ubuf, unsigned int ulen, unsigned long *maskp,
                          int nmaskbits);
// Writes the mask or list form and a newline into a one-page sysfs buffer.
int bitmap_print_to_pagebuf(bool list, char *buf, const unsigned long *maskp, int nmaskbits);

// Mapping between bitmaps by the rank of set bits.
void bitmap_onto(unsigned long *dst, const unsigned long *orig, const unsigned long *relmap,
                 unsigned int bits);
void bitmap_fold(unsigned long *dst, const unsigned long *orig, unsigned int sz,
                 unsigned int nbits);
void bitmap_remap(unsigned long *dst, const unsigned long *src, const unsigned long *old,
                  const unsigned long *new_map, unsigned int nbits);
int bitmap_bitremap(int oldbit, const unsigned long *old, const unsigned long *new_map, int bits);
__END_C

static inline void bitmap_zero(unsigned long *dst, unsigned int nbits)
{
	memset(dst, 0, BITS_TO_LONGS(nbits) * sizeof(unsigned long));
}

static inline void bitmap_fill(unsigned long *dst, unsigned int nbits)
{
	unsigned int nlongs = BITS_TO_LONGS(nbits);
	if (nlongs > 1)
		memset(dst, 0xff, (nlongs - 1) * sizeof(unsigned long));
	if (nlongs)
		dst[nlongs - 1] = BITMAP_LAST_WORD_MASK(nbits);
}

static inline void bitmap_copy(unsigned long *dst, const unsigned long *src, unsigned int nbits)
{
	memcpy(dst, src, BITS_TO_LONGS(nbits) * sizeof(unsigned long));
}

static inline bool bitmap_and(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                              unsigned int nbits)
{
	return __bitmap_and(dst, a, b, nbits);
}

static inline void bitmap_or(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                             unsigned int nbits)
{
	__bitmap_or(dst, a, b, nbits);
}

static inline void bitmap_xor(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                              unsigned int nbits)
{
	__bitmap_xor(dst, a, b, nbits);
}

static inline bool bitmap_andnot(unsigned long *dst, const unsigned long *a,
                                 const unsigned long *b, unsigned int nbits)
{
	return __bitmap_andnot(dst, a, b, nbits);
}

static inline void bitmap_complement(unsigned long *dst, const unsigned long *src,
                                     unsigned int nbits)
{
	__bitmap_complement(dst, src, nbits);
}

static inline bool bitmap_equal(const unsigned long *a, const unsigned long *b, unsigned int nbits)
{
	return __bitmap_equal(a, b, nbits);
}

static inline bool bitmap_intersects(const unsigned long *a, const unsigned long *b,
                                     unsigned int nbits)
{
	return __bitmap_intersects(a, b, nbits);
}

static inline bool bitmap_subset(const unsigned long *a, const unsigned long *b,
                                 unsigned int nbits)
{
	return __bitmap_subset(a, b, nbits);
}

static inline bool bitmap_empty(const unsigned long *src, unsigned int nbits)
{
	return find_next_bit(src, nbits, 0) == nbits;
}

static inline bool bitmap_full(const unsigned long *src, unsigned int nbits)
{
	return find_next_zero_bit(src, nbits, 0) == nbits;
}

static inline unsigned int bitmap_weight(const unsigned long *src, unsigned int nbits)
{
	return __bitmap_weight(src, nbits);
}

static inline void bitmap_set(unsigned long *map, unsigned int start, unsigned int nbits)
{
	__bitmap_set(map, start, (int)nbits);
}

static inline void bitmap_clear(unsigned long *map, unsigned int start, unsigned int nbits)
{
	__bitmap_clear(map, start, (int)nbits);
}

static inline void bitmap_shift_right(unsigned long *dst, const unsigned long *src,
                                      unsigned int shift, unsigned int nbits)
{
	__bitmap_shift_right(dst, src, shift, nbits);
}

static inline void bitmap_shift_left(unsigned long *dst, const unsigned long *src,
                                     unsigned int shift, unsigned int nbits)
{
	__bitmap_shift_left(dst, src, shift, nbits);
}

static inline unsigned long bitmap_find_next_zero_area(unsigned long *map, unsigned long size,
                                                       unsigned long start, unsigned int nr,
                                                       unsigned long align_mask)
{
	return bitmap_find_next_zero_area_off(map, size, start, nr, align_mask, 0);
}

static inline int bitmap_parse(const char *buf, unsigned int buflen, unsigned long *maskp,
                               int nmaskbits)
{
	return __bitmap_parse(buf, buflen, 0, maskp, nmaskbits);
}

#define for_each_set_bit(bit, addr, size)                                  \
	for ((bit) = find_next_bit((addr), (size), 0); (bit) < (size);         \
	     (bit) = find_next_bit((addr), (size), (bit) + 1))

#define for_each_clear_bit(bit, addr, size)                                \
	for ((bit) = find_next_zero_bit((addr), (size), 0); (bit) < (size);    \
	     (bit) = find_next_zero_bit((addr), (size), (bit) + 1))
