// Formatted output to sequential files on the host, into the file's string
// (struct seq_file of host_services.h).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "host_services.h"
#include <zorva/seq_file.h>

extern "C" void seq_printf(struct seq_file *m, const char *fmt, ...)
{
	char buf[1024];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	seq_write(m, buf, (size_t)n);
}

extern "C" void seq_puts(struct seq_file *m, const char *s) { seq_write(m, s, strlen(s)); }

extern "C" void seq_putc(struct seq_file *m, char c) { seq_write(m, &c, 1); }
