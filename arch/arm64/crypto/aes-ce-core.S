// AES with the Crypto Extensions (AESE/AESMC, AESD/AESIMC): one block each
// way, and counter mode over many blocks with the round keys held in
// v16-v30 for the whole call. Callers run these inside a kernel-mode SIMD
// section. Round keys are the FIPS 197 schedule in byte order (the
// `aes_key_context` words), the decryption keys the equivalent inverse
// cipher's; `rounds` is 10, 12 or 14.
#define __ASSEMBLY__
#include <asm/asm_macros.h>

	.arch	armv8-a+crypto
	.text

// Loads the rounds + 1 round keys at x2 into v(30 - rounds)..v30, so that
// the last key is always v30. Clobbers x2.
.macro	load_round_keys rounds
	cmp	\rounds, #12
	b.lt	10f
	b.eq	12f
	ld1	{v16.4s-v17.4s}, [x2], #32
12:	ld1	{v18.4s-v19.4s}, [x2], #32
10:	ld1	{v20.4s-v23.4s}, [x2], #64
	ld1	{v24.4s-v27.4s}, [x2], #64
	ld1	{v28.4s-v30.4s}, [x2]
.endm

// Runs the rounds over \state with the keys load_round_keys left.
.macro	encrypt_rounds state, rounds
	cmp	\rounds, #12
	b.lt	10f
	b.eq	12f
	aese	\state\().16b, v16.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v17.16b
	aesmc	\state\().16b, \state\().16b
12:	aese	\state\().16b, v18.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v19.16b
	aesmc	\state\().16b, \state\().16b
10:	aese	\state\().16b, v20.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v21.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v22.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v23.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v24.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v25.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v26.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v27.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v28.16b
	aesmc	\state\().16b, \state\().16b
	aese	\state\().16b, v29.16b
	eor	\state\().16b, \state\().16b, v30.16b
.endm

.macro	decrypt_rounds state, rounds
	cmp	\rounds, #12
	b.lt	10f
	b.eq	12f
	aesd	\state\().16b, v16.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v17.16b
	aesimc	\state\().16b, \state\().16b
12:	aesd	\state\().16b, v18.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v19.16b
	aesimc	\state\().16b, \state\().16b
10:	aesd	\state\().16b, v20.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v21.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v22.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v23.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v24.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v25.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v26.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v27.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v28.16b
	aesimc	\state\().16b, \state\().16b
	aesd	\state\().16b, v29.16b
	eor	\state\().16b, \state\().16b, v30.16b
.endm

// ce_aes_encrypt_block(out x0, in x1, round keys x2, rounds w3)
ENTRY(ce_aes_encrypt_block)
	load_round_keys w3
	ld1	{v0.16b}, [x1]
	encrypt_rounds v0, w3
	st1	{v0.16b}, [x0]
	ret
END(ce_aes_encrypt_block)

// ce_aes_decrypt_block(out x0, in x1, decryption round keys x2, rounds w3)
ENTRY(ce_aes_decrypt_block)
	load_round_keys w3
	ld1	{v0.16b}, [x1]
	decrypt_rounds v0, w3
	st1	{v0.16b}, [x0]
	ret
END(ce_aes_decrypt_block)

// ce_aes_ctr_encrypt(out x0, in x1, round keys x2, rounds w3, blocks w4,
// counter x5): XORs the keystream of `blocks` counter values into the
// input; the 16-byte counter is one big-endian number, incremented per
// block and written back. With blocks = -1 the keystream of the current
// counter alone is written to out (the caller XORs a partial block) and
// the counter is left as it is.
ENTRY(ce_aes_ctr_encrypt)
	load_round_keys w3
	ldp	x8, x9, [x5]
	rev	x8, x8			// x8: high half, x9: low half, as numbers
	rev	x9, x9
	cmn	w4, #1
	b.eq	3f
	cbz	w4, 2f
1:	rev	x10, x8
	rev	x11, x9
	fmov	d0, x10
	mov	v0.d[1], x11
	encrypt_rounds v0, w3
	ld1	{v1.16b}, [x1], #16
	eor	v0.16b, v0.16b, v1.16b
	st1	{v0.16b}, [x0], #16
	adds	x9, x9, #1
	adc	x8, x8, xzr
	subs	w4, w4, #1
	b.ne	1b
	rev	x8, x8
	rev	x9, x9
	stp	x8, x9, [x5]
2:	ret
3:	ld1	{v0.16b}, [x5]
	encrypt_rounds v0, w3
	st1	{v0.16b}, [x0]
	ret
END(ce_aes_ctr_encrypt)
