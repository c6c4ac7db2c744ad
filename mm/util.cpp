// Small routines between the allocators and their users: duplication of
// strings and buffers (charged to the caller's caller, so that leak reports
// and tracing name the real user), and kmalloc with a vmalloc fall-back.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <zorva/vmalloc.h>
#include <zorva/uaccess.h>

namespace {

bool in_kernel_rodata(const void *p)
{
	return (const char *)p >= __start_rodata && (const char *)p < __end_rodata;
}

char *strdup_for(const char *s, size_t len, gfp_t gfp, void *caller)
{
	char *buf = (char *)kmalloc_for_caller(len + 1, gfp, caller);
	if (buf) {
		memcpy(buf, s, len);
		buf[len] = '\0';
	}
	return buf;
}

} // namespace

extern "C" {

char *kstrdup(const char *s, gfp_t gfp)
{
	if (!s)
		return nullptr;
	return strdup_for(s, strlen(s), gfp, __builtin_return_address(0));
}

const char *kstrdup_const(const char *s, gfp_t gfp)
{
	if (in_kernel_rodata(s))
		return s;
	if (!s)
		return nullptr;
	return strdup_for(s, strlen(s), gfp, __builtin_return_address(0));
}

void kfree_const(const void *x)
{
	if (!in_kernel_rodata(x))
		kfree(x);
}

char *kstrndup(const char *s, size_t max, gfp_t gfp)
{
	if (!s)
		return nullptr;
	return strdup_for(s, strnlen(s, max), gfp, __builtin_return_address(0));
}

void *kmemdup(const void *src, size_t len, gfp_t gfp)
{
	void *p = kmalloc_for_caller(len, gfp, __builtin_return_address(0));
	if (p)
		memcpy(p, src, len);
	return p;
}

char *kmemdup_nul(const char *s, size_t len, gfp_t gfp)
{
	if (!s)
		return nullptr;
	return strdup_for(s, len, gfp, __builtin_return_address(0));
}

void *memdup_user(const void __user *src, size_t len)
{
	void *p = kmalloc_for_caller(len, GFP_KERNEL, __builtin_return_address(0));
	if (!p)
		return ERR_PTR(-ENOMEM);
	if (copy_from_user(p, src, len)) {
		kfree(p);
		return ERR_PTR(-EFAULT);
	}
	return p;
}

char *memdup_user_nul(const void __user *src, size_t len)
{
	char *p = (char *)kmalloc_for_caller(len + 1, GFP_KERNEL, __builtin_return_address(0));
	if (!p)
		return (char *)ERR_PTR(-ENOMEM);
	if (copy_from_user(p, src, len)) {
		kfree(p);
		return (char *)ERR_PTR(-EFAULT);
	}
	p[len] = '\0';
	return p;
}

char *strndup_user(const char __user *s, long n)
{
	long length = strnlen_user(s, n);
	if (!length)
		return (char *)ERR_PTR(-EFAULT);
	if (length > n)
		return (char *)ERR_PTR(-EINVAL);
	char *p = (char *)memdup_user(s, length);
	if (IS_ERR(p))
		return p;
	p[length - 1] = '\0';
	return p;
}

// ---- kmalloc or vmalloc ----

void *kvmalloc_node(size_t size, gfp_t gfp, int node)
{
	// The vmalloc path allocates its records with GFP_KERNEL: a caller
	// that cannot sleep has no business here.
	WARN_ON_ONCE((gfp & GFP_KERNEL) != GFP_KERNEL);

	gfp_t kmalloc_flags = gfp;
	if (size > PAGE_SIZE) {
		kmalloc_flags |= __GFP_NOWARN;
		if (!(kmalloc_flags & __GFP_RETRY_MAYFAIL))
			kmalloc_flags |= __GFP_NORETRY;
	}
	void *ret = __kmalloc_node(size, kmalloc_flags, node);
	// Requests of one page and less never fall back: kmalloc serves them
	// as well as anything could.
	if (ret || size <= PAGE_SIZE)
		return ret;
	return vmalloc_node_flags_caller(size, node, gfp, __builtin_return_address(0));
}

bool is_vmalloc_addr(const void *addr)
{
	unsigned long a = (unsigned long)addr;
	return a >= VMALLOC_START && a < VMALLOC_END;
}

void kvfree(const void *addr)
{
	if (is_vmalloc_addr(addr))
		vfree(addr);
	else
		kfree(addr);
}

}

// The overcommit policy (a sysctl; its owner keeps the accounting).
int sysctl_overcommit_memory = OVERCOMMIT_GUESS;

// ---- Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" int task_read_cmdline(struct task_struct *task, char *buffer, int buflen)
{
	TALVEK_PENDING();
	return 0;
}

