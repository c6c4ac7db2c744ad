// The architecture's user-memory routines. Each returns the number of bytes
// it did not copy (or clear); a fault inside one resumes at its exception-
// table fixup instead of oopsing. Callers check the address range first.
#pragma once

#include <asm/cpufeature.h>

#ifndef __ASSEMBLY__
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// 0, or the bytes not stored into the destination (its end minus the first
// byte not written).
unsigned long __arch_copy_from_user(void *to, const void __user *from, unsigned long n);
unsigned long __arch_copy_to_user(void __user *to, const void *from, unsigned long n);
unsigned long __arch_copy_in_user(void __user *to, const void __user *from, unsigned long n);
// 0, or on a fault the whole count n.
unsigned long __arch_clear_user(void __user *to, unsigned long n);
__END_C

#else // __ASSEMBLY__

#include <asm/alternative.h>

// An exception-table entry: a fault at `insn` resumes at `fixup`. Both are
// stored as displacements from their own 32-bit fields.
	.macro	_asm_extable, insn, fixup
	.pushsection	__ex_table, "aR"
	.p2align	2
	.long	(\insn - .)
	.long	(\fixup - .)
	.popsection
	.endm

// Entry and exit of a user access. On CPUs with Privileged Access Never but
// not User Access Override, PAN is lifted for the duration of the routine;
// elsewhere these are NOPs (UAO CPUs use unprivileged accesses instead).
#define SET_PSTATE_PAN_0 0xd500409f	// msr pan, #0
#define SET_PSTATE_PAN_1 0xd500419f	// msr pan, #1

	.macro	uaccess_enable_not_uao
	alternative_if_not ARM64_HAS_PAN_WITHOUT_UAO
	nop
	alternative_else
	.inst	SET_PSTATE_PAN_0
	alternative_endif
	.endm

	.macro	uaccess_disable_not_uao
	alternative_if_not ARM64_HAS_PAN_WITHOUT_UAO
	nop
	alternative_else
	.inst	SET_PSTATE_PAN_1
	alternative_endif
	.endm

// A post-indexed load or store of one register in user memory: `inst` by
// default; with User Access Override the unprivileged `uinst` and an
// explicit step of the address. A fault resumes at `fixup`, with `addr` still
// pointing at the access that failed.
	.macro	user_ldst, fixup, inst, uinst, reg, addr, post
8888:
	alternative_if_not ARM64_HAS_USER_ACCESS_OVERRIDE
	\inst	\reg, [\addr], \post
	nop
	alternative_else
	\uinst	\reg, [\addr]
	add	\addr, \addr, \post
	alternative_endif
	_asm_extable	8888b, \fixup
	.endm

// The same without the address step.
	.macro	user_ldst_one, fixup, inst, uinst, reg, addr
8888:
	alternative_if_not ARM64_HAS_USER_ACCESS_OVERRIDE
	\inst	\reg, [\addr]
	alternative_else
	\uinst	\reg, [\addr]
	alternative_endif
	_asm_extable	8888b, \fixup
	.endm

// A post-indexed pair of 64-bit registers: one unprivileged access per
// register with User Access Override, so both instructions are covered.
	.macro	user_ldp, fixup, reg1, reg2, addr, post
8888:
	alternative_if_not ARM64_HAS_USER_ACCESS_OVERRIDE
	ldp	\reg1, \reg2, [\addr], \post
	nop
	nop
	alternative_else
	ldtr	\reg1, [\addr]
	ldtr	\reg2, [\addr, #8]
	add	\addr, \addr, \post
	alternative_endif
	_asm_extable	8888b, \fixup
	_asm_extable	8888b + 4, \fixup
	.endm

	.macro	user_stp, fixup, reg1, reg2, addr, post
8888:
	alternative_if_not ARM64_HAS_USER_ACCESS_OVERRIDE
	stp	\reg1, \reg2, [\addr], \post
	nop
	nop
	alternative_else
	sttr	\reg1, [\addr]
	sttr	\reg2, [\addr, #8]
	add	\addr, \addr, \post
	alternative_endif
	_asm_extable	8888b, \fixup
	_asm_extable	8888b + 4, \fixup
	.endm

#endif // __ASSEMBLY__
