// The kernel's scnprintf on the host: the C library's formatting, returning
// what was stored rather than what was wanted. (The kernel's own printf
// extensions are not understood here.)
#include <cstdarg>
#include <cstdio>
#include <zorva/types.h>

extern "C" int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	if (!size)
		return 0;
	int n = vsnprintf(buf, size, fmt, args);
	if (n < 0)
		return 0;
	return (size_t)n < size ? n : (int)(size - 1);
}

extern "C" int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vscnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}
