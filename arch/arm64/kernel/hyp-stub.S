// The EL2 stub left behind when the kernel drops to EL1. Until the stub's
// services exist every vector returns to the caller unchanged.
// TALVEK_PENDING: the EL2 stub's soft-restart and vector services.
#define __ASSEMBLY__
#include <asm/asm_macros.h>

	.section ".idmap.text", "ax"
	.p2align 11
	.globl	arm64_hyp_stub_vectors
arm64_hyp_stub_vectors:
	.rept	16
	.p2align 7
	eret
	.endr
