// String copies, and placeholders for services this file's owner provides
// once it is built.
#include <zorva/pending.h>
#include <zorva/string.h>
#include <zorva/mm.h>

// ---- String copies ----
//
// Copies are charged to the caller of the copy routine (for leak reports);
// strings in the kernel's read-only data are never copied or freed.

#include <zorva/slab.h>

extern "C" char __start_rodata[], __end_rodata[];

namespace {

bool in_kernel_rodata(const void *p)
{
	return (const char *)p >= __start_rodata && (const char *)p < __end_rodata;
}

char *kstrdup_for_caller(const char *s, gfp_t gfp, void *caller)
{
	if (!s)
		return nullptr;
	size_t len = strlen(s) + 1;
	char *copy = (char *)kmalloc_for_caller(len, gfp, caller);
	if (copy)
		memcpy(copy, s, len);
	return copy;
}

} // namespace

extern "C" {

char *kstrdup(const char *s, gfp_t gfp) { return kstrdup_for_caller(s, gfp, __builtin_return_address(0)); }

const char *kstrdup_const(const char *s, gfp_t flags)
{
	if (in_kernel_rodata(s))
		return s;
	return kstrdup_for_caller(s, flags, __builtin_return_address(0));
}

void kfree_const(const void *x)
{
	if (!in_kernel_rodata(x))
		kfree(x);
}

}

extern "C" {

int task_read_cmdline(struct task_struct *task, char *buffer, int buflen)
{
	TALVEK_PENDING();
	return 0;
}

}

// The overcommit policy (a sysctl; its owner keeps the accounting).
int sysctl_overcommit_memory = OVERCOMMIT_GUESS;
