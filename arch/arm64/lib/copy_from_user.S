// Copy from user memory: the loads are user accesses.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/uaccess.h>
#include "copy_template.inc"

	.macro	ldrb1, reg, ptr, val
	user_ldst	.Lfixup, ldrb, ldtrb, \reg, \ptr, \val
	.endm
	.macro	strb1, reg, ptr, val
	strb	\reg, [\ptr], \val
	.endm
	.macro	ldrh1, reg, ptr, val
	user_ldst	.Lfixup, ldrh, ldtrh, \reg, \ptr, \val
	.endm
	.macro	strh1, reg, ptr, val
	strh	\reg, [\ptr], \val
	.endm
	.macro	ldr1, reg, ptr, val
	user_ldst	.Lfixup, ldr, ldtr, \reg, \ptr, \val
	.endm
	.macro	str1, reg, ptr, val
	str	\reg, [\ptr], \val
	.endm
	.macro	ldp1, reg1, reg2, ptr, val
	user_ldp	.Lfixup, \reg1, \reg2, \ptr, \val
	.endm
	.macro	stp1, reg1, reg2, ptr, val
	stp	\reg1, \reg2, [\ptr], \val
	.endm
	.macro	retry_ldb, reg, ptr
	user_ldst_one	.Ldone, ldrb, ldtrb, \reg, \ptr
	.endm
	.macro	retry_stb, reg, ptr
	strb	\reg, [\ptr]
	.endm

	.text
ENTRY(__arch_copy_from_user)
	copy_user_body
END(__arch_copy_from_user)
