// The deferred-console printk on the host: stored in the host log like any
// other message.
#include <cstdarg>
#include <zorva/printk.h>

extern "C" int printk_defer_console(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vprintk(fmt, ap);
	va_end(ap);
	return n;
}
