// Formatting without compile-time format checks, for the formatter's own
// tests: the checker rejects some formats on purpose and knows none of the
// pointer extensions, and table-driven formats are not literals.
#pragma once

#include <stdarg.h>
#include <zorva/sprintf.h>

inline int format_unchecked(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}
