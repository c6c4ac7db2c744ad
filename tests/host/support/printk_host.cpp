// The kernel log on the host: messages go to a buffer a test can inspect and
// clear (host_log()), with the level prefixes kept as they were passed.
// Standard headers first: the kernel's attribute macros (__init, ...) would
// otherwise rename identifiers inside them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include "host_support.h"
#include <zorva/printk.h>
#include <zorva/panic.h>

static std::string g_log;

std::string &host_log() { return g_log; }

extern "C" {
int console_printk[4] = {7, 4, 1, 7};

int vprintk_emit(int, int, const char *, size_t, const char *fmt, va_list args)
{
	char buf[2048];
	int n = vsnprintf(buf, sizeof(buf), fmt, args);
	g_log += buf;
	return n;
}

int vprintk(const char *fmt, va_list args) { return vprintk_emit(0, -1, nullptr, 0, fmt, args); }

int printk(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vprintk(fmt, ap);
	va_end(ap);
	return n;
}

void panic(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	fprintf(stderr, "Kernel panic - not syncing: ");
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fprintf(stderr, "\n");
	abort();
}

void __warn(const char *file, int line, void *)
{
	char buf[256];
	snprintf(buf, sizeof(buf), "WARNING: at %s:%d\n", file, line);
	g_log += buf;
}


// A BUG or WARN site: a warning is logged (once per site for the once
// kind) with the message __warn_printk held; a BUG aborts the test.
static std::string g_warn_message;

void __warn_printk(const char *fmt, ...)
{
	char buf[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	g_warn_message = buf;
}

void host_bug_site(const char *file, int line, unsigned int flags, bool *done)
{
	if (!(flags & 1)) {
		fprintf(stderr, "kernel BUG at %s:%d!\n", file, line);
		abort();
	}
	std::string message;
	message.swap(g_warn_message);
	if ((flags & 2) && *done)
		return;
	*done = true;
	__warn(file, line, nullptr);
	g_log += message;
}

void __bug(const char *file, int line)
{
	fprintf(stderr, "BUG at %s:%d\n", file, line);
	abort();
}
}
