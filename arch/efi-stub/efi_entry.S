// PE/COFF entry point. Until the boot stub exists the firmware's entry cleans
// the image to the point of coherency, turns the MMU and caches off at the
// current exception level and enters the primary entry without a device tree.
// TALVEK_PENDING: the EFI boot stub.
#define __ASSEMBLY__
#include <asm/asm_macros.h>

	.section ".idmap.text", "ax"
ENTRY(efi_pe_entry)
	msr	daifset, #0xf
	adr_l	x0, _head
	adr_l	x1, _edata
	mrs	x3, ctr_el0
	ubfx	x3, x3, #16, #4
	mov	x2, #4
	lsl	x2, x2, x3
	sub	x3, x2, #1
	bic	x0, x0, x3
1:	dc	civac, x0
	add	x0, x0, x2
	cmp	x0, x1
	b.lo	1b
	dsb	sy
	mrs	x0, CurrentEL
	cmp	x0, #(2 << 2)
	b.ne	2f
	mrs	x0, sctlr_el2
	bic	x0, x0, #1			// M
	bic	x0, x0, #(1 << 2)		// C
	msr	sctlr_el2, x0
	b	3f
2:	mrs	x0, sctlr_el1
	bic	x0, x0, #1
	bic	x0, x0, #(1 << 2)
	msr	sctlr_el1, x0
3:	isb
	ic	iallu
	dsb	sy
	isb
	mov	x0, xzr
	mov	x1, xzr
	mov	x2, xzr
	mov	x3, xzr
	b	arm64_primary_entry
END(efi_pe_entry)
