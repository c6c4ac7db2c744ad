// TEMPORARY: the kernel log's deferred-console entry, until the log's own
// (kernel/printk/printk.cpp) is merged into this tree. Weak, so that the
// real one replaces it without a clash; delete this file then. Until then
// the message goes to the log at once.
#include <zorva/printk.h>

extern "C" __weak int printk_defer_console(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int n = vprintk(fmt, args);
	va_end(args);
	return n;
}
