// TEMPORARY: the strict conversions the parameter code needs, until the
// library's own conversion routines replace this file. Same names, same
// signatures, same results.
#include <zorva/kstrtox.h>
#include <zorva/errno.h>

namespace {

int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return 16;
}

const char *skip_radix_prefix(const char *s, unsigned int *base)
{
	if (*base == 0) {
		if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digit_value(s[2]) < 16)
			*base = 16;
		else if (s[0] == '0')
			*base = 8;
		else
			*base = 10;
	}
	if (*base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	return s;
}

int convert_unsigned(const char *s, unsigned int base, unsigned long long *res)
{
	unsigned long long v = 0;
	bool overflow = false;
	const char *p = skip_radix_prefix(s, &base);
	const char *start = p;

	for (; digit_value(*p) < (int)base; p++) {
		unsigned int d = digit_value(*p);
		if (v > (~0ULL - d) / base)
			overflow = true;
		v = v * base + d;
	}
	if (p == start)
		return -EINVAL;
	if (overflow)
		return -ERANGE;
	if (*p == '\n')
		p++;
	if (*p)
		return -EINVAL;
	*res = v;
	return 0;
}

template <class T> int narrow_unsigned(const char *s, unsigned int base, T *res)
{
	unsigned long long v;
	int ret = kstrtoull(s, base, &v);
	if (ret)
		return ret;
	if ((T)v != v)
		return -ERANGE;
	*res = (T)v;
	return 0;
}

template <class T> int narrow_signed(const char *s, unsigned int base, T *res)
{
	long long v;
	int ret = kstrtoll(s, base, &v);
	if (ret)
		return ret;
	if ((T)v != v)
		return -ERANGE;
	*res = (T)v;
	return 0;
}

} // namespace

extern "C" {

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	if (s[0] == '+')
		s++;
	return convert_unsigned(s, base, res);
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	unsigned long long v;
	int ret;

	if (s[0] == '-') {
		ret = convert_unsigned(s + 1, base, &v);
		if (ret)
			return ret;
		if (v > (1ULL << 63))
			return -ERANGE;
		*res = (long long)(0 - v);
		return 0;
	}
	ret = kstrtoull(s, base, &v);
	if (ret)
		return ret;
	if (v >= (1ULL << 63))
		return -ERANGE;
	*res = (long long)v;
	return 0;
}

int kstrtouint(const char *s, unsigned int base, unsigned int *res) { return narrow_unsigned(s, base, res); }
int kstrtoint(const char *s, unsigned int base, int *res) { return narrow_signed(s, base, res); }
int kstrtou16(const char *s, unsigned int base, u16 *res) { return narrow_unsigned(s, base, res); }
int kstrtos16(const char *s, unsigned int base, s16 *res) { return narrow_signed(s, base, res); }
int kstrtou8(const char *s, unsigned int base, u8 *res) { return narrow_unsigned(s, base, res); }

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
		if (s[1] == 'n' || s[1] == 'N') {
			*res = true;
			return 0;
		}
		if (s[1] == 'f' || s[1] == 'F') {
			*res = false;
			return 0;
		}
		return -EINVAL;
	default:
		return -EINVAL;
	}
}
}
