// TEMPORARY, TEST-ONLY: a minimal abort hook for the user-copy tests, until
// the kernel's own exception entry resumes faulting accesses at their
// exception-table fixups. Delete this file once it does; the tests then take
// the real path (they only install this hook when it is linked in).
//
// While installed, VBAR_EL1 points at the table below. A data abort taken at
// the current exception level whose ELR has an entry in the exception table
// resumes at that entry's fixup; anything else puts the kernel's vectors back
// and returns to retry the instruction, so it is taken and reported there.
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/sysreg.h>

extern "C" {
u64 uaccess_fault_hook_saved_vbar;
extern char uaccess_fault_hook_vectors[];
// Set by each fixup the hook performs, for the tests to see it worked.
u64 uaccess_fault_hook_fixups;
}

__asm__(R"(
	.pushsection	.text.uaccess_fault_hook, "ax"
	.p2align	11
	.globl	uaccess_fault_hook_vectors
uaccess_fault_hook_vectors:
	.irp	i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	.p2align	7
	.if	\i == 4
	b	uaccess_fault_hook_sync
	.else
	b	uaccess_fault_hook_other
	.endif
	.endr

	// Current EL with SP_ELx, synchronous.
uaccess_fault_hook_sync:
	sub	sp, sp, #32
	stp	x0, x1, [sp]
	stp	x2, x3, [sp, #16]
	mrs	x0, esr_el1
	lsr	x0, x0, #26
	cmp	x0, #0x25		// data abort without a change of level
	b.ne	2f
	mrs	x0, elr_el1
	adrp	x1, __start___ex_table
	add	x1, x1, :lo12:__start___ex_table
	adrp	x2, __stop___ex_table
	add	x2, x2, :lo12:__stop___ex_table
1:	cmp	x1, x2
	b.hs	2f
	ldrsw	x3, [x1]
	add	x3, x3, x1
	cmp	x3, x0
	b.eq	3f
	add	x1, x1, #8
	b	1b
3:	ldrsw	x3, [x1, #4]
	add	x1, x1, #4
	add	x3, x3, x1
	msr	elr_el1, x3
	adrp	x1, uaccess_fault_hook_fixups
	ldr	x2, [x1, :lo12:uaccess_fault_hook_fixups]
	add	x2, x2, #1
	str	x2, [x1, :lo12:uaccess_fault_hook_fixups]
	b	4f
2:	adrp	x0, uaccess_fault_hook_saved_vbar
	ldr	x0, [x0, :lo12:uaccess_fault_hook_saved_vbar]
	msr	vbar_el1, x0
	isb
4:	ldp	x2, x3, [sp, #16]
	ldp	x0, x1, [sp], #32
	eret

uaccess_fault_hook_other:
	sub	sp, sp, #16
	str	x0, [sp]
	adrp	x0, uaccess_fault_hook_saved_vbar
	ldr	x0, [x0, :lo12:uaccess_fault_hook_saved_vbar]
	msr	vbar_el1, x0
	isb
	ldr	x0, [sp], #16
	eret
	.popsection
)");

extern "C" void uaccess_fault_hook_install(void)
{
	uaccess_fault_hook_saved_vbar = read_sysreg(vbar_el1);
	write_sysreg(uaccess_fault_hook_vectors, vbar_el1);
	isb();
}

extern "C" void uaccess_fault_hook_remove(void)
{
	write_sysreg(uaccess_fault_hook_saved_vbar, vbar_el1);
	isb();
}
