// Copies from and to kernel addresses that must not fault: the debugger,
// the tracers and the text patcher read memory that may not be mapped. The
// copies run the user-copy routines, whose faults resume at their
// exception-table fixups, with the address limit opened to the whole
// address space and page faults off.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <zorva/mm.h>
#include <asm/uaccess.h>
#include <asm/frame.h>
#include <asm/cpufeature.h>
#include <asm/sysreg.h>

namespace {

// The user-access override: with it, the unprivileged accesses of the copy
// routines act as privileged ones, which they must for kernel addresses.
void set_addr_limit(u64 limit)
{
	current->addr_limit = limit;
	if (cpus_have_const_cap(ARM64_HAS_USER_ACCESS_OVERRIDE)) {
		if (limit == KERNEL_DS)
			__asm__ __volatile__(".inst 0xd500417f" ::: "memory");  // msr uao, #1
		else
			__asm__ __volatile__(".inst 0xd500407f" ::: "memory");  // msr uao, #0
	}
	isb();
}

// Runs f with kernel addresses allowed and page faults off (a fault then
// goes straight to the fixup), and puts the old state back.
template <class F> auto with_kernel_access(F f)
{
	u64 old = current->addr_limit;
	set_addr_limit(KERNEL_DS);
	preempt_disable();
	auto ret = f();
	preempt_enable();
	set_addr_limit(old);
	return ret;
}

} // namespace

extern "C" {

long probe_kernel_read(void *dst, const void *src, size_t size)
{
	unsigned long left = with_kernel_access([&] { return __arch_copy_from_user(dst, src, size); });
	return left ? -EFAULT : 0;
}

long probe_kernel_write(void *dst, const void *src, size_t size)
{
	unsigned long left = with_kernel_access([&] { return __arch_copy_to_user(dst, src, size); });
	return left ? -EFAULT : 0;
}

long probe_kernel_read_string(char *dst, const void *src, long count)
{
	if (count <= 0)
		return 0;
	const char *s = (const char *)src;
	return with_kernel_access([&]() -> long {
		long n = 0;
		char c;
		do {
			if (__arch_copy_from_user(&c, s + n, 1)) {
				dst[n] = '\0';
				return -EFAULT;
			}
			dst[n++] = c;
		} while (c && n < count);
		dst[n - 1] = '\0';
		return n;
	});
}

}
