// Text to numbers: the strict conversions with their exact errors, the
// lenient conversions and where they stop, the boot-option readers and the
// scanner.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/kstrtox.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <stdlib.h>

namespace {

constexpr u64 UNTOUCHED = 0x5a5a5a5a5a5a5a5aULL;

void strict_64bit(struct ktest *t)
{
	const struct {
		const char *s;
		unsigned int base;
		int rv;
		u64 value;
	} ull[] = {
		{"0x1f", 0, 0, 31},
		{"017", 0, 0, 15},
		{"0", 0, 0, 0},
		{"99", 0, 0, 99},
		{"0x", 0, -EINVAL, 0},        // '0' read as octal, then 'x' is junk
		{"0x", 16, -EINVAL, 0},       // the prefix is skipped, no digits follow
		{"0XFF", 16, 0, 255},
		{"ff", 16, 0, 255},
		{"777", 8, 0, 511},
		{"8", 8, -EINVAL, 0},
		{"42\n", 10, 0, 42},
		{"+7", 10, 0, 7},
		{"18446744073709551615", 10, 0, U64_MAX},
		{"18446744073709551616", 10, -ERANGE, 0},
		{"99999999999999999999999", 10, -ERANGE, 0},
		{"0x10000000000000000", 0, -ERANGE, 0},
		{"42\n\n", 10, -EINVAL, 0},
		{" 42", 10, -EINVAL, 0},
		{"42 ", 10, -EINVAL, 0},
		{"", 10, -EINVAL, 0},
		{"\n", 10, -EINVAL, 0},
		{"1a", 10, -EINVAL, 0},
		{"-1", 10, -EINVAL, 0},
		{"++1", 10, -EINVAL, 0},
	};
	for (const auto &c : ull) {
		unsigned long long r = UNTOUCHED;
		int rv = kstrtoull(c.s, c.base, &r);
		u64 want = c.rv ? UNTOUCHED : c.value;
		if (rv != c.rv || r != want)
			ktest_fail(t, __FILE__, __LINE__, "kstrtoull('%s', %u): %d/%llu, want %d/%llu", c.s,
			           c.base, rv, r, c.rv, want);
	}

	const struct {
		const char *s;
		unsigned int base;
		int rv;
		s64 value;
	} ll[] = {
		{"-9223372036854775808", 10, 0, S64_MIN},
		{"-9223372036854775809", 10, -ERANGE, 0},
		{"9223372036854775807", 10, 0, S64_MAX},
		{"9223372036854775808", 10, -ERANGE, 0},
		{"-18446744073709551615", 10, -ERANGE, 0},
		{"-18446744073709551616", 10, -ERANGE, 0},
		{"+1", 10, 0, 1},
		{"-0", 10, 0, 0},
		{"-0x10", 0, 0, -16},
		{"-1\n", 10, 0, -1},
		{"-+1", 10, -EINVAL, 0},
		{"--1", 10, -EINVAL, 0},
		{"-", 10, -EINVAL, 0},
	};
	for (const auto &c : ll) {
		long long r = (long long)UNTOUCHED;
		int rv = kstrtoll(c.s, c.base, &r);
		s64 want = c.rv ? (s64)UNTOUCHED : c.value;
		if (rv != c.rv || r != want)
			ktest_fail(t, __FILE__, __LINE__, "kstrtoll('%s', %u): %d/%lld, want %d/%lld", c.s,
			           c.base, rv, r, c.rv, want);
	}
}

enum narrow_type { T_U32, T_S32, T_U16, T_S16, T_U8, T_S8, T_UL, T_SL };

// Converts into the first bytes of a sentinel-filled word, so that a store of
// the wrong width shows.
int convert_narrow(narrow_type type, const char *s, s64 *value, u64 *slot)
{
	*slot = UNTOUCHED;
	int rv = -1;
	switch (type) {
	case T_U32:
		rv = kstrtouint(s, 0, (unsigned int *)slot);
		*value = *(unsigned int *)slot;
		break;
	case T_S32:
		rv = kstrtoint(s, 0, (int *)slot);
		*value = *(int *)slot;
		break;
	case T_U16:
		rv = kstrtou16(s, 0, (u16 *)slot);
		*value = *(u16 *)slot;
		break;
	case T_S16:
		rv = kstrtos16(s, 0, (s16 *)slot);
		*value = *(s16 *)slot;
		break;
	case T_U8:
		rv = kstrtou8(s, 0, (u8 *)slot);
		*value = *(u8 *)slot;
		break;
	case T_S8:
		rv = kstrtos8(s, 0, (s8 *)slot);
		*value = *(s8 *)slot;
		break;
	case T_UL:
		rv = kstrtoul(s, 0, (unsigned long *)slot);
		*value = *(unsigned long *)slot;
		break;
	case T_SL:
		rv = kstrtol(s, 0, (long *)slot);
		*value = *(long *)slot;
		break;
	}
	return rv;
}

void strict_narrow_types(struct ktest *t)
{
	static const size_t width[] = {4, 4, 2, 2, 1, 1, 8, 8};
	const struct {
		narrow_type type;
		const char *s;
		int rv;
		s64 value;
	} cases[] = {
		{T_U32, "42\n", 0, 42},
		{T_U32, "4294967295", 0, 4294967295LL},
		{T_U32, "4294967296", -ERANGE, 0},
		{T_U32, "-1", -EINVAL, 0},
		{T_S32, "-2147483648", 0, -2147483648LL},
		{T_S32, "2147483647", 0, 2147483647},
		{T_S32, "2147483648", -ERANGE, 0},
		{T_S32, "-2147483649", -ERANGE, 0},
		{T_U16, "65535", 0, 65535},
		{T_U16, "0x10000", -ERANGE, 0},
		{T_S16, "-32768", 0, -32768},
		{T_S16, "-32769", -ERANGE, 0},
		{T_S16, "32768", -ERANGE, 0},
		{T_U8, "0377", 0, 255},
		{T_U8, "256", -ERANGE, 0},
		{T_S8, "-128", 0, -128},
		{T_S8, "127", 0, 127},
		{T_S8, "128", -ERANGE, 0},
		{T_S8, " 1", -EINVAL, 0},
		{T_UL, "18446744073709551615", 0, -1},
		{T_SL, "-9223372036854775808", 0, S64_MIN},
		{T_SL, "9223372036854775808", -ERANGE, 0},
	};
	for (const auto &c : cases) {
		s64 value;
		u64 slot;
		int rv = convert_narrow(c.type, c.s, &value, &slot);
		const size_t w = width[c.type];
		const u64 rest = w == 8 ? 0 : slot >> (8 * w);
		const u64 rest_want = w == 8 ? 0 : UNTOUCHED >> (8 * w);
		const bool stored_ok = c.rv ? slot == UNTOUCHED : (value == c.value && rest == rest_want);
		if (rv != c.rv || !stored_ok)
			ktest_fail(t, __FILE__, __LINE__, "type %d '%s': %d/%lld (slot %llx), want %d/%lld",
			           c.type, c.s, rv, value, slot, c.rv, c.value);
	}
}

void strict_bool(struct ktest *t)
{
	const struct {
		const char *s;
		int rv;
		bool value;
	} cases[] = {
		{"yes", 0, true}, {"Y", 0, true},  {"1", 0, true},    {"on", 0, true},
		{"ON", 0, true},  {"no", 0, false}, {"N", 0, false},  {"0", 0, false},
		{"off", 0, false}, {"oF", 0, false}, {"o", -EINVAL, 0}, {"ox", -EINVAL, 0},
		{"", -EINVAL, 0}, {"true", -EINVAL, 0}, {nullptr, -EINVAL, 0},
	};
	for (const auto &c : cases) {
		bool r = !c.value;
		int rv = kstrtobool(c.s, &r);
		if (rv != c.rv || (!rv && r != c.value))
			ktest_fail(t, __FILE__, __LINE__, "kstrtobool('%s'): %d/%d", c.s ? c.s : "(null)", rv,
			           r);
	}
}

void boot_self_test_passes(struct ktest *t)
{
	KT_EXPECT_EQ(t, kstrtox_self_test(), 0);
}

enum lenient_fn { F_ULL, F_UL, F_LL, F_L, F_STRTOUL };

void lenient_conversions(struct ktest *t)
{
	const struct {
		lenient_fn fn;
		const char *s;
		unsigned int base;
		s64 value;
		int end;
	} cases[] = {
		{F_UL, "12abc", 10, 12, 2},
		{F_UL, "12abc", 16, 0x12abc, 5},
		{F_UL, "0x1fz", 0, 31, 4},
		{F_UL, "0x", 16, 0, 2},
		{F_UL, "0xg", 0, 0, 1},
		{F_UL, "017", 0, 15, 3},
		{F_UL, "1289", 8, 10, 2},
		{F_UL, "  5", 10, 0, 0},
		{F_ULL, "18446744073709551617", 10, 1, 20},
		{F_L, "-5x", 10, -5, 2},
		{F_LL, "-0x10", 0, -16, 5},
		{F_LL, "+5", 10, 0, 0},
		{F_STRTOUL, "42,", 10, 42, 2},
	};
	for (const auto &c : cases) {
		char *end = nullptr;
		s64 v = 0;
		switch (c.fn) {
		case F_ULL:
			v = simple_strtoull(c.s, &end, c.base);
			break;
		case F_UL:
			v = simple_strtoul(c.s, &end, c.base);
			break;
		case F_LL:
			v = simple_strtoll(c.s, &end, c.base);
			break;
		case F_L:
			v = simple_strtol(c.s, &end, c.base);
			break;
		case F_STRTOUL:
			v = strtoul(c.s, &end, c.base);
			break;
		}
		if (v != c.value || end != c.s + c.end)
			ktest_fail(t, __FILE__, __LINE__, "'%s' base %u: %lld end +%d, want %lld end +%d", c.s,
			           c.base, v, (int)(end - c.s), c.value, c.end);
	}
	KT_EXPECT_EQ(t, simple_strtoul("7", nullptr, 10), 7);
}

void memory_sizes(struct ktest *t)
{
	const struct {
		const char *s;
		u64 value;
		int end;
	} cases[] = {
		{"64K", 65536, 3},       {"1g", 1ULL << 30, 2},   {"5X", 5, 1},
		{"0x10M", 16ULL << 20, 5}, {"3t", 3ULL << 40, 2},   {"7P", 7ULL << 50, 2},
		{"2e", 2ULL << 60, 2},   {"12", 12, 2},           {"010k", 8192, 4},
	};
	for (const auto &c : cases) {
		char *end;
		u64 v = memparse(c.s, &end);
		if (v != c.value || end != c.s + c.end)
			ktest_fail(t, __FILE__, __LINE__, "memparse('%s'): %llu end +%d", c.s, v,
			           (int)(end - c.s));
	}
}

void boot_option_numbers(struct ktest *t)
{
	const struct {
		const char *s;
		int ret;
		int value;
		const char *rest;
	} one[] = {
		{"5,6", 2, 5, "6"}, {"-3", 1, -3, ""},  {"7-9", 3, 7, "-9"},
		{"0x10,", 2, 16, ""}, {"x", 0, 0, "x"}, {"", 0, 0, ""},
	};
	for (const auto &c : one) {
		char *s = (char *)c.s;
		int v = 0;
		int ret = get_option(&s, &v);
		if (ret != c.ret || (ret && v != c.value) || strcmp(s, c.rest))
			ktest_fail(t, __FILE__, __LINE__, "get_option('%s'): %d/%d rest '%s'", c.s, ret, v, s);
	}
	char *none = nullptr;
	int v;
	KT_EXPECT_EQ(t, get_option(&none, &v), 0);

	const struct {
		const char *s;
		int nints;
		int count;
		int values[8];
		const char *rest;
	} lists[] = {
		{"1,3-5,9", 10, 5, {1, 3, 4, 5, 9}, ""},
		{"-2-1", 10, 4, {-2, -1, 0, 1}, ""},
		{"1-3", 4, 3, {1, 2, 3}, ""},
		// A range cut at the array's end counts only what was stored.
		{"1-100", 4, 3, {1, 2, 3}, "100"},
		{"5-3,7", 10, 0, {}, "3,7"},
		{"4,x", 10, 1, {4}, "x"},
		{"1,2", 1, 0, {}, "1,2"},
	};
	for (const auto &c : lists) {
		int ints[12];
		for (int &i : ints)
			i = 0x5a5a;
		char *rest = get_options(c.s, c.nints, ints);
		bool ok = ints[0] == c.count && !strcmp(rest, c.rest);
		for (int i = 0; ok && i < c.count; i++)
			ok = ints[1 + i] == c.values[i];
		for (int i = c.nints; ok && i < (int)ARRAY_SIZE(ints); i++)
			ok = ints[i] == 0x5a5a;
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "get_options('%s', %d): count %d rest '%s'", c.s,
			           c.nints, ints[0], rest);
	}
}

// Scans without compile-time format checking, for formats the checker
// rejects on purpose.
int scan_unchecked(const char *buf, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vsscanf(buf, fmt, ap);
	va_end(ap);
	return n;
}

void scan_fields(struct ktest *t)
{
	char a[4], b[4], c[4];
	KT_EXPECT_EQ(t, sscanf("00:0a:95", "%2[^:]:%2[^:]:%2[^:]", a, b, c), 3);
	KT_EXPECT_STREQ(t, a, "00");
	KT_EXPECT_STREQ(t, b, "0a");
	KT_EXPECT_STREQ(t, c, "95");

	int x = 0, y = 0;
	KT_EXPECT_EQ(t, sscanf("1234", "%2d%2d", &x, &y), 2);
	KT_EXPECT_EQ(t, x, 12);
	KT_EXPECT_EQ(t, y, 34);
	KT_EXPECT_EQ(t, sscanf("abc", "%d", &x), 0);
	// A width counts the sign; base detection happens before the cut.
	KT_EXPECT_EQ(t, sscanf("-12345", "%3d%d", &x, &y), 2);
	KT_EXPECT_EQ(t, x, -12);
	KT_EXPECT_EQ(t, y, 345);
	KT_EXPECT_EQ(t, sscanf("0123", "%2i%i", &x, &y), 2);
	KT_EXPECT_EQ(t, x, 1);
	KT_EXPECT_EQ(t, y, 23);

	int d, i1, i2, i3;
	unsigned int o, hx, hX, u;
	KT_EXPECT_EQ(t, sscanf(" -12 0x1f 017 -0x10 17 ff 0XAB 42", "%d %i %i %i %o %x %X %u", &d,
	                       &i1, &i2, &i3, &o, &hx, &hX, &u),
	             8);
	KT_EXPECT(t, d == -12 && i1 == 31 && i2 == 15 && i3 == -16);
	KT_EXPECT(t, o == 15 && hx == 255 && hX == 0xab && u == 42);

	char s1[8], s2[8], ch[4] = "###", chs[8] = "#######";
	KT_EXPECT_EQ(t, sscanf("  hello worldx abc", "%s %3s %c %3c", s1, s2, ch, chs), 4);
	KT_EXPECT_STREQ(t, s1, "hello");
	KT_EXPECT_STREQ(t, s2, "wor");
	// '%c' stores no terminator.
	KT_EXPECT_MEMEQ(t, ch, "l##", 4);
	KT_EXPECT_MEMEQ(t, chs, "dx ####", 8);

	int n = -1;
	KT_EXPECT_EQ(t, sscanf("50% rest", "%d%%%n", &x, &n), 1);
	KT_EXPECT_EQ(t, x, 50);
	KT_EXPECT_EQ(t, n, 3);
	KT_EXPECT_EQ(t, sscanf("1 2", "%*d %d", &y), 1);
	KT_EXPECT_EQ(t, y, 2);
}

void scan_stops(struct ktest *t)
{
	char s[8] = "#######";
	int x = 0, y = -1;
	const struct {
		const char *buf;
		const char *fmt;
		int want;
	} cases[] = {
		{"a5c", "a%db", 1},     // literal mismatch after one conversion
		{"y5", "x%d", 0},
		{"5", "%d %d", 1},      // input exhausted
		{"5", "%0d", 0},        // width 0
		{"abc", "%[abc]", 0},   // '[' needs a width
		{"abc", "%5[]", 0},     // empty set
		{"abc", "%5[abc", 0},   // no ']'
		{"xbc", "%5[abc]", 0},  // at least one character must match
		{"1 2", "%*[ 1]%d", 0}, // skipping a '[' set is not supported
		{"-5", "%u", 0},
		{"9", "%o", 0},
		{"g", "%x", 0},
		{"1", "%q", 0},
	};
	for (const auto &c : cases) {
		int got = scan_unchecked(c.buf, c.fmt, &x, &y);
		if (got != c.want)
			ktest_fail(t, __FILE__, __LINE__, "sscanf('%s', '%s'): %d, want %d", c.buf, c.fmt,
			           got, c.want);
	}

	KT_EXPECT_EQ(t, sscanf("abcabcd", "%3[abc]", s), 1);
	KT_EXPECT_STREQ(t, s, "abc");
	// The NUL byte is never in a negated set.
	int n = -1;
	KT_EXPECT_EQ(t, sscanf("ab", "%5[^x]%n", s, &n), 1);
	KT_EXPECT_STREQ(t, s, "ab");
	KT_EXPECT_EQ(t, n, 2);
}

void scan_store_widths(struct ktest *t)
{
	// Each value lands in the first bytes of a sentinel-filled word.
	u64 w[10];
	for (u64 &v : w)
		v = UNTOUCHED;
	KT_EXPECT_EQ(t, scan_unchecked("-1 255 -2 65535 -3 4 -5 6 7 8",
	                               "%hhd %hhu %hd %hu %ld %lu %lld %llu %zu %d", &w[0], &w[1],
	                               &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], &w[8], &w[9]),
	             10);
	KT_EXPECT_EQ(t, w[0], (UNTOUCHED & ~0xffULL) | 0xff);
	KT_EXPECT_EQ(t, w[1], (UNTOUCHED & ~0xffULL) | 0xff);
	KT_EXPECT_EQ(t, w[2], (UNTOUCHED & ~0xffffULL) | 0xfffe);
	KT_EXPECT_EQ(t, w[3], (UNTOUCHED & ~0xffffULL) | 0xffff);
	KT_EXPECT_EQ(t, w[4], (u64)-3);
	KT_EXPECT_EQ(t, w[5], 4);
	KT_EXPECT_EQ(t, w[6], (u64)-5);
	KT_EXPECT_EQ(t, w[7], 6);
	KT_EXPECT_EQ(t, w[8], 7);
	KT_EXPECT_EQ(t, w[9], (UNTOUCHED & ~0xffffffffULL) | 8);
}

} // namespace

KTEST_SUITE(kstrtox, "kstrtox",
	KTEST_CASE(strict_64bit),
	KTEST_CASE(strict_narrow_types),
	KTEST_CASE(strict_bool),
	KTEST_CASE(boot_self_test_passes),
	KTEST_CASE(lenient_conversions),
	KTEST_CASE(memory_sizes),
	KTEST_CASE(boot_option_numbers),
	KTEST_CASE(scan_fields),
	KTEST_CASE(scan_stops),
	KTEST_CASE(scan_store_widths));
