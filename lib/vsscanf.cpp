// Formatted scanning of fixed record layouts: sscanf and vsscanf. The scan
// stops at the first mismatch and returns the number of conversions that
// stored a value.
#include <zorva/sprintf.h>
#include <zorva/kstrtox.h>
#include <zorva/kernel.h>
#include "parse_integer.h"
#include "char_class.h"

using char_class::is_digit;
using char_class::is_space;

namespace {

// The default width of '%s'.
constexpr int STRING_WIDTH_DEFAULT = 32767;

const char *skip_white(const char *s)
{
	while (is_space(*s))
		s++;
	return s;
}

int read_width(const char **s)
{
	u64 v = 0;
	while (is_digit(**s)) {
		v = v * 10 + (*(*s)++ - '0');
		if (v > INT_MAX)
			v = INT_MAX;
	}
	return (int)v;
}

// Whether an integer of `base` (0: detect) may start with `c`.
bool starts_number(char c, unsigned int base)
{
	switch (base) {
	case 16:
		return char_class::is_xdigit(c);
	case 8:
		return c >= '0' && c <= '7';
	default:
		return is_digit(c);
	}
}

// The 256-bit set of a '%[' conversion.
struct char_set {
	u64 bits[4] = {};

	void add(unsigned char c) { bits[c >> 6] |= 1ULL << (c & 63); }
	bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
	void invert()
	{
		for (u64 &w : bits)
			w = ~w;
		bits[0] &= ~1ULL; // the NUL byte is never in a set
	}
};

} // namespace

extern "C" {

int vsscanf(const char *buf, const char *fmt, va_list args)
{
	const char *str = buf;
	int num = 0;

	while (*fmt) {
		// White space in the format matches any amount of it, also none.
		if (is_space(*fmt)) {
			fmt = skip_white(fmt);
			str = skip_white(str);
		}

		// Anything but a conversion must match the input exactly.
		if (*fmt != '%' && *fmt) {
			if (*fmt++ != *str++)
				break;
			continue;
		}
		if (!*fmt)
			break;
		fmt++;

		// '%*' skips one field of the input: up to its next white space.
		if (*fmt == '*') {
			if (!*str)
				break;
			while (*fmt && *fmt != '%' && !is_space(*fmt)) {
				if (*fmt++ == '[')
					return num;
			}
			while (*str && !is_space(*str))
				str++;
			continue;
		}

		int width = -1;
		if (is_digit(*fmt)) {
			width = read_width(&fmt);
			if (width <= 0)
				break;
		}

		// 'H' stands for "hh" and 'L' for "ll" below.
		char qualifier = 0;
		if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'z') {
			qualifier = *fmt++;
			if (qualifier == *fmt && (qualifier == 'h' || qualifier == 'l')) {
				qualifier = qualifier == 'h' ? 'H' : 'L';
				fmt++;
			}
		}

		if (!*fmt)
			break;
		if (*fmt == 'n') {
			*va_arg(args, int *) = str - buf;
			fmt++;
			continue;
		}
		if (!*str)
			break;

		unsigned int base = 10;
		bool is_sign = false;

		switch (*fmt++) {
		case 'c': {
			char *s = va_arg(args, char *);
			int n = width == -1 ? 1 : width;
			do {
				*s++ = *str++;
			} while (--n > 0 && *str);
			num++;
			continue;
		}
		case 's': {
			char *s = va_arg(args, char *);
			int n = width == -1 ? STRING_WIDTH_DEFAULT : width;
			str = skip_white(str);
			while (*str && !is_space(*str) && n-- > 0)
				*s++ = *str++;
			*s = '\0';
			num++;
			continue;
		}
		case '[': {
			char *s = va_arg(args, char *);
			char_set set;
			size_t members = 0;
			// The width is required; ranges and ']' as a member are not
			// supported.
			if (width == -1)
				return num;
			const bool negate = *fmt == '^';
			if (negate)
				fmt++;
			for (; *fmt && *fmt != ']'; fmt++, members++)
				set.add(*fmt);
			if (!*fmt || !members)
				return num;
			fmt++;
			if (negate)
				set.invert();
			if (!set.has(*str))
				return num;
			while (set.has(*str) && width-- > 0)
				*s++ = *str++;
			*s = '\0';
			num++;
			continue;
		}
		case '%':
			if (*str++ != '%')
				return num;
			continue;
		case 'o':
			base = 8;
			break;
		case 'x':
		case 'X':
			base = 16;
			break;
		case 'i':
			base = 0;
			is_sign = true;
			break;
		case 'd':
			is_sign = true;
			break;
		case 'u':
			break;
		default:
			return num;
		}

		// An integer conversion.
		str = skip_white(str);
		const char *digits = str;
		if (is_sign && *digits == '-')
			digits++;
		if (!starts_number(*digits, base))
			break;

		char *next;
		u64 value;
		if (is_sign)
			value = qualifier == 'L' ? simple_strtoll(str, &next, base)
			                         : simple_strtol(str, &next, base);
		else
			value = qualifier == 'L' ? simple_strtoull(str, &next, base)
			                         : simple_strtoul(str, &next, base);

		// A number longer than the width gives up its last characters.
		if (width > 0 && next - str > width) {
			unsigned int b = base;
			if (!b)
				radix_prefix_skip(digits, &b);
			while (next - str > width) {
				value = is_sign ? (u64)((s64)value / (s64)b) : value / b;
				next--;
			}
		}

		switch (qualifier) {
		case 'H':
			if (is_sign)
				*va_arg(args, signed char *) = value;
			else
				*va_arg(args, unsigned char *) = value;
			break;
		case 'h':
			if (is_sign)
				*va_arg(args, short *) = value;
			else
				*va_arg(args, unsigned short *) = value;
			break;
		case 'l':
			if (is_sign)
				*va_arg(args, long *) = value;
			else
				*va_arg(args, unsigned long *) = value;
			break;
		case 'L':
			if (is_sign)
				*va_arg(args, long long *) = value;
			else
				*va_arg(args, unsigned long long *) = value;
			break;
		case 'z':
			*va_arg(args, size_t *) = value;
			break;
		default:
			if (is_sign)
				*va_arg(args, int *) = value;
			else
				*va_arg(args, unsigned int *) = value;
			break;
		}
		num++;
		str = next;
	}
	return num;
}

int sscanf(const char *buf, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int n = vsscanf(buf, fmt, args);
	va_end(args);
	return n;
}

} // extern "C"
