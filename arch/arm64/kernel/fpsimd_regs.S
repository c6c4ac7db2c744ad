// Storing and loading the FP/SIMD registers: V0-V31 as sixteen pairs, then
// FPSR and FPCR (offsets of struct arm64_fpsimd_state).
	.arch	armv8-a+fp+simd
	.text

// x0 = the state to store into.
	.p2align 2
	.globl	arm64_fpsimd_save
	.type	arm64_fpsimd_save, %function
arm64_fpsimd_save:
	stp	q0, q1, [x0, #16 * 0]
	stp	q2, q3, [x0, #16 * 2]
	stp	q4, q5, [x0, #16 * 4]
	stp	q6, q7, [x0, #16 * 6]
	stp	q8, q9, [x0, #16 * 8]
	stp	q10, q11, [x0, #16 * 10]
	stp	q12, q13, [x0, #16 * 12]
	stp	q14, q15, [x0, #16 * 14]
	stp	q16, q17, [x0, #16 * 16]
	stp	q18, q19, [x0, #16 * 18]
	stp	q20, q21, [x0, #16 * 20]
	stp	q22, q23, [x0, #16 * 22]
	stp	q24, q25, [x0, #16 * 24]
	stp	q26, q27, [x0, #16 * 26]
	stp	q28, q29, [x0, #16 * 28]
	stp	q30, q31, [x0, #16 * 30]
	mrs	x8, fpsr
	str	w8, [x0, #512]
	mrs	x8, fpcr
	str	w8, [x0, #516]
	ret
	.size	arm64_fpsimd_save, . - arm64_fpsimd_save

// x0 = the state to load. FPCR is written only when it changes: writing it
// may be slow (it can change the rounding behaviour of instructions in
// flight).
	.p2align 2
	.globl	arm64_fpsimd_load
	.type	arm64_fpsimd_load, %function
arm64_fpsimd_load:
	ldp	q0, q1, [x0, #16 * 0]
	ldp	q2, q3, [x0, #16 * 2]
	ldp	q4, q5, [x0, #16 * 4]
	ldp	q6, q7, [x0, #16 * 6]
	ldp	q8, q9, [x0, #16 * 8]
	ldp	q10, q11, [x0, #16 * 10]
	ldp	q12, q13, [x0, #16 * 12]
	ldp	q14, q15, [x0, #16 * 14]
	ldp	q16, q17, [x0, #16 * 16]
	ldp	q18, q19, [x0, #16 * 18]
	ldp	q20, q21, [x0, #16 * 20]
	ldp	q22, q23, [x0, #16 * 22]
	ldp	q24, q25, [x0, #16 * 24]
	ldp	q26, q27, [x0, #16 * 26]
	ldp	q28, q29, [x0, #16 * 28]
	ldp	q30, q31, [x0, #16 * 30]
	ldr	w8, [x0, #512]
	msr	fpsr, x8
	ldr	w8, [x0, #516]
	mrs	x9, fpcr
	cmp	x8, x9
	b.eq	1f
	msr	fpcr, x8
1:	ret
	.size	arm64_fpsimd_load, . - arm64_fpsimd_load
