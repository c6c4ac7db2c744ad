// Access to user memory. The architecture's copy routines tolerate faults and
// return the number of bytes they did not copy; the wrappers here first check
// that the whole range lies in the user part of the address space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/string.h>
#include <asm/uaccess.h>
#include <asm/memory.h>

__BEGIN_C
// Debugging check before a user access: warns when the context may not
// sleep or fault.
void __might_fault(const char *file, int line);
// Copies a NUL-terminated string of at most `count` bytes in from user
// memory: its length (count when no NUL came first), or -14.
long strncpy_from_user(char *dst, const char __user *src, long count);
// The length of a user string including its NUL; 0 on a fault, a value
// above count when no NUL lies within count bytes.
long strnlen_user(const char __user *s, long count);
// Copies between kernel addresses that may not be mapped: 0, or -EFAULT
// when any byte faulted. Callable in any context.
long probe_kernel_read(void *dst, const void *src, size_t size);
long probe_kernel_write(void *dst, const void *src, size_t size);
// Copies a string of at most count bytes (the NUL included, always
// written): the bytes read with the NUL, or -EFAULT.
long probe_kernel_read_string(char *dst, const void *src, long count);
__END_C

#define might_fault() __might_fault(__FILE__, __LINE__)

static inline bool access_ok(const void __user *addr, unsigned long size)
{
	unsigned long a = (unsigned long)addr;
	return size <= TASK_SIZE && a <= TASK_SIZE - size;
}

// Copies n bytes in from user memory; the part that could not be copied is
// zeroed in the destination. Returns the number of bytes not copied.
static inline unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	unsigned long left = n;
	might_fault();
	if (access_ok(from, n))
		left = __arch_copy_from_user(to, from, n);
	if (left)
		memset((char *)to + (n - left), 0, left);
	return left;
}

// Copies n bytes out to user memory; returns the number of bytes not copied.
static inline unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	might_fault();
	if (!access_ok(to, n))
		return n;
	return __arch_copy_to_user(to, from, n);
}
