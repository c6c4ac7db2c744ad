// The formatting engine: conversions, flags, width and precision, truncation
// and return values, unsupported conversions and the binary pair.
#include "ktest.h"
#include "format_unchecked.h"
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/err.h>

namespace {

enum arg_type { A_INT, A_UINT, A_LONG, A_ULONG, A_LL, A_ULL, A_SSIZE, A_SIZE, A_PTRDIFF };

struct number_case {
	const char *fmt;
	arg_type type;
	u64 value;
	const char *want;
};

int format_number(char *buf, size_t size, const number_case &c)
{
	switch (c.type) {
	case A_INT:
		return format_unchecked(buf, size, c.fmt, (int)c.value);
	case A_UINT:
		return format_unchecked(buf, size, c.fmt, (unsigned int)c.value);
	case A_LONG:
		return format_unchecked(buf, size, c.fmt, (long)c.value);
	case A_ULONG:
		return format_unchecked(buf, size, c.fmt, (unsigned long)c.value);
	case A_LL:
		return format_unchecked(buf, size, c.fmt, (long long)c.value);
	case A_ULL:
		return format_unchecked(buf, size, c.fmt, (unsigned long long)c.value);
	case A_SSIZE:
		return format_unchecked(buf, size, c.fmt, (ssize_t)c.value);
	case A_SIZE:
		return format_unchecked(buf, size, c.fmt, (size_t)c.value);
	case A_PTRDIFF:
		return format_unchecked(buf, size, c.fmt, (ptrdiff_t)c.value);
	}
	return -1;
}

const number_case number_cases[] = {
	// Signs and flags.
	{"%d", A_INT, 0, "0"},
	{"%d", A_INT, (u64)-1, "-1"},
	{"%i", A_INT, (u64)(s64)INT_MIN, "-2147483648"},
	{"%u", A_UINT, 4294967295U, "4294967295"},
	{"%+d", A_INT, 5, "+5"},
	{"%+d", A_INT, (u64)-5, "-5"},
	{"% d", A_INT, 5, " 5"},
	{"%+ d", A_INT, 5, "+5"},
	{"%+u", A_UINT, 5, "5"},
	{"%5d", A_INT, 42, "   42"},
	{"%-5d|", A_INT, 42, "42   |"},
	{"%05d", A_INT, (u64)-42, "-0042"},
	{"%-05d|", A_INT, 42, "42   |"},
	{"% 05d", A_INT, 5, " 0005"},
	// Precision and width together; the precision keeps the zero padding.
	{"%08.3d", A_INT, 7, "00000007"},
	{"%8.3d", A_INT, 7, "     007"},
	{"%-8.3d|", A_INT, 7, "007     |"},
	{"%2d", A_INT, 100, "100"},
	{"%.5d", A_INT, (u64)-42, "-00042"},
	{"%.0d", A_INT, 0, "0"},
	// Bases and the alternate form.
	{"%#x", A_UINT, 255, "0xff"},
	{"%#X", A_UINT, 255, "0XFF"},
	{"%#o", A_UINT, 8, "010"},
	{"%#o", A_UINT, 0, "0"},
	{"%#x", A_UINT, 0, "0x0"},
	{"%#08x", A_UINT, 255, "0x0000ff"},
	{"%#8x", A_UINT, 255, "    0xff"},
	{"%-#8x|", A_UINT, 255, "0xff    |"},
	{"%x", A_UINT, 0xdeadbeef, "deadbeef"},
	{"%X", A_UINT, 0xdeadbeef, "DEADBEEF"},
	{"%o", A_UINT, 8, "10"},
	// Length modifiers.
	{"%hhd", A_INT, 200, "-56"},
	{"%hhu", A_INT, 511, "255"},
	{"%hhx", A_INT, 0x1ff, "ff"},
	{"%hd", A_INT, 40000, "-25536"},
	{"%hu", A_INT, 70000, "4464"},
	{"%d", A_LL, 0x100000005ULL, "5"},
	{"%ld", A_LONG, (u64)-1, "-1"},
	{"%lu", A_ULONG, U64_MAX, "18446744073709551615"},
	{"%lo", A_ULONG, U64_MAX, "1777777777777777777777"},
	{"%lld", A_LL, (u64)S64_MIN, "-9223372036854775808"},
	{"%llx", A_ULL, U64_MAX, "ffffffffffffffff"},
	{"%Ld", A_LL, (u64)-5, "-5"},
	{"%zd", A_SSIZE, (u64)-3, "-3"},
	{"%zu", A_SIZE, U64_MAX, "18446744073709551615"},
	{"%zx", A_SIZE, 0x10, "10"},
	{"%td", A_PTRDIFF, (u64)-7, "-7"},
	// Decimal digits in and across the eight-digit groups.
	{"%llu", A_ULL, 9, "9"},
	{"%llu", A_ULL, 10, "10"},
	{"%llu", A_ULL, 10001, "10001"},
	{"%llu", A_ULL, 99999999, "99999999"},
	{"%llu", A_ULL, 100000000, "100000000"},
	{"%llu", A_ULL, 1000000000000000ULL, "1000000000000000"},
	{"%llu", A_ULL, 9999999999999999ULL, "9999999999999999"},
	{"%llu", A_ULL, 10000000000000000ULL, "10000000000000000"},
	{"%llu", A_ULL, 12345678901234567890ULL, "12345678901234567890"},
};

void numbers(struct ktest *t)
{
	for (const auto &c : number_cases) {
		char buf[64];
		int n = format_number(buf, sizeof(buf), c);
		if (strcmp(buf, c.want) || n != (int)strlen(c.want))
			ktest_fail(t, __FILE__, __LINE__, "'%s' of %llu: \"%s\" (%d), want \"%s\"", c.fmt,
			           c.value, buf, n, c.want);
	}
}

struct string_case {
	const char *fmt;
	const char *arg;
	const char *want;
};

void strings_and_chars(struct ktest *t)
{
	const string_case cases[] = {
		{"%s", "abc", "abc"},
		{"%5s", "ab", "   ab"},
		{"%-5s|", "ab", "ab   |"},
		{"%.1s", "ab", "a"},
		{"%.0s|", "abc", "|"},
		{"%3s", "abcdef", "abcdef"},
		{"%5.2s|", "abc", "   ab|"},
		// A '.' without digits leaves the precision unset.
		{"%.s", "abc", "abc"},
		{"%s", nullptr, "(null)"},
		{"%.3s", nullptr, "(nu"},
		{"%8s", nullptr, "  (null)"},
		// Any address in the first 64 KiB page is taken for null.
		{"%s", (const char *)0xffff, "(null)"},
	};
	for (const auto &c : cases) {
		char buf[32];
		int n = format_unchecked(buf, sizeof(buf), c.fmt, c.arg);
		if (strcmp(buf, c.want) || n != (int)strlen(c.want))
			ktest_fail(t, __FILE__, __LINE__, "'%s': \"%s\" (%d), want \"%s\"", c.fmt, buf, n,
			           c.want);
	}

	char buf[16];
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "%c", 'x'), 1);
	KT_EXPECT_STREQ(t, buf, "x");
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "%3c|%-3c|", 'x', 'y'), 8);
	KT_EXPECT_STREQ(t, buf, "  x|y  |");
	// The argument is printed as an unsigned char.
	snprintf(buf, sizeof(buf), "%c", 'A' + 256);
	KT_EXPECT_STREQ(t, buf, "A");
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "100%%"), 4);
	KT_EXPECT_STREQ(t, buf, "100%");
}

void star_width_and_precision(struct ktest *t)
{
	char buf[32];
	snprintf(buf, sizeof(buf), "%*d|", -4, 1);
	KT_EXPECT_STREQ(t, buf, "1   |");
	snprintf(buf, sizeof(buf), "%*d|%-*d|", 4, 1, 4, 2);
	KT_EXPECT_STREQ(t, buf, "   1|2   |");
	snprintf(buf, sizeof(buf), "%.*d", 3, 7);
	KT_EXPECT_STREQ(t, buf, "007");
	snprintf(buf, sizeof(buf), "%*.*s|", 6, 2, "abcd");
	KT_EXPECT_STREQ(t, buf, "    ab|");
	// A negative precision counts as 0.
	snprintf(buf, sizeof(buf), "[%.*s]", -1, "abc");
	KT_EXPECT_STREQ(t, buf, "[]");

	// Widths and precisions beyond their fields are clamped (and warned
	// about once).
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "%*d", 9000000, 1), 8388607);
	KT_EXPECT_EQ(t, strlen(buf), sizeof(buf) - 1);
	KT_EXPECT_EQ(t, buf[0], ' ');
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "%*d", -9000000, 1), 8388607);
	KT_EXPECT_EQ(t, buf[0], '1');
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "%.*d", 40000, 1), 32767);
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "%.*d", -40000, 1), 1);
	KT_EXPECT_STREQ(t, buf, "1");
}

void truncation_and_results(struct ktest *t)
{
	char buf[8];

	memset(buf, 'Z', sizeof(buf));
	KT_EXPECT_EQ(t, snprintf(buf, 4, "%d", 12345), 5);
	KT_EXPECT_STREQ(t, buf, "123");
	KT_EXPECT_EQ(t, buf[4], 'Z');
	KT_EXPECT_EQ(t, scnprintf(buf, 4, "%d", 12345), 3);
	KT_EXPECT_EQ(t, scnprintf(buf, 8, "%d", 12345), 5);

	// Size 0 measures and writes nothing; a null buffer is allowed then.
	memset(buf, 'Z', sizeof(buf));
	KT_EXPECT_EQ(t, snprintf(buf, 0, "%d", 12345), 5);
	KT_EXPECT_EQ(t, scnprintf(buf, 0, "%d", 12345), 0);
	KT_EXPECT_EQ(t, buf[0], 'Z');
	KT_EXPECT_EQ(t, snprintf(nullptr, 0, "%s-%d", "abc", 42), 6);

	// Size 1 holds only the terminator.
	KT_EXPECT_EQ(t, snprintf(buf, 1, "abc"), 3);
	KT_EXPECT_EQ(t, buf[0], 0);

	// Cut inside fields: literal text, a right-justified string whose
	// characters move right past the end, left-justified and zero padding.
	const struct {
		const char *fmt;
		const char *arg;
		size_t size;
		int ret;
		const char *want;
	} cut[] = {
		{"hello %s", "world", 6, 11, "hello"},
		{"%6s", "abc", 5, 6, "   a"},
		{"%8s", "abc", 5, 8, "    "},
		{"%-6s|", "abc", 5, 7, "abc "},
		{"ab%5s", "cd", 5, 7, "ab  "},
	};
	for (const auto &c : cut) {
		memset(buf, 'Z', sizeof(buf));
		int n = format_unchecked(buf, c.size, c.fmt, c.arg);
		if (n != c.ret || strcmp(buf, c.want) || (c.size < sizeof(buf) && buf[c.size] != 'Z'))
			ktest_fail(t, __FILE__, __LINE__, "'%s' in %zu: \"%s\" (%d), want \"%s\" (%d)",
			           c.fmt, c.size, buf, n, c.want, c.ret);
	}
	memset(buf, 'Z', sizeof(buf));
	KT_EXPECT_EQ(t, snprintf(buf, 3, "%05d", 42), 5);
	KT_EXPECT_STREQ(t, buf, "00");

	// A size above INT_MAX is refused without touching the buffer.
	memset(buf, 'Z', sizeof(buf));
	KT_EXPECT_EQ(t, format_unchecked(buf, 2147483648UL, "%d", 1), 0);
	KT_EXPECT_EQ(t, buf[0], 'Z');

	char big[16];
	KT_EXPECT_EQ(t, sprintf(big, "%d-%s", 1, "a"), 3);
	KT_EXPECT_STREQ(t, big, "1-a");
}

void unsupported_conversions_stop(struct ktest *t)
{
	int dummy = 0;
	const struct {
		const char *fmt;
		const char *want;
	} cases[] = {
		{"ab%ncd", "ab"},
		{"x%Zdy", "x"},
		{"x%jdy", "x"},
		{"abc%", "abc"},
		{"%d%5kz", "7"},
	};
	for (const auto &c : cases) {
		char buf[16];
		memset(buf, 'Z', sizeof(buf));
		int n = format_unchecked(buf, sizeof(buf), c.fmt, 7, &dummy);
		if (n != (int)strlen(c.want) || strcmp(buf, c.want))
			ktest_fail(t, __FILE__, __LINE__, "'%s': \"%s\" (%d), want \"%s\"", c.fmt, buf, n,
			           c.want);
	}
	KT_EXPECT_EQ(t, dummy, 0);
}

void plain_pointers(struct ktest *t)
{
	char buf[40];
	snprintf(buf, sizeof(buf), "%p", (void *)nullptr);
	KT_EXPECT_STREQ(t, buf, "          (null)");
	snprintf(buf, sizeof(buf), "%-8p|", (void *)nullptr);
	KT_EXPECT_STREQ(t, buf, "(null)  |");
	snprintf(buf, sizeof(buf), "%p", (void *)0x1234);
	KT_EXPECT_STREQ(t, buf, "0000000000001234");
	snprintf(buf, sizeof(buf), "%8p|%-8p|", (void *)0x1234, (void *)0xab);
	KT_EXPECT_STREQ(t, buf, "    1234|ab      |");
	KT_EXPECT_EQ(t, snprintf(buf, sizeof(buf), "[%p]", (void *)0xffff000008080000UL), 18);
	KT_EXPECT_STREQ(t, buf, "[ffff000008080000]");
}

void decimal_into(struct ktest *t)
{
	const struct {
		u64 value;
		size_t size;
		const char *want;
	} cases[] = {
		{0, 1, "0"},
		{7, 5, "7"},
		{100000000, 9, "100000000"},
		{U64_MAX, 20, "18446744073709551615"},
		{U64_MAX, 19, ""},
		{10, 1, ""},
	};
	for (const auto &c : cases) {
		char buf[24];
		memset(buf, 'Z', sizeof(buf));
		int n = format_decimal_into(buf, c.size, c.value);
		size_t len = strlen(c.want);
		if (n != (int)len || memcmp(buf, c.want, len) || buf[len] != 'Z')
			ktest_fail(t, __FILE__, __LINE__, "%llu in %zu: %d, want \"%s\"", c.value, c.size, n,
			           c.want);
	}
}

void binary_layout_and_round_trip(struct ktest *t)
{
	u32 words[32];
	char text[96], direct[96];

	memset(words, 0xa5, sizeof(words));
	KT_EXPECT_EQ(t, bprintf(words, ARRAY_SIZE(words), "%d %s %lld %c", -7, "str",
	                        0x123456789LL, 'z'),
	             5);
	// An int, the string with its NUL, an 8-byte value aligned to 4 as two
	// words, low first, then one byte.
	const u8 *b = (const u8 *)words;
	KT_EXPECT_EQ(t, words[0], (u32)-7);
	KT_EXPECT_MEMEQ(t, b + 4, "str", 4);
	KT_EXPECT_EQ(t, words[2], 0x23456789);
	KT_EXPECT_EQ(t, words[3], 0x1);
	KT_EXPECT_EQ(t, b[16], 'z');
	int len = snprintf(direct, sizeof(direct), "%d %s %lld %c", -7, "str", 0x123456789LL, 'z');
	KT_EXPECT_EQ(t, bstr_printf(text, sizeof(text), "%d %s %lld %c", words), len);
	KT_EXPECT_STREQ(t, text, direct);

	// Every kind of argument comes back as vsnprintf formats it.
#define ROUND_TRIP_FMT "%hhd %hu %5.2s|%-3c|%*d|%.*s|%p|%zd|%td|%#lx|%#o|%%|%hx"
#define ROUND_TRIP_ARGS                                                                        \
	-3, 65535, "xyz", 'q', -4, 9, 2, "abc", (void *)0x1234, (ssize_t)-12, (ptrdiff_t)77,       \
		0xfeedUL, 8, 0x12345
	memset(words, 0, sizeof(words));
	int need = bprintf(words, ARRAY_SIZE(words), ROUND_TRIP_FMT, ROUND_TRIP_ARGS);
	KT_EXPECT(t, need > 0 && need <= (int)ARRAY_SIZE(words));
	int n = bstr_printf(text, sizeof(text), ROUND_TRIP_FMT, words);
	int m = snprintf(direct, sizeof(direct), ROUND_TRIP_FMT, ROUND_TRIP_ARGS);
	KT_EXPECT_EQ(t, n, m);
	KT_EXPECT_STREQ(t, text, direct);

	// Null and error pointers are saved as "(null)".
	bprintf(words, ARRAY_SIZE(words), "%s|%s", (const char *)nullptr,
	        (const char *)ERR_PTR(-22));
	bstr_printf(text, sizeof(text), "%s|%s", words);
	KT_EXPECT_STREQ(t, text, "(null)|(null)");

	// Bounded by the result: bstr_printf truncates like vsnprintf.
	bprintf(words, ARRAY_SIZE(words), "%d", 12345);
	KT_EXPECT_EQ(t, bstr_printf(text, 4, "%d", words), 5);
	KT_EXPECT_STREQ(t, text, "123");
}

void binary_stores_only_what_fits(struct ktest *t)
{
	u32 words[4];
	memset(words, 0xa5, sizeof(words));
	// Needs 5 words; given 2, the int and the string fit exactly and the
	// 8-byte value and the byte are not stored.
	KT_EXPECT_EQ(t, bprintf(words, 2, "%d %s %lld %c", 1, "abc", 2LL, 'z'), 5);
	KT_EXPECT_EQ(t, words[0], 1);
	KT_EXPECT_MEMEQ(t, &words[1], "abc", 4);
	KT_EXPECT_EQ(t, words[2], 0xa5a5a5a5);
	KT_EXPECT_EQ(t, words[3], 0xa5a5a5a5);
	// A string that does not fit whole is not stored at all.
	memset(words, 0xa5, sizeof(words));
	KT_EXPECT_EQ(t, bprintf(words, 1, "%s", "abcd"), 2);
	KT_EXPECT_EQ(t, words[0], 0xa5a5a5a5);
	// Literal text and "%%" take no room; a byte is unaligned and a short
	// aligned to 2.
	KT_EXPECT_EQ(t, bprintf(words, 4, "only text %%"), 0);
	memset(words, 0, sizeof(words));
	KT_EXPECT_EQ(t, bprintf(words, 4, "%c%hd", 'a', (short)3), 1);
	KT_EXPECT_EQ(t, ((u8 *)words)[0], 'a');
	KT_EXPECT_EQ(t, ((u16 *)words)[1], 3);
}

} // namespace

KTEST_SUITE(vsprintf, "vsprintf",
	KTEST_CASE(numbers),
	KTEST_CASE(strings_and_chars),
	KTEST_CASE(star_width_and_precision),
	KTEST_CASE(truncation_and_results),
	KTEST_CASE(unsupported_conversions_stop),
	KTEST_CASE(plain_pointers),
	KTEST_CASE(decimal_into),
	KTEST_CASE(binary_layout_and_round_trip),
	KTEST_CASE(binary_stores_only_what_fits));
