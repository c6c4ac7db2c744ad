// Text to numbers.
//
// Strict conversions (kstrto*) accept exactly one number and one optional
// trailing newline, after an optional '+' (and '-' for signed types); base 0
// detects "0x" (hexadecimal) and a leading '0' (octal). They return 0 with the
// value stored, -EINVAL (-22) for no digits, junk or white space, and -ERANGE
// (-34) when the value does not fit the type; on error nothing is stored.
//
// Lenient conversions (simple_strto*) read the leading digits, never fail, and
// report where they stopped; overflow wraps.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
int __must_check kstrtoull(const char *s, unsigned int base, unsigned long long *res);
int __must_check kstrtoll(const char *s, unsigned int base, long long *res);
int __must_check _kstrtoul(const char *s, unsigned int base, unsigned long *res);
int __must_check _kstrtol(const char *s, unsigned int base, long *res);
int __must_check kstrtouint(const char *s, unsigned int base, unsigned int *res);
int __must_check kstrtoint(const char *s, unsigned int base, int *res);
int __must_check kstrtou16(const char *s, unsigned int base, u16 *res);
int __must_check kstrtos16(const char *s, unsigned int base, s16 *res);
int __must_check kstrtou8(const char *s, unsigned int base, u8 *res);
int __must_check kstrtos8(const char *s, unsigned int base, s8 *res);
// 'y', 'Y', '1', "on": true; 'n', 'N', '0', "off": false; else -EINVAL.
int __must_check kstrtobool(const char *s, bool *res);

// The same for a user buffer of `count` bytes; -EFAULT when it cannot be read.
int __must_check kstrtoull_from_user(const char *s, size_t count, unsigned int base,
                                     unsigned long long *res);
int __must_check kstrtoll_from_user(const char *s, size_t count, unsigned int base,
                                    long long *res);
int __must_check kstrtoul_from_user(const char *s, size_t count, unsigned int base,
                                    unsigned long *res);
int __must_check kstrtol_from_user(const char *s, size_t count, unsigned int base, long *res);
int __must_check kstrtouint_from_user(const char *s, size_t count, unsigned int base,
                                      unsigned int *res);
int __must_check kstrtoint_from_user(const char *s, size_t count, unsigned int base, int *res);
int __must_check kstrtou16_from_user(const char *s, size_t count, unsigned int base, u16 *res);
int __must_check kstrtos16_from_user(const char *s, size_t count, unsigned int base, s16 *res);
int __must_check kstrtou8_from_user(const char *s, size_t count, unsigned int base, u8 *res);
int __must_check kstrtos8_from_user(const char *s, size_t count, unsigned int base, s8 *res);
int __must_check kstrtobool_from_user(const char *s, size_t count, bool *res);

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base);
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base);
long long simple_strtoll(const char *cp, char **endp, unsigned int base);
long simple_strtol(const char *cp, char **endp, unsigned int base);

// Boot-option numbers. get_option returns 0 (no number; *str unchanged),
// 1 (the number ends the option), 2 (a ',' followed and was consumed) or
// 3 (a '-' follows: a range). get_options fills ints[1..] with a list of
// numbers and ranges "a-b", stores the count in ints[0] and returns the
// position after the last part it parsed. memparse reads a number with an
// optional K, M, G, T, P or E (binary) multiplier.
int get_option(char **str, int *pint);
char *get_options(const char *str, int nints, int *ints);
unsigned long long memparse(const char *ptr, char **retptr);

// Converts the boot-time tables of the strict conversions; returns the number
// of mismatches, each reported with a warning.
int kstrtox_self_test(void);
__END_C

static inline int __must_check kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
	return _kstrtoul(s, base, res);
}

static inline int __must_check kstrtol(const char *s, unsigned int base, long *res)
{
	return _kstrtol(s, base, res);
}
