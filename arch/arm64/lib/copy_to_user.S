// Copy to user memory: the stores are user accesses.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/uaccess.h>
#include "copy_template.inc"

	.macro	ldrb1, reg, ptr, val
	ldrb	\reg, [\ptr], \val
	.endm
	.macro	strb1, reg, ptr, val
	user_ldst	.Lfixup, strb, sttrb, \reg, \ptr, \val
	.endm
	.macro	ldrh1, reg, ptr, val
	ldrh	\reg, [\ptr], \val
	.endm
	.macro	strh1, reg, ptr, val
	user_ldst	.Lfixup, strh, sttrh, \reg, \ptr, \val
	.endm
	.macro	ldr1, reg, ptr, val
	ldr	\reg, [\ptr], \val
	.endm
	.macro	str1, reg, ptr, val
	user_ldst	.Lfixup, str, sttr, \reg, \ptr, \val
	.endm
	.macro	ldp1, reg1, reg2, ptr, val
	ldp	\reg1, \reg2, [\ptr], \val
	.endm
	.macro	stp1, reg1, reg2, ptr, val
	user_stp	.Lfixup, \reg1, \reg2, \ptr, \val
	.endm
	.macro	retry_ldb, reg, ptr
	ldrb	\reg, [\ptr]
	.endm
	.macro	retry_stb, reg, ptr
	user_ldst_one	.Ldone, strb, sttrb, \reg, \ptr
	.endm

	.text
ENTRY(__arch_copy_to_user)
	copy_user_body
END(__arch_copy_to_user)
