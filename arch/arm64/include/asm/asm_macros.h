// Assembler helpers shared by the entry code.
#pragma once

#ifdef __ASSEMBLY__
// Address of a symbol, PC-relative (physical before the MMU is on).
.macro adr_l, dst, sym
	adrp	\dst, \sym
	add	\dst, \dst, :lo12:\sym
.endm

.macro ldr_l, dst, sym, tmp
	adrp	\tmp, \sym
	ldr	\dst, [\tmp, :lo12:\sym]
.endm

.macro str_l, src, sym, tmp
	adrp	\tmp, \sym
	str	\src, [\tmp, :lo12:\sym]
.endm

// Invalidate [start, end) from the data cache by virtual address. Clobbers x0-x3.
.macro inval_dcache_range, start, end
	mov	x0, \start
	mov	x1, \end
	bl	arm64_inval_dcache_area
.endm

// Loads a 64-bit constant.
.macro mov_q, reg, val
	movz	\reg, #((\val) >> 48) & 0xffff, lsl #48
	movk	\reg, #((\val) >> 32) & 0xffff, lsl #32
	movk	\reg, #((\val) >> 16) & 0xffff, lsl #16
	movk	\reg, #(\val) & 0xffff
.endm

#define ENTRY(name) .globl name; .type name, %function; .p2align 2; name:
#define END(name) .size name, . - name
#endif
