// Exception vectors. Until the full entry code exists every vector saves the
// general registers and reports the exception; nothing returns from it.
// TALVEK_PENDING: the exception entry, frame and system-call dispatch.
#define __ASSEMBLY__
#include <asm/asm_macros.h>

	.macro	vector_entry, idx
	.p2align 7
	sub	sp, sp, #(34 * 8)
	stp	x0, x1, [sp, #0]
	stp	x2, x3, [sp, #16]
	stp	x29, x30, [sp, #29 * 8]
	mov	x0, #\idx
	mov	x1, sp
	b	arm64_unhandled_vector
	.endm

	.section ".exception.text", "ax"
	.p2align 11
	.globl	arm64_vectors
arm64_vectors:
	.irp	i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	vector_entry \i
	.endr
