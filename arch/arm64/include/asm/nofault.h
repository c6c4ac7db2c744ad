// Loads that may fault: a load at an address that turns out not to be mapped
// resumes at its exception-table fixup and reports -EFAULT instead of
// oopsing. Used by the reports that dump code and stack words.
#pragma once

#include <zorva/types.h>
#include <zorva/errno.h>
#include <zorva/extable.h>
#include <asm/memory.h>
#include <asm/uaccess.h>

#define __arm64_load_nofault(insn, reg, addr, val, err)                        \
	__asm__ __volatile__("1:	" insn "	%" reg "[v], [%x[a]]\n"            \
	                     "2:\n"                                            \
	                     "	.pushsection .fixup, \"ax?\"\n"                 \
	                     "3:	mov	%w[e], %w[ef]\n"                         \
	                     "	mov	%x[v], #0\n"                                 \
	                     "	b	2b\n"                                        \
	                     "	.popsection\n" _ASM_EXTABLE(1b, 3b)            \
	                     : [e] "+r"(err), [v] "=&r"(val)                   \
	                     : [a] "r"(addr), [ef] "r"(-EFAULT))

// 0 and the word, or -EFAULT.
static inline int arm64_read_u32_nofault(unsigned long addr, u32 *val)
{
	int err = 0;
	u64 v;
	__arm64_load_nofault("ldr", "w", addr, v, err);
	*val = (u32)v;
	return err;
}

static inline int arm64_read_u64_nofault(unsigned long addr, u64 *val)
{
	int err = 0;
	u64 v;
	__arm64_load_nofault("ldr", "x", addr, v, err);
	*val = v;
	return err;
}

// A word of user memory, read as the user-copy routines read it: with the
// kernel's access to user memory allowed for the load (a plain load faults
// while Privileged Access Never is on). 0 and the word, or -EFAULT.
static inline int arm64_read_user_u32_nofault(unsigned long addr, u32 *val)
{
	if (addr > TASK_SIZE - sizeof(*val))
		return -EFAULT;
	return __arch_copy_from_user(val, (const void __user *)addr, sizeof(*val)) ? -EFAULT : 0;
}
