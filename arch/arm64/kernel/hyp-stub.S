// The EL2 stub left behind when the kernel drops to EL1, so that EL2 stays
// usable by a later hypervisor or a restart into a new image. Only the
// vector of synchronous exceptions from a lower level in AArch64 is live;
// it serves the HVC #0 requests in x0:
//   0 set vectors    VBAR_EL2 = x1, returns 0
//   1 soft restart   branches at EL2 to x1 with x0-x2 = x2-x4
//   2 reset vectors  returns 0 (the stub is already installed)
// and answers anything else with 0xbadca11. Every other vector spins.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/virt.h>

	.section ".idmap.text", "ax"

.macro stub_vector, target
	.p2align 7
	b	\target
.endm

	.p2align 11
	.globl	arm64_hyp_stub_vectors
arm64_hyp_stub_vectors:
	.rept	8			// current EL with SP0 and with SPx
	stub_vector el2_spin
	.endr
	stub_vector el1_sync		// lower EL in AArch64: synchronous
	.rept	7			// lower EL in AArch64 (the rest) and AArch32
	stub_vector el2_spin
	.endr

	.p2align 7
el1_sync:
	cmp	x0, #HVC_SET_VECTORS
	b.ne	1f
	msr	vbar_el2, x1
	b	9f
1:	cmp	x0, #HVC_SOFT_RESTART
	b.ne	2f
	mov	x8, x1
	mov	x0, x2
	mov	x1, x3
	mov	x2, x4
	br	x8
2:	cmp	x0, #HVC_RESET_VECTORS
	b.eq	9f
	mov_q	x0, HVC_STUB_ERR
	eret
9:	mov	x0, xzr
	eret

el2_spin:
	wfe
	b	el2_spin

	.text
// The EL1 side: one HVC each; x8 is clobbered by the stub only on a soft
// restart, which does not return.
ENTRY(el2_stub_set_vectors)
	mov	x1, x0
	mov	x0, #HVC_SET_VECTORS
	hvc	#0
	ret

ENTRY(el2_stub_reset_vectors)
	mov	x0, #HVC_RESET_VECTORS
	hvc	#0
	ret
