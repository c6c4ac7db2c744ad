// Strict string-to-number conversion: exactly one number (base 0 detects
// "0x" hexadecimal and a leading-0 octal) and at most one trailing line feed.
// Results are 0 with the value stored, -EINVAL for text that is not a number
// and -ERANGE for a value outside the result type; on error the destination
// is left untouched.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
int __must_check kstrtoull(const char *s, unsigned int base, unsigned long long *res);
int __must_check kstrtoll(const char *s, unsigned int base, long long *res);
int __must_check kstrtouint(const char *s, unsigned int base, unsigned int *res);
int __must_check kstrtoint(const char *s, unsigned int base, int *res);
int __must_check kstrtou16(const char *s, unsigned int base, u16 *res);
int __must_check kstrtos16(const char *s, unsigned int base, s16 *res);
int __must_check kstrtou8(const char *s, unsigned int base, u8 *res);
int __must_check kstrtobool(const char *s, bool *res);
__END_C
