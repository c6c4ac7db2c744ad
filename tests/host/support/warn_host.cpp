// Warnings with a message, and stack dumps, on the host: both go to the
// host log (host_log()) so that tests can see them.
#include <cstdarg>
#include <cstdio>
#include "host_support.h"
#include <zorva/bug.h>

extern "C" {

void __warn_printk_report(const char *file, int line, void *, unsigned, const char *fmt, ...)
{
	char buf[512];
	snprintf(buf, sizeof(buf), "WARNING: at %s:%d\n", file, line);
	host_log() += buf;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	host_log() += buf;
}

void dump_stack(void) { host_log() += "Call trace:\n"; }

}
