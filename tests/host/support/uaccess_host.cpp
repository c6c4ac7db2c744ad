// User memory on the host: ordinary memory, with a boundary above which
// every access faults (host_uaccess_fault_from) so that tests can reach the
// fault paths.
#include <cstring>
#include "host_services.h"
#include <zorva/uaccess.h>

static const char *g_fault_from;

void host_uaccess_fault_from(const void *addr) { g_fault_from = (const char *)addr; }

// How many bytes from p can be accessed before the boundary.
static unsigned long accessible(const void *p, unsigned long n)
{
	const char *c = (const char *)p;
	if (!g_fault_from || c + n <= g_fault_from)
		return n;
	return c < g_fault_from ? (unsigned long)(g_fault_from - c) : 0;
}

extern "C" {

unsigned long __arch_copy_from_user(void *to, const void __user *from, unsigned long n)
{
	unsigned long ok = accessible(from, n);
	memcpy(to, from, ok);
	return n - ok;
}

unsigned long __arch_copy_to_user(void __user *to, const void *from, unsigned long n)
{
	unsigned long ok = accessible(to, n);
	memcpy(to, from, ok);
	return n - ok;
}

void __might_fault(const char *, int) {}

}
