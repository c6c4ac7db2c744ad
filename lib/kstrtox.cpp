// Text to numbers: the digit parser, the strict conversions that accept one
// number and an optional newline and report overflow, their forms that read
// a user buffer, and the lenient conversions that stop at the first
// character that does not belong to the number.
#include <zorva/kstrtox.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/uaccess.h>
#include <stdlib.h>
#include "parse_integer.h"
#include "char_class.h"


const char *radix_prefix_skip(const char *s, unsigned int *base)
{
	const bool x_follows = s[0] == '0' && (s[1] | 0x20) == 'x';
	if (*base == 0) {
		if (s[0] != '0')
			*base = 10;
		else if (x_follows && char_class::is_xdigit(s[2]))
			*base = 16;
		else
			*base = 8;
	}
	if (*base == 16 && x_follows)
		s += 2;
	return s;
}

unsigned int parse_digits(const char *s, unsigned int base, u64 *res)
{
	u64 value = 0;
	unsigned int count = 0;

	for (;; s++, count++) {
		const unsigned int digit = char_class::digit_value(*s);
		if (digit >= base)
			break;
		// Below 2^60 no base up to 16 can overflow in one step.
		if (unlikely(value >= (1ULL << 60)) && value > (U64_MAX - digit) / base)
			count |= PARSE_OVERFLOW;
		value = value * base + digit;
	}
	*res = value;
	return count;
}

int kstrtoull_core(const char *s, unsigned int base, u64 *res)
{
	u64 value;

	s = radix_prefix_skip(s, &base);
	const unsigned int rv = parse_digits(s, base, &value);
	if (rv & PARSE_OVERFLOW)
		return -ERANGE;
	if (rv == 0)
		return -EINVAL;
	s += rv;
	if (*s == '\n')
		s++;
	if (*s)
		return -EINVAL;
	*res = value;
	return 0;
}

namespace {

// The highest user address: accesses on behalf of user space must lie at or
// below it.
constexpr uintptr_t USER_ADDR_LIMIT = 0xffffffffffffUL;

bool user_range_ok(const void *addr, size_t size)
{
	const uintptr_t a = (uintptr_t)addr;
	return size == 0 || (a <= USER_ADDR_LIMIT && size - 1 <= USER_ADDR_LIMIT - a);
}

// Copies at most `max` bytes of the user text into `buf` (max + 1 bytes) and
// terminates it.
int copy_text_from_user(char *buf, size_t max, const char *user, size_t count)
{
	count = min(count, max);
	__might_fault(__FILE__, __LINE__);
	if (!user_range_ok(user, count) || __arch_copy_from_user(buf, user, count))
		return -EFAULT;
	buf[count] = '\0';
	return 0;
}

// A type's longest text: a sign, its digits in base 2 and a newline.
template <class T> constexpr size_t max_text = 1 + 8 * sizeof(T) + 1;

template <class T, int (*convert)(const char *, unsigned int, T *)>
int convert_from_user(const char *user, size_t count, unsigned int base, T *res)
{
	char buf[max_text<T> + 1];
	int rv = copy_text_from_user(buf, max_text<T>, user, count);
	if (rv)
		return rv;
	return convert(buf, base, res);
}

template <class T> int narrow_unsigned(const char *s, unsigned int base, T *res)
{
	unsigned long long value;
	int rv = kstrtoull(s, base, &value);
	if (rv)
		return rv;
	if (value != (T)value)
		return -ERANGE;
	*res = (T)value;
	return 0;
}

template <class T> int narrow_signed(const char *s, unsigned int base, T *res)
{
	long long value;
	int rv = kstrtoll(s, base, &value);
	if (rv)
		return rv;
	if (value != (T)value)
		return -ERANGE;
	*res = (T)value;
	return 0;
}

} // namespace

extern "C" {

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	if (s[0] == '+')
		s++;
	return kstrtoull_core(s, base, res);
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	u64 value;
	int rv;

	if (s[0] == '-') {
		rv = kstrtoull_core(s + 1, base, &value);
		if (rv)
			return rv;
		// At most 2^63: the negation must not be positive.
		if ((s64)-value > 0)
			return -ERANGE;
		*res = -value;
	} else {
		rv = kstrtoull(s, base, &value);
		if (rv)
			return rv;
		if ((s64)value < 0)
			return -ERANGE;
		*res = value;
	}
	return 0;
}

int _kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
	return narrow_unsigned(s, base, res);
}

int _kstrtol(const char *s, unsigned int base, long *res)
{
	return narrow_signed(s, base, res);
}

int kstrtouint(const char *s, unsigned int base, unsigned int *res)
{
	return narrow_unsigned(s, base, res);
}

int kstrtoint(const char *s, unsigned int base, int *res)
{
	return narrow_signed(s, base, res);
}

int kstrtou16(const char *s, unsigned int base, u16 *res)
{
	return narrow_unsigned(s, base, res);
}

int kstrtos16(const char *s, unsigned int base, s16 *res)
{
	return narrow_signed(s, base, res);
}

int kstrtou8(const char *s, unsigned int base, u8 *res)
{
	return narrow_unsigned(s, base, res);
}

int kstrtos8(const char *s, unsigned int base, s8 *res)
{
	return narrow_signed(s, base, res);
}

int kstrtobool(const char *s, bool *res)
{
	if (!s)
		return -EINVAL;
	switch (s[0]) {
	case 'y':
	case 'Y':
	case '1':
		*res = true;
		return 0;
	case 'n':
	case 'N':
	case '0':
		*res = false;
		return 0;
	case 'o':
	case 'O':
		switch (s[1]) {
		case 'n':
		case 'N':
			*res = true;
			return 0;
		case 'f':
		case 'F':
			*res = false;
			return 0;
		}
		break;
	}
	return -EINVAL;
}

int kstrtoull_from_user(const char *s, size_t count, unsigned int base, unsigned long long *res)
{
	return convert_from_user<unsigned long long, kstrtoull>(s, count, base, res);
}

int kstrtoll_from_user(const char *s, size_t count, unsigned int base, long long *res)
{
	return convert_from_user<long long, kstrtoll>(s, count, base, res);
}

int kstrtoul_from_user(const char *s, size_t count, unsigned int base, unsigned long *res)
{
	return convert_from_user<unsigned long, _kstrtoul>(s, count, base, res);
}

int kstrtol_from_user(const char *s, size_t count, unsigned int base, long *res)
{
	return convert_from_user<long, _kstrtol>(s, count, base, res);
}

int kstrtouint_from_user(const char *s, size_t count, unsigned int base, unsigned int *res)
{
	return convert_from_user<unsigned int, kstrtouint>(s, count, base, res);
}

int kstrtoint_from_user(const char *s, size_t count, unsigned int base, int *res)
{
	return convert_from_user<int, kstrtoint>(s, count, base, res);
}

int kstrtou16_from_user(const char *s, size_t count, unsigned int base, u16 *res)
{
	return convert_from_user<u16, kstrtou16>(s, count, base, res);
}

int kstrtos16_from_user(const char *s, size_t count, unsigned int base, s16 *res)
{
	return convert_from_user<s16, kstrtos16>(s, count, base, res);
}

int kstrtou8_from_user(const char *s, size_t count, unsigned int base, u8 *res)
{
	return convert_from_user<u8, kstrtou8>(s, count, base, res);
}

int kstrtos8_from_user(const char *s, size_t count, unsigned int base, s8 *res)
{
	return convert_from_user<s8, kstrtos8>(s, count, base, res);
}

int kstrtobool_from_user(const char *s, size_t count, bool *res)
{
	// Only the first two characters matter.
	char buf[4];
	int rv = copy_text_from_user(buf, sizeof(buf) - 1, s, count);
	if (rv)
		return rv;
	return kstrtobool(buf, res);
}

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
	u64 value;

	cp = radix_prefix_skip(cp, &base);
	cp += parse_digits(cp, base, &value) & ~PARSE_OVERFLOW;
	if (endp)
		*endp = (char *)cp;
	return value;
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoull(cp, endp, base);
}

long long simple_strtoll(const char *cp, char **endp, unsigned int base)
{
	if (*cp == '-')
		return -simple_strtoull(cp + 1, endp, base);
	return simple_strtoull(cp, endp, base);
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoll(cp, endp, base);
}

// The C library's name of the lenient conversion, for the libraries linked
// into the kernel.
unsigned long strtoul(const char *cp, char **endp, int base)
{
	return simple_strtoul(cp, endp, base);
}

} // extern "C"
