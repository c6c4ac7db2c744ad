// The kernel's number conversions on the host, over the C library's (the
// kernel's own conversion file defines C library names and is tested
// in-kernel). The lenient forms take no white space or '+', as the kernel's
// do; the strict form takes one number and one optional newline.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <zorva/kstrtox.h>

static bool starts_number(const char *cp)
{
	return *cp && !strchr(" \t\n\v\f\r+-", *cp);
}

extern "C" {

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
	if (!starts_number(cp)) {
		if (endp)
			*endp = (char *)cp;
		return 0;
	}
	return strtoull(cp, endp, (int)base);
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoull(cp, endp, base);
}

long long simple_strtoll(const char *cp, char **endp, unsigned int base)
{
	if (*cp == '-')
		return -(long long)simple_strtoull(cp + 1, endp, base);
	return (long long)simple_strtoull(cp, endp, base);
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoll(cp, endp, base);
}

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	char *end;
	if (*s == '+')
		s++;
	if (!starts_number(s))
		return -EINVAL;
	errno = 0;
	unsigned long long v = strtoull(s, &end, (int)base);
	if (end == s)
		return -EINVAL;
	if (errno == ERANGE)
		return -ERANGE;
	if (*end == '\n')
		end++;
	if (*end)
		return -EINVAL;
	*res = v;
	return 0;
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	unsigned long long v;
	bool negative = *s == '-';
	int ret = kstrtoull(negative ? s + 1 : s, base, &v);
	if (ret)
		return ret;
	if (negative ? v > (unsigned long long)LLONG_MAX + 1 : v > (unsigned long long)LLONG_MAX)
		return -ERANGE;
	*res = negative ? (long long)(0 - v) : (long long)v;
	return 0;
}

int kstrtoint(const char *s, unsigned int base, int *res)
{
	bool negative = *s == '-';
	unsigned long long v;
	int err = kstrtoull(negative ? s + 1 : s, base, &v);
	if (err)
		return err;
	if (v > (negative ? 0x80000000ULL : 0x7fffffffULL))
		return -ERANGE;
	*res = negative ? (int)-(long long)v : (int)v;
	return 0;
}

}
