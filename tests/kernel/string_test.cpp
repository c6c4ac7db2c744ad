// The string toolkit: the copy, fill and compare primitives against byte
// loops at every alignment, reads that must stop at the end of a page, the C
// library routines, the kernel's bounded copies and helpers, the character
// classes, and sizes, escaping and unescaping.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/string_helpers.h>
#include <zorva/ctype.h>
#include <zorva/errno.h>
#include <asm/memory.h>
#include <asm/fixmap.h>
#include <asm/sysreg.h>

#include "byte_patterns.h"

using namespace ktest_bytes;

// memcpy at every source and destination alignment and at lengths around the
// word loops; the bytes around the destination must stay untouched.
static void memcpy_alignments(struct ktest *t)
{
	alignas(8) static u8 src[96], dst[112], want[112];

	fill_pattern(src, sizeof(src), 3);
	for (size_t sa = 0; sa < 8; sa++)
		for (size_t da = 0; da < 8; da++)
			for (size_t n = 0; n <= 80; n++) {
				fill(dst, sizeof(dst), 0xee);
				fill(want, sizeof(want), 0xee);
				for (size_t i = 0; i < n; i++)
					want[8 + da + i] = src[sa + i];
				void *r = memcpy(dst + 8 + da, src + sa, n);
				size_t bad = first_difference(dst, want, sizeof(dst));
				if (r != dst + 8 + da || bad != sizeof(dst)) {
					ktest_fail(t, __FILE__, __LINE__,
					           "memcpy src+%zu dst+%zu len %zu: byte %zu wrong", sa, da, n, bad);
					return;
				}
			}
}

// memmove within one buffer, both directions, every relative alignment.
static void memmove_overlaps(struct ktest *t)
{
	alignas(8) static u8 buf[128], want[128], tmp[128];

	for (size_t so = 0; so < 16; so++)
		for (size_t d = 0; d < 16; d++)
			for (size_t n = 0; n <= 100; n++) {
				fill_pattern(buf, sizeof(buf), so * 16 + d);
				for (size_t i = 0; i < sizeof(buf); i++)
					want[i] = buf[i];
				for (size_t i = 0; i < n; i++)
					tmp[i] = buf[so + i];
				for (size_t i = 0; i < n; i++)
					want[d + i] = tmp[i];
				void *r = memmove(buf + d, buf + so, n);
				size_t bad = first_difference(buf, want, sizeof(buf));
				if (r != buf + d || bad != sizeof(buf)) {
					ktest_fail(t, __FILE__, __LINE__,
					           "memmove from +%zu to +%zu len %zu: byte %zu wrong", so, d, n, bad);
					return;
				}
			}
}

static void memset_alignments(struct ktest *t)
{
	alignas(8) static u8 buf[112], want[112];

	for (size_t a = 0; a < 8; a++)
		for (size_t n = 0; n <= 80; n++) {
			fill(buf, sizeof(buf), 0x11);
			fill(want, sizeof(want), 0x11);
			fill(want + 8 + a, n, 0xa5);
			// Only the low byte of the value counts.
			void *r = memset(buf + 8 + a, 0x3a5, n);
			size_t bad = first_difference(buf, want, sizeof(buf));
			if (r != buf + 8 + a || bad != sizeof(buf)) {
				ktest_fail(t, __FILE__, __LINE__, "memset at +%zu len %zu: byte %zu wrong", a,
				           n, bad);
				return;
			}
		}
}

// The first differing byte decides, compared as unsigned; bytes after it and
// bytes beyond n do not count.
static void memcmp_first_difference(struct ktest *t)
{
	alignas(8) static u8 x[56], y[56];

	for (size_t xa = 0; xa < 8; xa++)
		for (size_t ya = 0; ya < 8; ya++)
			for (size_t k = 0; k < 40; k++) {
				fill_pattern(x + xa, 40, 9);
				fill_pattern(y + ya, 40, 9);
				x[xa + k] = 0x80;
				y[ya + k] = 0x7f;
				if (k + 1 < 40) {
					x[xa + k + 1] = 0x00;
					y[ya + k + 1] = 0xff;
				}
				int gt = memcmp(x + xa, y + ya, 40), lt = memcmp(y + ya, x + xa, 40);
				int eq = memcmp(x + xa, y + ya, k);
				if (gt <= 0 || lt >= 0 || eq) {
					ktest_fail(t, __FILE__, __LINE__,
					           "memcmp +%zu/+%zu differing at %zu: %d %d %d", xa, ya, k, gt, lt, eq);
					return;
				}
			}
	KT_EXPECT_EQ(t, memcmp(x, x, 0), 0);
}

// strlen reads whole words: bytes such as 0x01, 0x80 and 0xff around the NUL
// must not confuse its zero-byte test.
static void strlen_alignments(struct ktest *t)
{
	alignas(8) static char buf[64];
	static const u8 kFill[] = {0x01, 0x80, 0xff, 'a', 0x7f, 0x81, 0xfe, 0x10, 0x01};

	for (size_t a = 0; a < 8; a++)
		for (size_t len = 0; len <= 40; len++) {
			for (size_t i = 0; i < sizeof(buf); i++)
				buf[i] = (char)kFill[i % ARRAY_SIZE(kFill)];
			char *s = buf + a;
			s[len] = '\0';
			size_t got = strlen(s), bounded = strnlen(s, len / 2), longer = strnlen(s, len + 5);
			if (got != len || bounded != len / 2 || longer != len) {
				ktest_fail(t, __FILE__, __LINE__, "length %zu at +%zu: strlen %zu strnlen %zu/%zu",
				           len, a, got, bounded, longer);
				return;
			}
		}
}

namespace {

// Whether a kernel virtual address translates for reading.
bool address_mapped(u64 va)
{
	__asm__ __volatile__("at s1e1r, %0" ::"r"(va));
	isb();
	return !(read_sysreg(par_el1) & 1);
}

} // namespace

// Data that ends at the last byte of a page whose successor is not mapped:
// the word-wise routines must not read past it (a read there faults).
static void reads_stop_at_page_end(struct ktest *t)
{
	alignas(PAGE_SIZE) static char backing[PAGE_SIZE];
	const unsigned slot = FIX_BTMAP_BEGIN;
	u64 va = arm64_fixmap_set_offset(slot, __kimg_to_phys(backing), FIXMAP_PAGE_NORMAL);
	char *end = (char *)va + PAGE_SIZE;

	if (!address_mapped(va) || address_mapped(va + PAGE_SIZE)) {
		ktest_fail(t, __FILE__, __LINE__, "no mapped page with an unmapped one after it");
		arm64_fixmap_set_entry(slot, 0, 0);
		return;
	}

	char dst[48];
	for (size_t len = 0; len < 20; len++) {
		// An unaligned string whose NUL is the page's last byte.
		char *s = end - len - 1;
		if (!((uintptr_t)s & 7))
			continue;
		for (size_t i = 0; i < len; i++)
			s[i] = (char)('a' + i);
		s[len] = '\0';
		KT_EXPECT_EQ(t, strscpy(dst, s, sizeof(dst)), len);
		KT_EXPECT_EQ(t, strlen(dst), len);
		KT_EXPECT_EQ(t, strlen(s), len);
	}

	u8 *tail = (u8 *)end - 27;
	fill(tail, 27, 'x');
	KT_EXPECT(t, memchr_inv(tail, 'x', 27) == nullptr);
	tail[26] = 'y';
	KT_EXPECT(t, memchr_inv(tail, 'x', 27) == tail + 26);
	memcpy(dst, tail, 27);
	KT_EXPECT_EQ(t, first_difference((u8 *)dst, tail, 27), 27);
	memmove(dst + 1, tail, 27);
	KT_EXPECT_EQ(t, first_difference((u8 *)dst + 1, tail, 27), 27);

	arm64_fixmap_set_entry(slot, 0, 0);
}

static void c_library_copies_and_searches(struct ktest *t)
{
	char buf[16];

	// strncpy pads with NULs and leaves a long source unterminated.
	fill((u8 *)buf, sizeof(buf), 'z');
	KT_EXPECT(t, strncpy(buf, "ab", 5) == buf);
	KT_EXPECT_MEMEQ(t, buf, "ab\0\0\0z", 6);
	fill((u8 *)buf, sizeof(buf), 'z');
	strncpy(buf, "abcdef", 3);
	KT_EXPECT_MEMEQ(t, buf, "abcz", 4);

	strcpy(buf, "ab");
	KT_EXPECT_STREQ(t, strcat(buf, "cd"), "abcd");
	KT_EXPECT_STREQ(t, strncat(buf, "efgh", 2), "abcdef");
	KT_EXPECT_STREQ(t, strncat(buf, "", 3), "abcdef");

	const char *s = "key=value";
	KT_EXPECT(t, strchrnul(s, '=') == s + 3);
	KT_EXPECT(t, strchrnul(s, '#') == s + 9);
	KT_EXPECT(t, strnchr(s, 3, '=') == nullptr);
	KT_EXPECT(t, strnchr(s, 4, '=') == s + 3);
	KT_EXPECT(t, strnchr(s, 50, '#') == nullptr);
	KT_EXPECT_EQ(t, strspn(s, "aekyv"), 3);
	KT_EXPECT_EQ(t, strcspn(s, "=u"), 3);
	KT_EXPECT_EQ(t, strcspn(s, ""), 9);
	KT_EXPECT(t, strpbrk(s, "lu") == s + 6);
	KT_EXPECT(t, strpbrk(s, "#") == nullptr);
	KT_EXPECT(t, strstr(s, "val") == s + 4);
	KT_EXPECT(t, strstr(s, "") == s);
	KT_EXPECT(t, strstr(s, "valuex") == nullptr);

	// strnstr finds the needle only inside the first len bytes.
	static const struct {
		const char *needle;
		size_t len;
		long at; // -1: not found
	} nstr[] = {
		{"value", 9, 4}, {"value", 8, -1}, {"key", 3, 0}, {"key", 2, -1},
		{"", 0, 0},      {"e", 100, 1},    {"x", 100, -1},
	};
	for (const auto &c : nstr) {
		char *r = strnstr(s, c.needle, c.len);
		if (r != (c.at < 0 ? nullptr : s + c.at))
			ktest_fail(t, __FILE__, __LINE__, "strnstr(\"%s\", %zu) = %p", c.needle, c.len,
			           (void *)r);
	}

	u8 area[6] = {1, 2, 3, 2, 1, 0};
	KT_EXPECT(t, memscan(area, 3, 6) == area + 2);
	KT_EXPECT(t, memscan(area, 9, 6) == area + 6);
	KT_EXPECT(t, memscan(area + 1, 1, 2) == area + 3);
	KT_EXPECT(t, memchr(area, 2, 6) == area + 1);
	KT_EXPECT(t, memchr(area, 2, 1) == nullptr);

	char path[] = "/a//b/";
	char *cursor = path;
	static const char *const kTokens[] = {"", "a", "", "b", ""};
	for (const char *want : kTokens)
		KT_EXPECT_STREQ(t, strsep(&cursor, "/"), want);
	KT_EXPECT(t, cursor == nullptr);
	KT_EXPECT(t, strsep(&cursor, "/") == nullptr);

	KT_EXPECT(t, strrchr("a/b/c", '/') != nullptr && !strcmp(strrchr("a/b/c", '/'), "/c"));
	KT_EXPECT(t, strchr(s, '\0') == s + 9);
}

static void case_insensitive_compare(struct ktest *t)
{
	static const struct {
		const char *a, *b;
		size_t n; // for strncasecmp
		int full, bounded;
	} cases[] = {
		{"Hello", "hELLO", 5, 0, 0},
		{"abc", "ABD", 2, 'c' - 'd', 0},
		{"a", "B", 1, 'a' - 'b', 'a' - 'b'},
		{"", "A", 1, -'a', -'a'},
		{"ab", "AbC", 3, -'c', -'c'},
		{"abX", "ABy", 0, 'x' - 'y', 0},
		// Latin-1 letters fold too; the multiplication sign is no letter.
		{"\xc0\xd7", "\xe0\xd7", 2, 0, 0},
		{"\xd7", "\xf7", 1, 0xd7 - 0xf7, 0xd7 - 0xf7},
	};
	for (const auto &c : cases) {
		int full = strcasecmp(c.a, c.b), bounded = strncasecmp(c.a, c.b, c.n);
		if (full != c.full || bounded != c.bounded)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\" vs \"%s\": %d/%d, want %d/%d", c.a, c.b,
			           full, bounded, c.full, c.bounded);
	}
}

static void fills(struct ktest *t)
{
	u16 h[5] = {};
	u32 w[5] = {};
	u64 d[5] = {};
	KT_EXPECT(t, memset16(h, 0xbeef, 4) == h);
	KT_EXPECT(t, memset32(w, 0xdeadbeef, 4) == w);
	KT_EXPECT(t, memset64(d, 0x0123456789abcdefULL, 4) == d);
	for (int i = 0; i < 4; i++) {
		KT_EXPECT_EQ(t, h[i], 0xbeef);
		KT_EXPECT_EQ(t, w[i], 0xdeadbeef);
		KT_EXPECT_EQ(t, d[i], 0x0123456789abcdefULL);
	}
	KT_EXPECT_EQ(t, h[4] | w[4] | d[4], 0);

	char secret[12];
	fill((u8 *)secret, sizeof(secret), 's');
	memzero_explicit(secret, 11);
	KT_EXPECT_MEMEQ(t, secret, "\0\0\0\0\0\0\0\0\0\0\0s", 12);
}

// strscpy: the count is the whole buffer; the result is the length copied or
// -E2BIG with the copy cut one short and terminated.
static void strscpy_results(struct ktest *t)
{
	static const struct {
		const char *src;
		size_t count;
		long ret;
		const char *dst;
	} cases[] = {
		{"hello", 6, 5, "hello"},
		{"hello", 5, -E2BIG, "hell"},
		{"hello", 1, -E2BIG, ""},
		{"", 1, 0, ""},
		{"0123456789abcdef", 17, 16, "0123456789abcdef"},
		{"0123456789abcdef", 16, -E2BIG, "0123456789abcde"},
		{"0123456789abcdefg", 9, -E2BIG, "01234567"},
		{"0123456789abcdefg", 8, -E2BIG, "0123456"},
	};
	char dst[24];
	for (const auto &c : cases) {
		fill((u8 *)dst, sizeof(dst), 'z');
		ssize_t r = strscpy(dst, c.src, c.count);
		if (r != c.ret || strcmp(dst, c.dst) || dst[c.count] != 'z')
			ktest_fail(t, __FILE__, __LINE__, "strscpy(\"%s\", %zu) = %ld \"%s\"", c.src,
			           c.count, (long)r, dst);
	}

	// A count of 0 touches nothing.
	fill((u8 *)dst, sizeof(dst), 'z');
	KT_EXPECT_EQ(t, strscpy(dst, "hello", 0), -E2BIG);
	KT_EXPECT_EQ(t, dst[0], 'z');
}

// Every alignment of source and destination, lengths around a word, room
// that fits, fits exactly and falls short. Nothing at or after the count may
// be written, and no source byte after the NUL may reach the destination
// (bytes after the NUL are left alone or cleared).
static void strscpy_alignments(struct ktest *t)
{
	alignas(8) static char src[40], dst[56];

	for (size_t sa = 0; sa < 8; sa++)
		for (size_t da = 0; da < 8; da++)
			for (size_t len = 0; len <= 20; len++)
				for (size_t count = len > 2 ? len - 2 : 1; count <= len + 9; count++) {
					for (size_t i = 0; i < len; i++)
						src[sa + i] = (char)('A' + i);
					src[sa + len] = '\0';
					src[sa + len + 1] = 'Q';
					fill((u8 *)dst, sizeof(dst), 'z');
					char *d = dst + da;
					ssize_t r = strscpy(d, src + sa, count);
					size_t copied = len < count ? len : count - 1;
					bool ok = r == (len < count ? (ssize_t)len : -E2BIG) &&
					          d[copied] == '\0' && d[count] == 'z' &&
					          first_difference((u8 *)d, (u8 *)src + sa, copied) == copied;
					for (size_t i = copied + 1; ok && i < count; i++)
						ok = d[i] == 'z' || d[i] == '\0';
					if (!ok) {
						ktest_fail(t, __FILE__, __LINE__,
						           "strscpy src+%zu dst+%zu len %zu count %zu = %ld", sa, da,
						           len, count, (long)r);
						return;
					}
				}
}

static void strlcpy_strlcat(struct ktest *t)
{
	char buf[8];

	static const struct {
		const char *src;
		size_t size;
		const char *dst;
	} copies[] = {{"hello", 8, "hello"}, {"hello", 6, "hello"}, {"hello", 3, "he"},
	              {"hello", 1, ""},      {"", 4, ""}};
	for (const auto &c : copies) {
		fill((u8 *)buf, sizeof(buf), 'z');
		size_t r = strlcpy(buf, c.src, c.size);
		if (r != strlen(c.src) || strcmp(buf, c.dst))
			ktest_fail(t, __FILE__, __LINE__, "strlcpy(\"%s\", %zu) = %zu \"%s\"", c.src, c.size,
			           r, buf);
	}
	fill((u8 *)buf, sizeof(buf), 'z');
	KT_EXPECT_EQ(t, strlcpy(buf, "hello", 0), 5);
	KT_EXPECT_EQ(t, buf[0], 'z');

	static const struct {
		const char *dst, *src;
		size_t size;
		size_t ret;
		const char *result;
	} cats[] = {{"ab", "cde", 8, 5, "abcde"},
	            {"ab", "cdef", 4, 6, "abc"},
	            {"ab", "cdef", 3, 6, "ab"},
	            {"", "x", 1, 1, ""},
	            {"abc", "", 4, 3, "abc"}};
	for (const auto &c : cats) {
		strcpy(buf, c.dst);
		size_t r = strlcat(buf, c.src, c.size);
		if (r != c.ret || strcmp(buf, c.result))
			ktest_fail(t, __FILE__, __LINE__, "strlcat(\"%s\", \"%s\", %zu) = %zu \"%s\"",
			           c.dst, c.src, c.size, r, buf);
	}
}

static void trimming_and_replacing(struct ktest *t)
{
	const char *s = " \t\n\v\f\rab c ";
	KT_EXPECT(t, skip_spaces(s) == s + 6);
	KT_EXPECT(t, skip_spaces("") != nullptr && !*skip_spaces(""));

	char a[] = "  ab  ";
	KT_EXPECT(t, strim(a) == a + 2);
	KT_EXPECT_STREQ(t, a, "  ab");
	char blank[] = " \t ";
	KT_EXPECT(t, strim(blank) == blank);
	KT_EXPECT_STREQ(t, blank, "");
	char empty[] = "";
	KT_EXPECT(t, strim(empty) == empty);
	// The Latin-1 hard space is white space too.
	char hard[] = "\xa0x y\xa0";
	KT_EXPECT_STREQ(t, strim(hard), "x y");

	char path[] = "a/b//c";
	char *end = strreplace(path, '/', '!');
	KT_EXPECT_STREQ(t, path, "a!b!!c");
	KT_EXPECT(t, end == path + 6);
}

static void sysfs_comparison_and_lookup(struct ktest *t)
{
	static const struct {
		const char *a, *b;
		bool equal;
	} cases[] = {
		{"on", "on", true},      {"on", "on\n", true},  {"on\n", "on", true},
		{"on\n", "on\n", true},  {"", "\n", true},      {"on", "o", false},
		{"o\nn", "on", false},   {"on", "o\nn", false}, {"on\n\n", "on", false},
		{"on", "on ", false},    {"on\nx", "on", false},
	};
	for (const auto &c : cases)
		if (sysfs_streq(c.a, c.b) != c.equal)
			ktest_fail(t, __FILE__, __LINE__, "sysfs_streq(\"%s\", \"%s\") != %d", c.a, c.b,
			           c.equal);

	static const char *const modes[] = {"none", "low", "high", nullptr, "after"};
	KT_EXPECT_EQ(t, match_string(modes, 5, "none"), 0);
	KT_EXPECT_EQ(t, match_string(modes, 5, "high"), 2);
	KT_EXPECT_EQ(t, match_string(modes, 2, "high"), -EINVAL);
	KT_EXPECT_EQ(t, match_string(modes, 5, "after"), -EINVAL); // stops at the null entry
	KT_EXPECT_EQ(t, match_string(modes, 5, "low\n"), -EINVAL);
	KT_EXPECT_EQ(t, __sysfs_match_string(modes, 5, "low\n"), 1);
	KT_EXPECT_EQ(t, __sysfs_match_string(modes, 5, "after"), -EINVAL);
	KT_EXPECT_EQ(t, __sysfs_match_string(modes, 5, "lo"), -EINVAL);
}

// memchr_inv at every start alignment, with the odd byte at every position,
// across the bytewise limit of 16 and the word-wise body.
static void memchr_inv_positions(struct ktest *t)
{
	alignas(8) static u8 buf[56];

	for (size_t a = 0; a < 8; a++)
		for (size_t len = 0; len <= 44; len++) {
			fill(buf, sizeof(buf), 0x5b);
			fill(buf + a, len, 0x5a);
			if (memchr_inv(buf + a, 0x15a, len) != nullptr) {
				ktest_fail(t, __FILE__, __LINE__, "uniform +%zu len %zu: not null", a, len);
				return;
			}
			for (size_t k = 0; k < len; k++) {
				buf[a + k] = 0xda;
				void *r = memchr_inv(buf + a, 0x5a, len);
				buf[a + k] = 0x5a;
				if (r != buf + a + k) {
					ktest_fail(t, __FILE__, __LINE__, "+%zu len %zu odd byte %zu: found %p", a,
					           len, k, r);
					return;
				}
			}
		}
}

KTEST_SUITE(string, "string",
	KTEST_CASE(memcpy_alignments),
	KTEST_CASE(memmove_overlaps),
	KTEST_CASE(memset_alignments),
	KTEST_CASE(memcmp_first_difference),
	KTEST_CASE(strlen_alignments),
	KTEST_CASE(reads_stop_at_page_end),
	KTEST_CASE(c_library_copies_and_searches),
	KTEST_CASE(case_insensitive_compare),
	KTEST_CASE(fills),
	KTEST_CASE(strscpy_results),
	KTEST_CASE(strscpy_alignments),
	KTEST_CASE(strlcpy_strlcat),
	KTEST_CASE(trimming_and_replacing),
	KTEST_CASE(sysfs_comparison_and_lookup),
	KTEST_CASE(memchr_inv_positions));

// Every byte against the class ranges of ISO 8859-1, then the derived tests
// and case mapping where Latin-1 differs from plain ASCII.
static void class_table(struct ktest *t)
{
	enum : u8 { U = 0x01, L = 0x02, D = 0x04, C = 0x08, P = 0x10, S = 0x20, X = 0x40, H = 0x80 };
	static const struct {
		u8 first, last, bits;
	} ranges[] = {
		{0x00, 0x08, C},     {0x09, 0x0d, C | S}, {0x0e, 0x1f, C}, {0x20, 0x20, S | H},
		{0x21, 0x2f, P},     {0x30, 0x39, D},     {0x3a, 0x40, P}, {0x41, 0x46, U | X},
		{0x47, 0x5a, U},     {0x5b, 0x60, P},     {0x61, 0x66, L | X}, {0x67, 0x7a, L},
		{0x7b, 0x7e, P},     {0x7f, 0x7f, C},     {0x80, 0x9f, 0}, {0xa0, 0xa0, S | H},
		{0xa1, 0xbf, P},     {0xc0, 0xd6, U},     {0xd7, 0xd7, P}, {0xd8, 0xde, U},
		{0xdf, 0xf6, L},     {0xf7, 0xf7, P},     {0xf8, 0xff, L},
	};
	unsigned next = 0;
	for (const auto &r : ranges) {
		KT_EXPECT_EQ(t, r.first, next);
		for (unsigned c = r.first; c <= r.last; c++)
			if (_ctype[c] != r.bits)
				ktest_fail(t, __FILE__, __LINE__, "_ctype[0x%02x] = 0x%02x, want 0x%02x", c,
				           _ctype[c], r.bits);
		next = r.last + 1u;
	}
	KT_EXPECT_EQ(t, next, 256);
}

static void derived_tests(struct ktest *t)
{
	KT_EXPECT(t, isprint(0xa0) && !isgraph(0xa0) && isspace(0xa0));
	KT_EXPECT(t, isprint(' ') && !isgraph(' '));
	KT_EXPECT(t, !isprint(0x80) && !isprint(0x7f) && isprint(0xe9));
	KT_EXPECT(t, isxdigit('f') && isxdigit('A') && isxdigit('7') && !isxdigit('g'));
	KT_EXPECT(t, isalnum('Z') && isalnum('5') && !isalnum('_') && isalpha(0xe9));
	KT_EXPECT(t, !isalpha('5') && isdigit('5') && !isdigit(0xb2));
	KT_EXPECT(t, iscntrl('\n') && ispunct('~') && ispunct(0xd7));
	KT_EXPECT(t, isascii(0x7f) && !isascii(0x80));
	// A plain char above 0x7f classifies as its unsigned value.
	KT_EXPECT(t, isupper((char)0xc0) && islower((char)0xff));

	KT_EXPECT_EQ(t, tolower('A'), 'a');
	KT_EXPECT_EQ(t, tolower('a'), 'a');
	KT_EXPECT_EQ(t, tolower('['), '[');
	KT_EXPECT_EQ(t, tolower(0xc0), 0xe0);
	KT_EXPECT_EQ(t, tolower(0xd7), 0xd7);
	KT_EXPECT_EQ(t, toupper('z'), 'Z');
	KT_EXPECT_EQ(t, toupper(0xff), 0xdf);
	KT_EXPECT_EQ(t, toupper(0xf7), 0xf7);
	KT_EXPECT_EQ(t, toupper('{'), '{');
}

KTEST_SUITE(ctype, "string.ctype",
	KTEST_CASE(class_table),
	KTEST_CASE(derived_tests));

static void size_formatting(struct ktest *t)
{
	static const struct {
		u64 size, blk;
		enum string_size_units units;
		const char *want;
	} cases[] = {
		{1048576, 1, STRING_UNITS_2, "1.00 MiB"},
		// Only the remainder of the last division counts.
		{1048576, 1, STRING_UNITS_10, "1.05 MB"},
		{999, 1, STRING_UNITS_10, "999 B"},
		{1000, 1, STRING_UNITS_10, "1.00 kB"},
		{1023, 1, STRING_UNITS_2, "1023 B"},
		{1536, 1, STRING_UNITS_2, "1.50 KiB"},
		{12345, 1, STRING_UNITS_10, "12.3 kB"},
		{8192, 512, STRING_UNITS_2, "4.00 MiB"},
		// Rounding carries into the value.
		{1999, 1, STRING_UNITS_10, "2.00 kB"},
		{1234, 0, STRING_UNITS_10, "0 B"},
		{0, 512, STRING_UNITS_2, "0 B"},
		{5, 1, STRING_UNITS_10, "5.00 B"},
		// Both factors above 32 bits.
		{1000000000000ULL, 1000000000000ULL, STRING_UNITS_10, "1.00 YB"},
		{1000000000000000ULL, 1000000000000000ULL, STRING_UNITS_10, "1.00 UNK"},
		{1ULL << 40, 1ULL << 30, STRING_UNITS_2, "1.00 ZiB"},
	};
	char buf[16];
	for (const auto &c : cases) {
		string_get_size(c.size, c.blk, c.units, buf, sizeof(buf));
		if (strcmp(buf, c.want))
			ktest_fail(t, __FILE__, __LINE__, "string_get_size(%llu, %llu, %d) = \"%s\", want \"%s\"",
			           c.size, c.blk, (int)c.units, buf, c.want);
	}
	string_get_size(1048576, 1, STRING_UNITS_2, buf, 5);
	KT_EXPECT_STREQ(t, buf, "1.00");
}

static void unescaping(struct ktest *t)
{
	static const struct {
		const char *src;
		unsigned flags;
		size_t size;
		int ret;
		const char *want;
	} cases[] = {
		{"\\x41\\101\\n", UNESCAPE_ANY, 32, 3, "AA\n"},
		{"\\q", UNESCAPE_ANY, 32, 2, "\\q"},
		{"a\\tb", UNESCAPE_SPACE, 32, 3, "a\tb"},
		{"a\\tb", UNESCAPE_OCTAL | UNESCAPE_HEX | UNESCAPE_SPECIAL, 32, 4, "a\\tb"},
		{"\\n\\r\\t\\v\\f", UNESCAPE_SPACE, 32, 5, "\n\r\t\v\f"},
		// Octal: a further digit only while the value is below 32.
		{"\\400", UNESCAPE_OCTAL, 32, 2, " 0"},
		{"\\1234", UNESCAPE_OCTAL, 32, 2, "S4"},
		{"\\08", UNESCAPE_OCTAL, 32, 2, "\0" "8"},
		// Hex: one or two digits; 'x' alone is no escape.
		{"\\x4142", UNESCAPE_HEX, 32, 3, "A42"},
		{"\\xa", UNESCAPE_HEX, 32, 1, "\n"},
		{"\\xg", UNESCAPE_ANY, 32, 3, "\\xg"},
		{"\\x41", UNESCAPE_SPACE, 32, 4, "\\x41"},
		{"\\\"\\\\\\a\\e", UNESCAPE_SPECIAL, 32, 4, "\"\\\a\x1b"},
		// An unmatched backslash takes the next character with it.
		{"\\\\n", UNESCAPE_SPACE, 32, 3, "\\\\n"},
		{"abc\\", UNESCAPE_ANY, 32, 4, "abc\\"},
		// The size holds the NUL; an escape needs room for two characters.
		{"abcdef", UNESCAPE_ANY, 4, 3, "abc"},
		{"\\n", UNESCAPE_ANY, 2, 1, "\\"},
		{"a\\nb", UNESCAPE_ANY, 3, 2, "a\\"},
		{"\\n\\n", UNESCAPE_ANY, 3, 2, "\n\\"},
		{"ab", UNESCAPE_ANY, 1, 0, ""},
	};
	char dst[32];
	for (const auto &c : cases) {
		char src[32];
		strcpy(src, c.src);
		fill((u8 *)dst, sizeof(dst), 'z');
		int r = string_unescape(src, dst, c.size, c.flags);
		if (r != c.ret || memcmp(dst, c.want, r) || dst[r] != '\0')
			ktest_fail(t, __FILE__, __LINE__, "string_unescape(\"%s\", %zu, 0x%x) = %d", c.src,
			           c.size, c.flags, r);
	}

	// Size 0 sets no limit, for unescaping in place.
	char inplace[] = "x\\x41y\\tz";
	KT_EXPECT_EQ(t, string_unescape(inplace, inplace, 0, UNESCAPE_ANY), 5);
	KT_EXPECT_STREQ(t, inplace, "xAy\tz");
}

static void escaping(struct ktest *t)
{
	static const struct {
		const char *src;
		size_t len;
		unsigned flags;
		const char *only;
		const char *want;
		size_t want_len;
	} cases[] = {
		{"\t", 1, ESCAPE_SPACE, nullptr, "\\t", 2},
		{"\xff", 1, ESCAPE_OCTAL, nullptr, "\\377", 4},
		{"\xff", 1, ESCAPE_HEX, nullptr, "\\xff", 4},
		{"\x0b", 1, ESCAPE_HEX, nullptr, "\\x0b", 4},
		{"a\\\a\x1b", 4, ESCAPE_SPECIAL, nullptr, "a\\\\\\a\\e", 7},
		{" x", 2, ESCAPE_SPACE, nullptr, " x", 2},
		// The classes apply in order: space, special, null, octal, hex.
		{"\0", 1, ESCAPE_NULL | ESCAPE_OCTAL, nullptr, "\\0", 2},
		{"\0", 1, ESCAPE_OCTAL, nullptr, "\\000", 4},
		{"\n", 1, ESCAPE_SPACE | ESCAPE_OCTAL, nullptr, "\\n", 2},
		{"\\", 1, ESCAPE_SPECIAL | ESCAPE_HEX, nullptr, "\\\\", 2},
		{"\\", 1, ESCAPE_SPACE, nullptr, "\\", 1},
		// Non-printable only: printable Latin-1 stays, 0x85 has no class.
		{"ab\n", 3, ESCAPE_ANY_NP, nullptr, "ab\\n", 4},
		{"\xe9\x85", 2, ESCAPE_OCTAL | ESCAPE_NP, nullptr, "\xe9\\205", 5},
		// A set of characters to escape leaves all others alone.
		{"a\"b\n", 4, ESCAPE_HEX, "\"", "a\\x22b\n", 7},
		{"\n", 1, ESCAPE_HEX, "", "\\x0a", 4},
		{"\0", 1, ESCAPE_HEX, "\n", "\0", 1},
	};
	char dst[16];
	for (const auto &c : cases) {
		fill((u8 *)dst, sizeof(dst), 'z');
		int r = string_escape_mem(c.src, c.len, dst, sizeof(dst), c.flags, c.only);
		if ((size_t)r != c.want_len || memcmp(dst, c.want, r) || dst[r] != 'z')
			ktest_fail(t, __FILE__, __LINE__, "escaping \"%s\" with 0x%x: %d \"%.*s\"", c.src,
			           c.flags, r, r, dst);
	}

	// Output beyond the size is counted but not stored.
	fill((u8 *)dst, sizeof(dst), 'z');
	KT_EXPECT_EQ(t, string_escape_mem("\t\t", 2, dst, 3, ESCAPE_SPACE, nullptr), 4);
	KT_EXPECT_MEMEQ(t, dst, "\\t\\z", 4);
	KT_EXPECT_EQ(t, string_escape_mem("\t\t", 2, nullptr, 0, ESCAPE_SPACE, nullptr), 4);
}

KTEST_SUITE(helpers, "string.helpers",
	KTEST_CASE(size_formatting),
	KTEST_CASE(unescaping),
	KTEST_CASE(escaping));
