// Whole-bitmap operations, the two text forms bitmaps are read in, regions,
// conversion to and from 32-bit words, and mapping between bitmaps.
#include <zorva/bitmap.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/ctype.h>
#include <zorva/config.h>
#include <zorva/hexdump.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/uaccess.h>

// ---------------------------------------------------------------------------
// Word-wise operations.

extern "C" bool __bitmap_equal(const unsigned long *a, const unsigned long *b, unsigned int nbits)
{
	unsigned int k, lim = nbits / BITS_PER_LONG;
	for (k = 0; k < lim; k++)
		if (a[k] != b[k])
			return false;
	if (nbits % BITS_PER_LONG)
		if ((a[k] ^ b[k]) & BITMAP_LAST_WORD_MASK(nbits))
			return false;
	return true;
}

extern "C" void __bitmap_complement(unsigned long *dst, const unsigned long *src,
                                    unsigned int nbits)
{
	unsigned int lim = BITS_TO_LONGS(nbits);
	for (unsigned int k = 0; k < lim; k++)
		dst[k] = ~src[k];
}

extern "C" bool __bitmap_and(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                             unsigned int nbits)
{
	unsigned int k, lim = nbits / BITS_PER_LONG;
	unsigned long result = 0;
	for (k = 0; k < lim; k++)
		result |= (dst[k] = a[k] & b[k]);
	if (nbits % BITS_PER_LONG)
		result |= (dst[k] = a[k] & b[k] & BITMAP_LAST_WORD_MASK(nbits));
	return result != 0;
}

extern "C" void __bitmap_or(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                            unsigned int nbits)
{
	unsigned int lim = BITS_TO_LONGS(nbits);
	for (unsigned int k = 0; k < lim; k++)
		dst[k] = a[k] | b[k];
}

extern "C" void __bitmap_xor(unsigned long *dst, const unsigned long *a, const unsigned long *b,
                             unsigned int nbits)
{
	unsigned int lim = BITS_TO_LONGS(nbits);
	for (unsigned int k = 0; k < lim; k++)
		dst[k] = a[k] ^ b[k];
}

extern "C" bool __bitmap_andnot(unsigned long *dst, const unsigned long *a,
                                const unsigned long *b, unsigned int nbits)
{
	unsigned int k, lim = nbits / BITS_PER_LONG;
	unsigned long result = 0;
	for (k = 0; k < lim; k++)
		result |= (dst[k] = a[k] & ~b[k]);
	if (nbits % BITS_PER_LONG)
		result |= (dst[k] = a[k] & ~b[k] & BITMAP_LAST_WORD_MASK(nbits));
	return result != 0;
}

extern "C" bool __bitmap_intersects(const unsigned long *a, const unsigned long *b,
                                    unsigned int nbits)
{
	unsigned int k, lim = nbits / BITS_PER_LONG;
	for (k = 0; k < lim; k++)
		if (a[k] & b[k])
			return true;
	if (nbits % BITS_PER_LONG)
		if ((a[k] & b[k]) & BITMAP_LAST_WORD_MASK(nbits))
			return true;
	return false;
}

extern "C" bool __bitmap_subset(const unsigned long *a, const unsigned long *b,
                                unsigned int nbits)
{
	unsigned int k, lim = nbits / BITS_PER_LONG;
	for (k = 0; k < lim; k++)
		if (a[k] & ~b[k])
			return false;
	if (nbits % BITS_PER_LONG)
		if ((a[k] & ~b[k]) & BITMAP_LAST_WORD_MASK(nbits))
			return false;
	return true;
}

extern "C" unsigned int __bitmap_weight(const unsigned long *bitmap, unsigned int nbits)
{
	unsigned int k, lim = nbits / BITS_PER_LONG, w = 0;
	for (k = 0; k < lim; k++)
		w += hweight_long(bitmap[k]);
	if (nbits % BITS_PER_LONG)
		w += hweight_long(bitmap[k] & BITMAP_LAST_WORD_MASK(nbits));
	return w;
}

namespace {

// Applies op(word, mask) to the words of bits [start, start + count), with
// the mask of the range's bits in each word.
template <typename Op>
inline void bitmap_range_apply(unsigned long *map, unsigned int start, int count, Op op)
{
	unsigned long *p = map + BIT_WORD(start);
	const unsigned int size = start + count;
	int bits_in_word = BITS_PER_LONG - (start % BITS_PER_LONG);
	unsigned long mask = BITMAP_FIRST_WORD_MASK(start);

	while (count - bits_in_word >= 0) {
		op(*p, mask);
		count -= bits_in_word;
		bits_in_word = BITS_PER_LONG;
		mask = ~0UL;
		p++;
	}
	if (count)
		op(*p, mask & BITMAP_LAST_WORD_MASK(size));
}

} // namespace

extern "C" void __bitmap_set(unsigned long *map, unsigned int start, int count)
{
	bitmap_range_apply(map, start, count, [](unsigned long &word, unsigned long mask) { word |= mask; });
}

extern "C" void __bitmap_clear(unsigned long *map, unsigned int start, int count)
{
	bitmap_range_apply(map, start, count, [](unsigned long &word, unsigned long mask) { word &= ~mask; });
}

extern "C" void __bitmap_shift_right(unsigned long *dst, const unsigned long *src,
                                     unsigned int shift, unsigned int nbits)
{
	unsigned int lim = BITS_TO_LONGS(nbits);
	unsigned int off = min(shift / BITS_PER_LONG, lim), rem = shift % BITS_PER_LONG;
	unsigned long mask = BITMAP_LAST_WORD_MASK(nbits);

	// Word k of the result takes the high part of source word off + k and
	// the low part of the word above it; the bits above nbits never enter.
	for (unsigned int k = 0; off + k < lim; k++) {
		unsigned long upper, lower;
		if (!rem || off + k + 1 >= lim) {
			upper = 0;
		} else {
			upper = src[off + k + 1];
			if (off + k + 1 == lim - 1)
				upper &= mask;
			upper <<= BITS_PER_LONG - rem;
		}
		lower = src[off + k];
		if (off + k == lim - 1)
			lower &= mask;
		lower >>= rem;
		dst[k] = lower | upper;
	}
	if (off)
		memset(&dst[lim - off], 0, off * sizeof(unsigned long));
}

extern "C" void __bitmap_shift_left(unsigned long *dst, const unsigned long *src,
                                    unsigned int shift, unsigned int nbits)
{
	unsigned int lim = BITS_TO_LONGS(nbits);
	unsigned int off = min(shift / BITS_PER_LONG, lim), rem = shift % BITS_PER_LONG;

	// From the top down, so that dst may be src.
	for (int k = (int)(lim - off) - 1; k >= 0; k--) {
		unsigned long upper = src[k] << rem;
		unsigned long lower = (rem && k) ? src[k - 1] >> (BITS_PER_LONG - rem) : 0;
		dst[k + off] = lower | upper;
	}
	if (off)
		memset(dst, 0, off * sizeof(unsigned long));
}

// ---------------------------------------------------------------------------
// Searching for a free area.

extern "C" unsigned long bitmap_find_next_zero_area_off(unsigned long *map, unsigned long size,
                                                        unsigned long start, unsigned int nr,
                                                        unsigned long align_mask,
                                                        unsigned long align_offset)
{
	for (;;) {
		unsigned long index = find_next_zero_bit(map, size, start);
		index = ((index + align_offset + align_mask) & ~align_mask) - align_offset;
		unsigned long end = index + nr;
		if (end > size)
			return end;
		unsigned long busy = find_next_bit(map, end, index);
		if (busy >= end)
			return index;
		start = busy + 1;
	}
}

// ---------------------------------------------------------------------------
// 32-bit word arrays.

extern "C" unsigned int bitmap_from_u32array(unsigned long *bitmap, unsigned int nbits,
                                             const u32 *buf, unsigned int nwords)
{
	unsigned int result = min(nbits, 32 * nwords);
	unsigned int lim = BITS_TO_LONGS(nbits);

	for (unsigned int k = 0; k < lim; k++) {
		unsigned long part = 0;
		if (2 * k < nwords)
			part = buf[2 * k];
		if (2 * k + 1 < nwords)
			part |= (unsigned long)buf[2 * k + 1] << 32;
		bitmap[k] = part;
	}
	// Bits the words did not supply are left clear, and so are those at or
	// above nbits.
	if (nbits % BITS_PER_LONG)
		bitmap[lim - 1] &= BITMAP_LAST_WORD_MASK(nbits);
	return result;
}

extern "C" unsigned int bitmap_to_u32array(u32 *buf, unsigned int nwords,
                                           const unsigned long *bitmap, unsigned int nbits)
{
	unsigned int result = min(nbits, 32 * nwords);

	for (unsigned int k = 0; k < nwords; k++) {
		u32 part = 0;
		if (32 * k < result) {
			part = (u32)(bitmap[k / 2] >> (32 * (k % 2)));
			if (result - 32 * k < 32)
				part &= (1U << (result - 32 * k)) - 1;
		}
		buf[k] = part;
	}
	return result;
}

// ---------------------------------------------------------------------------
// Regions.

namespace {

enum class region_op { is_free, allocate, release };

// A region of 2^order bits: within one word when it fits there, otherwise
// a run of whole words.
bool region_apply(unsigned long *bitmap, unsigned int pos, int order, region_op op)
{
	unsigned int nbits_reg = 1U << order;
	unsigned int index = pos / BITS_PER_LONG;
	unsigned int offset = pos - index * BITS_PER_LONG;
	unsigned int nlongs_reg = BITS_TO_LONGS(nbits_reg);
	unsigned int nbitsinlong = min(nbits_reg, (unsigned int)BITS_PER_LONG);

	// 2^nbitsinlong - 1 without shifting a word by its own width.
	unsigned long mask = 1UL << (nbitsinlong - 1);
	mask += mask - 1;
	mask <<= offset;

	switch (op) {
	case region_op::is_free:
		for (unsigned int i = 0; i < nlongs_reg; i++)
			if (bitmap[index + i] & mask)
				return false;
		return true;
	case region_op::allocate:
		for (unsigned int i = 0; i < nlongs_reg; i++)
			bitmap[index + i] |= mask;
		return true;
	case region_op::release:
		for (unsigned int i = 0; i < nlongs_reg; i++)
			bitmap[index + i] &= ~mask;
		return true;
	}
	return false;
}

} // namespace

extern "C" int bitmap_find_free_region(unsigned long *bitmap, unsigned int bits, int order)
{
	unsigned int pos, end;
	for (pos = 0; (end = pos + (1U << order)) <= bits; pos = end) {
		if (!region_apply(bitmap, pos, order, region_op::is_free))
			continue;
		region_apply(bitmap, pos, order, region_op::allocate);
		return (int)pos;
	}
	return -ENOMEM;
}

extern "C" int bitmap_allocate_region(unsigned long *bitmap, unsigned int pos, int order)
{
	if (!region_apply(bitmap, pos, order, region_op::is_free))
		return -EBUSY;
	region_apply(bitmap, pos, order, region_op::allocate);
	return 0;
}

extern "C" void bitmap_release_region(unsigned long *bitmap, unsigned int pos, int order)
{
	region_apply(bitmap, pos, order, region_op::release);
}

// ---------------------------------------------------------------------------
// Text forms.

namespace {

constexpr int chunk_bits = 32;

// Reads the text one character at a time, from kernel memory or, through the
// fault-tolerant copy, from user memory.
struct text_reader {
	const char *pos;
	unsigned int left;
	bool is_user;

	// 0 with the next character in *c, or -EFAULT.
	int next(int *c)
	{
		char ch;
		if (is_user) {
			if (copy_from_user(&ch, (const char __user *)pos, 1))
				return -EFAULT;
		} else {
			ch = *pos;
		}
		pos++;
		left--;
		*c = ch;
		return 0;
	}
};

} // namespace

extern "C" int __bitmap_parse(const char *buf, unsigned int buflen, int is_user,
                              unsigned long *maskp, int nmaskbits)
{
	text_reader text{buf, buflen, is_user != 0};
	int c = 0, old_c, totaldigits = 0, ndigits, nchunks = 0, nbits = 0;

	bitmap_zero(maskp, nmaskbits);
	do {
		u32 chunk = 0;
		ndigits = totaldigits;

		// One comma-separated chunk of up to eight significant hex digits.
		while (text.left) {
			old_c = c;
			if (text.next(&c))
				return -EFAULT;
			if (isspace(c))
				continue;
			// White space may only lead or trail: after a digit it must be
			// followed by the end of the text.
			if (totaldigits && c && isspace(old_c))
				return -EINVAL;
			if (c == '\0' || c == ',')
				break;
			if (!isxdigit(c))
				return -EINVAL;
			// A ninth significant digit would not fit the 32-bit chunk.
			if (chunk & ~((1U << (chunk_bits - 4)) - 1))
				return -EOVERFLOW;
			chunk = (chunk << 4) | (u32)hex_to_bin((char)c);
			totaldigits++;
		}
		if (ndigits == totaldigits)
			return -EINVAL;
		// Leading zero chunks add nothing.
		if (nchunks == 0 && chunk == 0)
			continue;

		// The first counted chunk needs the bits of its value, each later one
		// a whole chunk; the count is checked before the map is touched.
		nbits += nchunks == 0 ? fls(chunk) : chunk_bits;
		if (nbits > nmaskbits)
			return -EOVERFLOW;
		__bitmap_shift_left(maskp, maskp, chunk_bits, nmaskbits);
		*maskp |= chunk;
		nchunks++;
	} while (text.left && c == ',');
	return 0;
}

extern "C" int bitmap_parse_user(const char __user *ubuf, unsigned int ulen, unsigned long *maskp,
                                 int nmaskbits)
{
	if (!access_ok(ubuf, ulen))
		return -EFAULT;
	return __bitmap_parse((const char *)ubuf, ulen, 1, maskp, nmaskbits);
}

namespace {

int parselist(const char *buf, unsigned int buflen, bool is_user, unsigned long *maskp,
              int nmaskbits)
{
	text_reader text{buf, buflen, is_user};
	unsigned int a, b, old_a = 0, old_b = 0, group_size = 0, used_size = 0;
	int c = 0, old_c, totaldigits = 0, ndigits;
	bool at_start, in_range, in_partial_range, too_big;

	bitmap_zero(maskp, nmaskbits);
	do {
		at_start = true;
		in_range = false;
		in_partial_range = false;
		too_big = false;
		a = b = 0;
		ndigits = totaldigits;

		// One item: a number, a range "a-b" or a patterned range
		// "a-b:used/group".
		while (text.left) {
			old_c = c;
			if (text.next(&c))
				return -EFAULT;
			if (isspace(c))
				continue;
			if (c == '\0' || c == ',')
				break;
			// White space after a digit of this item must end it.
			if (totaldigits != ndigits && isspace(old_c))
				return -EINVAL;
			if (c == '/') {
				used_size = a;
				at_start = true;
				in_range = false;
				a = b = 0;
				continue;
			}
			if (c == ':') {
				old_a = a;
				old_b = b;
				at_start = true;
				in_range = false;
				in_partial_range = true;
				a = b = 0;
				continue;
			}
			if (c == '-') {
				if (at_start || in_range)
					return -EINVAL;
				b = 0;
				in_range = true;
				at_start = true;
				continue;
			}
			if (!isdigit(c))
				return -EINVAL;
			// A number too large for 32 bits lies beyond any bitmap; it
			// must not wrap round to a small bit number.
			if (b > (UINT_MAX - (unsigned int)(c - '0')) / 10)
				too_big = true;
			b = b * 10 + (unsigned int)(c - '0');
			if (!in_range)
				a = b;
			at_start = false;
			totaldigits++;
		}
		if (ndigits == totaldigits)
			continue;
		if (in_partial_range) {
			group_size = a;
			a = old_a;
			b = old_b;
			old_a = old_b = 0;
		} else {
			used_size = group_size = b - a + 1;
		}
		if (at_start && in_range)
			return -EINVAL;
		if (too_big)
			return -ERANGE;
		// A group of 0 bits would never advance through the range.
		if (!(a <= b) || !(used_size <= group_size) || group_size == 0)
			return -EINVAL;
		if (b >= (unsigned int)nmaskbits)
			return -ERANGE;
		// 64-bit positions: a large group must not wrap back into the range.
		for (u64 pos = a; pos <= b; pos += group_size)
			bitmap_set(maskp, (unsigned int)pos, min((unsigned int)(b - pos + 1), used_size));
	} while (text.left && c == ',');
	return 0;
}

} // namespace

extern "C" int bitmap_parselist(const char *bp, unsigned long *maskp, int nmaskbits)
{
	// The list ends at the first newline.
	const char *end = strchrnul(bp, '\n');
	return parselist(bp, (unsigned int)(end - bp), false, maskp, nmaskbits);
}

extern "C" int bitmap_parselist_user(const char __user *ubuf, unsigned int ulen,
                                     unsigned long *maskp, int nmaskbits)
{
	if (!access_ok(ubuf, ulen))
		return -EFAULT;
	return parselist((const char *)ubuf, ulen, true, maskp, nmaskbits);
}

namespace {

// The printing side of the text forms belongs to the formatted printer; the
// format is passed through a plain pointer so that the compiler's printf
// checks, which do not know the bitmap extensions, stay quiet.
int print_bitmap(char *buf, size_t size, const char *fmt, int nmaskbits,
                 const unsigned long *maskp)
{
	return scnprintf(buf, size, fmt, nmaskbits, maskp);
}

} // namespace

extern "C" int bitmap_print_to_pagebuf(bool list, char *buf, const unsigned long *maskp,
                                       int nmaskbits)
{
	constexpr unsigned long page_size = 1UL << CONFIG_PAGE_SHIFT;
	// The room left in the page the buffer starts in.
	long len = (long)(page_size - ((unsigned long)buf & (page_size - 1)));

	if (len < 2)
		return 0;
	return print_bitmap(buf, (size_t)len, list ? "%*pbl\n" : "%*pb\n", nmaskbits, maskp);
}

// ---------------------------------------------------------------------------
// Mapping between bitmaps.

namespace {

// The rank of bit pos among the set bits of buf; -1 when pos is not set.
int bitmap_pos_to_ord(const unsigned long *buf, unsigned int pos, unsigned int nbits)
{
	if (pos >= nbits || !test_bit(pos, buf))
		return -1;
	return (int)__bitmap_weight(buf, pos);
}

// The position of the set bit of rank ord; nbits when there are not enough.
unsigned int bitmap_ord_to_pos(const unsigned long *buf, unsigned int ord, unsigned int nbits)
{
	unsigned long pos;
	for (pos = find_next_bit(buf, nbits, 0); pos < nbits && ord;
	     pos = find_next_bit(buf, nbits, pos + 1))
		ord--;
	return (unsigned int)pos;
}

} // namespace

extern "C" void bitmap_onto(unsigned long *dst, const unsigned long *orig,
                            const unsigned long *relmap, unsigned int bits)
{
	unsigned long n;
	unsigned int m = 0;

	// The walk reads orig while writing dst.
	if (dst == orig)
		return;
	bitmap_zero(dst, bits);
	for_each_set_bit(n, relmap, bits) {
		if (test_bit(m, orig))
			__set_bit(n, dst);
		m++;
	}
}

extern "C" void bitmap_fold(unsigned long *dst, const unsigned long *orig, unsigned int sz,
                            unsigned int nbits)
{
	unsigned long oldbit;

	if (dst == orig)
		return;
	bitmap_zero(dst, nbits);
	for_each_set_bit(oldbit, orig, nbits)
		__set_bit(oldbit % sz, dst);
}

extern "C" void bitmap_remap(unsigned long *dst, const unsigned long *src,
                             const unsigned long *old, const unsigned long *new_map,
                             unsigned int nbits)
{
	unsigned long oldbit;

	if (dst == src)
		return;
	bitmap_zero(dst, nbits);
	unsigned int w = __bitmap_weight(new_map, nbits);
	for_each_set_bit(oldbit, src, nbits) {
		int n = bitmap_pos_to_ord(old, (unsigned int)oldbit, nbits);
		if (n < 0 || w == 0)
			__set_bit(oldbit, dst);
		else
			__set_bit(bitmap_ord_to_pos(new_map, (unsigned int)n % w, nbits), dst);
	}
}

extern "C" int bitmap_bitremap(int oldbit, const unsigned long *old, const unsigned long *new_map,
                               int bits)
{
	unsigned int w = __bitmap_weight(new_map, (unsigned int)bits);
	int n = bitmap_pos_to_ord(old, (unsigned int)oldbit, (unsigned int)bits);
	if (n < 0 || w == 0)
		return oldbit;
	return (int)bitmap_ord_to_pos(new_map, (unsigned int)n % w, (unsigned int)bits);
}
