// The firmware call routines: a0-a7 are already in x0-x7; the result record
// and the quirk record are the ninth and tenth arguments, on the stack.
#define __ASSEMBLY__
#include <asm/asm_macros.h>

	.text

.macro smccc_call, insn
	\insn	#0
	ldr	x4, [sp]		// result record
	stp	x0, x1, [x4, #0]
	stp	x2, x3, [x4, #16]
	ldr	x4, [sp, #8]		// quirk record, may be null
	cbz	x4, 1f
	ldr	x9, [x4, #0]
	cmp	x9, #1			// save x6
	b.ne	1f
	str	x6, [x4, #8]
1:	ret
.endm

ENTRY(__arm_smccc_smc)
	smccc_call smc
END(__arm_smccc_smc)

ENTRY(__arm_smccc_hvc)
	smccc_call hvc
END(__arm_smccc_hvc)
