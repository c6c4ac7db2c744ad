// Numbers in console option strings ("0x9000000", "115200n8").
// (Interim: the kernel library's string-to-number conversions replace these.)
#pragma once

#include <zorva/types.h>
#include <zorva/errno.h>

namespace option_number {

inline int digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return 99;
}

// Base 0 picks 16 after "0x", 8 after a leading "0", else 10; base 16 skips
// an optional "0x". Returns the text after the prefix.
inline const char *radix(const char *s, unsigned *base)
{
	bool hex_prefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digit(s[2]) < 16;
	if (*base == 0)
		*base = hex_prefix ? 16 : s[0] == '0' ? 8 : 10;
	if (*base == 16 && hex_prefix)
		s += 2;
	return s;
}

// The leading number of `s`; stops at the first character that is not a
// digit of the base (no digits: 0). `end`, when given, gets that position.
inline u64 leading(const char *s, const char **end, unsigned base)
{
	s = radix(s, &base);
	u64 v = 0;
	for (int d; (d = digit(*s)) < (int)base; s++)
		v = v * base + d;
	if (end)
		*end = s;
	return v;
}

// The first `len` characters of `s` must be one number: 0, -EINVAL for text
// that is not a number, -ERANGE when it does not fit in 64 bits.
inline int exact(const char *s, size_t len, unsigned base, u64 *out)
{
	const char *stop = s + len;
	s = radix(s, &base);
	if (s >= stop)
		return -EINVAL;
	u64 v = 0;
	for (; s < stop; s++) {
		int d = digit(*s);
		if (d >= (int)base)
			return -EINVAL;
		if (v > (~0ULL - d) / base)
			return -ERANGE;
		v = v * base + d;
	}
	*out = v;
	return 0;
}

} // namespace option_number
