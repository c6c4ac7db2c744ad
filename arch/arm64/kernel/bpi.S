// The hypervisor vector slots of branch-predictor hardening and the
// templates copied into them. Each CPU that needs a hardening sequence gets
// a slot (CPUs with the same sequence share one); the template goes at the
// start of each of the slot's 16 entries. The rest of an entry belongs to
// the hypervisor, which owns these vectors once it exists; until then an
// entry that runs past its template stops there.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/frame.h>

	.macro	hyp_ventry
	.p2align 7
	.rept	31
	nop
	.endr
	b	.
	.endm

	.text
	.p2align 11
	.globl	arm64_bp_harden_hyp_vecs_start
arm64_bp_harden_hyp_vecs_start:
	.rept	4 * 16
	hyp_ventry
	.endr
	.globl	arm64_bp_harden_hyp_vecs_end
arm64_bp_harden_hyp_vecs_end:

// The firmware's branch-predictor invalidation, keeping x0-x3.
	.globl	arm64_smccc_wa1_smc_start, arm64_smccc_wa1_smc_end
arm64_smccc_wa1_smc_start:
	sub	sp, sp, #(8 * 4)
	stp	x2, x3, [sp, #(8 * 0)]
	stp	x0, x1, [sp, #(8 * 2)]
	mov	w0, #ARM_SMCCC_ARCH_WORKAROUND_1
	smc	#0
	ldp	x2, x3, [sp, #(8 * 0)]
	ldp	x0, x1, [sp, #(8 * 2)]
	add	sp, sp, #(8 * 4)
arm64_smccc_wa1_smc_end:

// Sixteen calls of the next instruction fill the return stack, keeping x30.
	.globl	arm64_qcom_link_stack_start, arm64_qcom_link_stack_end
arm64_qcom_link_stack_start:
	stp	x29, x30, [sp, #-16]!
	.rept	16
	bl	. + 4
	.endr
	ldp	x29, x30, [sp], #16
arm64_qcom_link_stack_end:
