// User copies on the host: user memory is ordinary memory. A test can make
// copies fault after a number of bytes (host_uaccess_fault_after) or at
// every address from a boundary on (host_uaccess_fault_from).
#include <cstdint>
#include <cstring>
#include "host_services.h"
#include <zorva/uaccess.h>

static size_t fault_budget = SIZE_MAX;
static const char *fault_from;

void host_uaccess_fault_after(size_t bytes) { fault_budget = bytes; }
void host_uaccess_fault_from(const void *addr) { fault_from = (const char *)addr; }

// The bytes from `user` that can be accessed before the boundary.
static unsigned long below_boundary(const void *user, unsigned long n)
{
	const char *c = (const char *)user;
	if (!fault_from || c + n <= fault_from)
		return n;
	return c < fault_from ? (unsigned long)(fault_from - c) : 0;
}

static unsigned long host_copy(void *to, const void *from, const void *user, unsigned long n)
{
	unsigned long done = n < fault_budget ? n : fault_budget;
	unsigned long reachable = below_boundary(user, n);
	if (reachable < done)
		done = reachable;
	memcpy(to, from, done);
	if (fault_budget != SIZE_MAX)
		fault_budget -= done;
	return n - done;
}

extern "C" unsigned long __arch_copy_from_user(void *to, const void __user *from, unsigned long n)
{
	return host_copy(to, from, from, n);
}

extern "C" unsigned long __arch_copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return host_copy(to, from, to, n);
}

// The length with the NUL, bounded like the kernel's scanner: count + 1 when
// no NUL lies within count bytes, 0 when the string runs into a fault.
extern "C" long strnlen_user(const char __user *s, long count)
{
	if (count <= 0)
		return 0;
	for (long n = 0; n < count; n++) {
		if (below_boundary(s + n, 1) == 0)
			return 0;
		if (!s[n])
			return n + 1;
	}
	return count + 1;
}
