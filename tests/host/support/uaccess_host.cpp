// User copies on the host: user memory is ordinary memory; a test can make
// copies fault after a number of bytes.
#include <cstdint>
#include <cstring>
#include "host_services.h"
#include <zorva/uaccess.h>

static size_t fault_budget = SIZE_MAX;

void host_uaccess_fault_after(size_t bytes) { fault_budget = bytes; }

static unsigned long host_copy(void *to, const void *from, unsigned long n)
{
	unsigned long done = n < fault_budget ? n : fault_budget;
	memcpy(to, from, done);
	if (fault_budget != SIZE_MAX)
		fault_budget -= done;
	return n - done;
}

extern "C" unsigned long __arch_copy_from_user(void *to, const void __user *from, unsigned long n)
{
	return host_copy(to, from, n);
}

extern "C" unsigned long __arch_copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return host_copy(to, from, n);
}
