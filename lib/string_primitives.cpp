// The basic copy, fill, compare, length and search primitives.
//
// They exist from the first instruction in C++: the compiler emits calls to
// memcpy, memset, memmove and memcmp for aggregate copies, the boot code
// clears the BSS with memset, and libfdt calls them. So they depend on
// nothing that is set up later, and they never make an unaligned access:
// code that runs with the MMU off (where all memory is Device memory) may
// reach them too. Long runs move eight bytes at a time; a source that is
// misaligned against the destination is read in aligned words and the
// neighbouring words are merged.
//
// The functions carry no_builtin so that the optimiser never turns one of
// their loops back into a call to itself.
#include <zorva/string.h>
#include <zorva/kernel.h>

namespace {

// A machine word that may alias any object.
typedef u64 __attribute__((__may_alias__)) word_t;

constexpr size_t kWord = sizeof(word_t);
constexpr u64 kOnes = 0x0101010101010101ULL;
constexpr u64 kHighs = 0x8080808080808080ULL;

inline bool word_aligned(const void *p) { return ((uintptr_t)p & (kWord - 1)) == 0; }

// Non-zero when the word holds a zero byte; the lowest set bit marks the
// first zero byte (little-endian order).
inline u64 zero_bytes(u64 v) { return (v - kOnes) & ~v & kHighs; }

// Copies n bytes upwards. Safe for overlapping areas with dst below src:
// every word is read before the bytes it covers can be overwritten.
__attribute__((no_builtin)) inline void copy_up(u8 *d, const u8 *s, size_t n)
{
	if (n >= 2 * kWord) {
		while (!word_aligned(d)) {
			*d++ = *s++;
			n--;
		}
		unsigned shift = (uintptr_t)s & (kWord - 1);
		if (!shift) {
			for (; n >= 4 * kWord; n -= 4 * kWord, d += 4 * kWord, s += 4 * kWord) {
				word_t a = ((const word_t *)s)[0], b = ((const word_t *)s)[1];
				word_t c = ((const word_t *)s)[2], e = ((const word_t *)s)[3];
				((word_t *)d)[0] = a;
				((word_t *)d)[1] = b;
				((word_t *)d)[2] = c;
				((word_t *)d)[3] = e;
			}
			for (; n >= kWord; n -= kWord, d += kWord, s += kWord)
				*(word_t *)d = *(const word_t *)s;
		} else {
			// Each output word is the top of one aligned source word and the
			// bottom of the next. Every word read holds at least one byte of
			// the source, so no read leaves the source's pages.
			const word_t *ws = (const word_t *)(s - shift);
			unsigned rs = shift * 8, ls = 64 - rs;
			u64 lo = *ws++;
			for (; n >= kWord; n -= kWord, d += kWord) {
				u64 hi = *ws++;
				*(word_t *)d = (lo >> rs) | (hi << ls);
				lo = hi;
			}
			s = (const u8 *)ws - kWord + shift;
		}
	}
	while (n--)
		*d++ = *s++;
}

// Copies n bytes downwards from the ends d and s. Safe for overlapping areas
// with dst above src.
__attribute__((no_builtin)) inline void copy_down(u8 *d, const u8 *s, size_t n)
{
	if (n >= 2 * kWord) {
		while (!word_aligned(d)) {
			*--d = *--s;
			n--;
		}
		unsigned shift = (uintptr_t)s & (kWord - 1);
		if (!shift) {
			for (; n >= kWord; n -= kWord) {
				d -= kWord;
				s -= kWord;
				*(word_t *)d = *(const word_t *)s;
			}
		} else {
			const word_t *ws = (const word_t *)(s - shift);
			unsigned rs = shift * 8, ls = 64 - rs;
			u64 hi = *ws;
			for (; n >= kWord; n -= kWord) {
				u64 lo = *--ws;
				d -= kWord;
				*(word_t *)d = (lo >> rs) | (hi << ls);
				hi = lo;
			}
			s = (const u8 *)ws + shift;
		}
	}
	while (n--)
		*--d = *--s;
}

} // namespace

extern "C" {

__attribute__((no_builtin)) void *memset(void *s, int c, size_t n)
{
	u8 *p = (u8 *)s;
	u8 b = (u8)c;

	if (n >= 2 * kWord) {
		u64 v = b * kOnes;
		while (!word_aligned(p)) {
			*p++ = b;
			n--;
		}
		for (; n >= 4 * kWord; n -= 4 * kWord, p += 4 * kWord) {
			((word_t *)p)[0] = v;
			((word_t *)p)[1] = v;
			((word_t *)p)[2] = v;
			((word_t *)p)[3] = v;
		}
		for (; n >= kWord; n -= kWord, p += kWord)
			*(word_t *)p = v;
	}
	while (n--)
		*p++ = b;
	return s;
}

__attribute__((no_builtin)) void *memcpy(void *dst, const void *src, size_t n)
{
	copy_up((u8 *)dst, (const u8 *)src, n);
	return dst;
}

__attribute__((no_builtin)) void *memmove(void *dst, const void *src, size_t n)
{
	u8 *d = (u8 *)dst;
	const u8 *s = (const u8 *)src;

	if (d <= s || d >= s + n)
		copy_up(d, s, n);
	else
		copy_down(d + n, s + n, n);
	return dst;
}

__attribute__((no_builtin)) int memcmp(const void *a, const void *b, size_t n)
{
	const u8 *x = (const u8 *)a, *y = (const u8 *)b;

	// Equal alignment: skip equal words, then find the byte in the first
	// word that differs.
	if (n >= 2 * kWord && (((uintptr_t)x ^ (uintptr_t)y) & (kWord - 1)) == 0) {
		while (!word_aligned(x)) {
			if (*x != *y)
				return *x - *y;
			x++;
			y++;
			n--;
		}
		while (n >= kWord && *(const word_t *)x == *(const word_t *)y) {
			x += kWord;
			y += kWord;
			n -= kWord;
		}
	}
	for (; n; n--, x++, y++)
		if (*x != *y)
			return *x - *y;
	return 0;
}

__attribute__((no_builtin)) void *memchr(const void *s, int c, size_t n)
{
	const u8 *p = (const u8 *)s;
	for (; n; n--, p++)
		if (*p == (u8)c)
			return (void *)p;
	return nullptr;
}

__attribute__((no_builtin)) size_t strlen(const char *s)
{
	const char *p = s;

	while (!word_aligned(p)) {
		if (!*p)
			return p - s;
		p++;
	}
	// An aligned word never crosses a page, so reading past the NUL inside
	// the word that holds it is safe.
	for (;; p += kWord) {
		u64 z = zero_bytes(*(const word_t *)p);
		if (z)
			return p - s + __builtin_ctzll(z) / 8;
	}
}

__attribute__((no_builtin)) size_t strnlen(const char *s, size_t max)
{
	const char *p = s;
	while (max-- && *p)
		p++;
	return p - s;
}

int strcmp(const char *a, const char *b)
{
	for (;; a++, b++) {
		unsigned char x = *a, y = *b;
		if (x != y)
			return x < y ? -1 : 1;
		if (!x)
			return 0;
	}
}

int strncmp(const char *a, const char *b, size_t n)
{
	for (; n; n--, a++, b++) {
		unsigned char x = *a, y = *b;
		if (x != y)
			return x < y ? -1 : 1;
		if (!x)
			break;
	}
	return 0;
}

char *strchr(const char *s, int c)
{
	for (; *s != (char)c; s++)
		if (!*s)
			return nullptr;
	return (char *)s;
}

char *strrchr(const char *s, int c)
{
	const char *last = nullptr;
	do {
		if (*s == (char)c)
			last = s;
	} while (*s++);
	return (char *)last;
}

} // extern "C"
