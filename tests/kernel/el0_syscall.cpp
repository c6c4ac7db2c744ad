// System calls made from EL0 for the tests (see el0_syscall.h).
#include "el0_syscall.h"
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/uaccess.h>

USER_PROGRAM(prog_el0_syscall);

// Loads x0-x5 and x8 from the start of the stack page, makes the call and
// exits with its result in x0.
asm(R"(
	.section .rodata
	.p2align 2
	.globl	prog_el0_syscall_start, prog_el0_syscall_end
prog_el0_syscall_start:
	mov	x9, #0x10000
	movk	x9, #0x1, lsl #32
	ldp	x0, x1, [x9]
	ldp	x2, x3, [x9, #16]
	ldp	x4, x5, [x9, #32]
	ldr	x8, [x9, #48]
	svc	#0
	mov	x8, #93
	svc	#0
prog_el0_syscall_end:
	.text
)");

static_assert(USER_STACK_VA == 0x100010000UL, "the program loads its arguments from the stack page");

namespace {

bool mapped_here;

} // namespace

bool el0_begin(void)
{
	int ret = user_mode_map();
	if (ret && ret != -EBUSY)
		return false;
	mapped_here = ret == 0;
	return true;
}

void el0_end(void)
{
	if (mapped_here)
		user_mode_unmap();
	mapped_here = false;
}

long el0_syscall(unsigned int nr, u64 a0, u64 a1, u64 a2, u64 a3, u64 a4, u64 a5)
{
	u64 block[7] = {a0, a1, a2, a3, a4, a5, nr};
	if (copy_to_user((void __user *)USER_STACK_VA, block, sizeof(block)))
		return -EFAULT;
	struct user_result res;
	if (!user_mode_run(prog_el0_syscall_start, USER_PROGRAM_LEN(prog_el0_syscall), &res))
		return -ENOEXEC;
	return (long)res.arg[0];
}

u64 el0_put(size_t offset, const void *data, size_t len)
{
	u64 va = EL0_SCRATCH_VA + offset;
	if (copy_to_user((void __user *)va, data, len))
		return 0;
	return va;
}

void el0_get(size_t offset, void *data, size_t len)
{
	if (copy_from_user(data, (const void __user *)(EL0_SCRATCH_VA + offset), len))
		memset(data, 0xff, len);
}
