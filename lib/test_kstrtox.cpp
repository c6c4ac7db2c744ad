// Boot-time self-test of the strict conversions: tables of valid strings with
// their values and of invalid strings, for every result type. Each mismatch
// raises a warning.
#include <zorva/kstrtox.h>
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/bug.h>
#include <zorva/errno.h>

namespace {

template <class T> struct valid_case {
	const char *str;
	unsigned int base;
	T expected;
};

struct invalid_case {
	const char *str;
	unsigned int base;
};

// Runs one type's tables through its conversion; `conv` is the printf
// conversion of the type.
#define DEFINE_TABLE_CHECK(name, type, convert, conv)                                          \
	template <size_t N, size_t M>                                                              \
	int name(const valid_case<type> (&ok)[N], const invalid_case (&bad)[M])                    \
	{                                                                                          \
		int failures = 0;                                                                      \
		for (const auto &c : ok) {                                                             \
			type r = 0;                                                                        \
			int rv = convert(c.str, c.base, &r);                                               \
			if (rv) {                                                                          \
				WARN(1, "str '%s', base %u, expected 0/" conv ", got %d\n", c.str, c.base,       \
				     c.expected, rv);                                                          \
				failures++;                                                                    \
			} else if (r != c.expected) {                                                      \
				WARN(1, "str '%s', base %u, expected " conv ", got " conv "\n", c.str, c.base,   \
				     c.expected, r);                                                           \
				failures++;                                                                    \
			}                                                                                  \
		}                                                                                      \
		for (const auto &c : bad) {                                                            \
			type r = 0;                                                                        \
			int rv = convert(c.str, c.base, &r);                                               \
			if (rv >= 0) {                                                                     \
				WARN(1, "str '%s', base %u, expected -E, got %d/" conv "\n", c.str, c.base, rv,  \
				     r);                                                                       \
				failures++;                                                                    \
			}                                                                                  \
		}                                                                                      \
		return failures;                                                                       \
	}

DEFINE_TABLE_CHECK(check_ull, unsigned long long, kstrtoull, "%llu")
DEFINE_TABLE_CHECK(check_ll, long long, kstrtoll, "%lld")
DEFINE_TABLE_CHECK(check_u32, unsigned int, kstrtouint, "%u")
DEFINE_TABLE_CHECK(check_s32, int, kstrtoint, "%d")
DEFINE_TABLE_CHECK(check_u16, u16, kstrtou16, "%hu")
DEFINE_TABLE_CHECK(check_s16, s16, kstrtos16, "%hd")
DEFINE_TABLE_CHECK(check_u8, u8, kstrtou8, "%hhu")
DEFINE_TABLE_CHECK(check_s8, s8, kstrtos8, "%hhd")

// Strings no conversion accepts, whatever the type.
#define COMMON_INVALID                                                                         \
	{"", 0}, {"", 10}, {"\n", 10}, {"+", 10}, {"-", 10}, {" 1", 10}, {"1 ", 10},               \
	{"1\n\n", 10}, {"1\t", 10}, {"1a", 10}, {"++1", 10}, {"+-1", 10}, {"8", 8}, {"g", 16},     \
	{"0x", 0}, {"0x", 16}, {"0X", 16}, {"x1", 16}

const valid_case<unsigned long long> ull_ok[] = {
	{"0", 10, 0ULL},
	{"1", 10, 1ULL},
	{"+1", 10, 1ULL},
	{"1\n", 10, 1ULL},
	{"127", 10, 127ULL},
	{"4294967296", 10, 4294967296ULL},
	{"9223372036854775808", 10, 9223372036854775808ULL},
	{"18446744073709551615", 10, 18446744073709551615ULL},
	{"00000000000000000000000000000000000000000001", 10, 1ULL},
	{"0", 8, 0ULL},
	{"0177", 8, 0177ULL},
	{"1777777777777777777777", 8, 18446744073709551615ULL},
	{"0", 16, 0ULL},
	{"0xaB", 16, 0xabULL},
	{"Ab", 16, 0xabULL},
	{"0Xffffffffffffffff", 16, 18446744073709551615ULL},
	{"0", 0, 0ULL},
	{"00", 0, 0ULL},
	{"017", 0, 15ULL},
	{"0x1f", 0, 31ULL},
	{"0X1F\n", 0, 31ULL},
	{"99", 0, 99ULL},
};
const invalid_case ull_bad[] = {
	COMMON_INVALID,
	{"-0", 10},
	{"-1", 10},
	{"18446744073709551616", 10},
	{"99999999999999999999", 10},
	{"2000000000000000000000", 8},
	{"10000000000000000", 16},
	{"0x10000000000000000", 0},
};

const valid_case<long long> ll_ok[] = {
	{"0", 10, 0LL},
	{"-0", 10, 0LL},
	{"+1", 10, 1LL},
	{"-1", 10, -1LL},
	{"-1\n", 10, -1LL},
	{"9223372036854775807", 10, 9223372036854775807LL},
	{"-9223372036854775808", 10, -9223372036854775807LL - 1},
	{"-0x10", 0, -16LL},
	{"-010", 0, -8LL},
	{"7fffffffffffffff", 16, 9223372036854775807LL},
};
const invalid_case ll_bad[] = {
	COMMON_INVALID,
	{"-+1", 10},
	{"--1", 10},
	{"- 1", 10},
	{"9223372036854775808", 10},
	{"-9223372036854775809", 10},
	{"18446744073709551615", 10},
	{"-18446744073709551615", 10},
	{"8000000000000000", 16},
};

const valid_case<unsigned int> u32_ok[] = {
	{"0", 10, 0U},
	{"42\n", 10, 42U},
	{"4294967295", 10, 4294967295U},
	{"0xffffffff", 0, 4294967295U},
	{"037777777777", 0, 4294967295U},
};
const invalid_case u32_bad[] = {COMMON_INVALID, {"-1", 10}, {"4294967296", 10}, {"100000000", 16}};

const valid_case<int> s32_ok[] = {
	{"0", 10, 0},
	{"-1", 10, -1},
	{"2147483647", 10, 2147483647},
	{"-2147483648", 10, -2147483647 - 1},
	{"-0x80000000", 0, -2147483647 - 1},
};
const invalid_case s32_bad[] = {
	COMMON_INVALID, {"2147483648", 10}, {"-2147483649", 10}, {"4294967295", 10}, {"0x80000000", 0},
};

const valid_case<u16> u16_ok[] = {{"0", 10, 0}, {"65535", 10, 65535}, {"0xffff", 0, 65535}};
const invalid_case u16_bad[] = {COMMON_INVALID, {"-1", 10}, {"65536", 10}, {"0x10000", 0}};

const valid_case<s16> s16_ok[] = {{"-32768", 10, -32768}, {"32767", 10, 32767}, {"-1", 10, -1}};
const invalid_case s16_bad[] = {COMMON_INVALID, {"32768", 10}, {"-32769", 10}, {"65535", 10}};

const valid_case<u8> u8_ok[] = {{"0", 10, 0}, {"255", 10, 255}, {"0377", 0, 255}, {"ff\n", 16, 255}};
const invalid_case u8_bad[] = {COMMON_INVALID, {"-1", 10}, {"256", 10}, {"0x100", 0}};

const valid_case<s8> s8_ok[] = {{"-128", 10, -128}, {"127", 10, 127}, {"-0x80", 0, -128}};
const invalid_case s8_bad[] = {COMMON_INVALID, {"128", 10}, {"-129", 10}, {"255", 10}};

int kstrtox_self_test_init(void)
{
	return kstrtox_self_test() ? -EINVAL : 0;
}
device_initcall(kstrtox_self_test_init);

} // namespace

extern "C" int kstrtox_self_test(void)
{
	return check_ull(ull_ok, ull_bad) + check_ll(ll_ok, ll_bad) + check_u32(u32_ok, u32_bad) +
	       check_s32(s32_ok, s32_bad) + check_u16(u16_ok, u16_bad) + check_s16(s16_ok, s16_bad) +
	       check_u8(u8_ok, u8_bad) + check_s8(s8_ok, s8_bad);
}
