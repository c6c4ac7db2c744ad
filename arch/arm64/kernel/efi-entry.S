// The PE/COFF entry point, called by UEFI firmware with the image handle and
// the system table. The boot stub's main routine runs under the firmware's
// identity mapping and may move the image; this routine then makes the
// (possibly moved) image coherent to the point of coherency, turns the MMU
// and data cache off at the current exception level and enters the primary
// entry of that image with x0 = the device tree.
#define __ASSEMBLY__
#include <asm/asm_macros.h>

	.section ".idmap.text", "ax"
ENTRY(stub_pe_entry)
	stp	x29, x30, [sp, #-32]!
	mov	x29, sp
	// The image's current base, which stub_main may update.
	adr_l	x8, _head
	str	x8, [sp, #16]
	add	x2, sp, #16
	bl	stub_main
	cmn	x0, #1
	b.eq	efi_load_fail
	mov	x20, x0				// device tree
	ldr	x21, [sp, #16]			// image base

	// Clean and invalidate the image to the PoC, up to its initialised end.
	adr_l	x1, _head
	adr_l	x2, _edata
	sub	x1, x2, x1
	mov	x0, x21
	bl	efi_dcache_clean_inval
	ic	ialluis
	dsb	sy

	// This routine stays readable with the caches off.
	adr	x0, stub_pe_entry
	adr	x1, entry_end
	sub	x1, x1, x0
	bl	efi_dcache_clean_inval

	msr	daifset, #0xf
	mrs	x0, CurrentEL
	cmp	x0, #(2 << 2)
	b.ne	1f
	mrs	x0, sctlr_el2
	bic	x0, x0, #1			// M
	bic	x0, x0, #(1 << 2)		// C
	isb
	msr	sctlr_el2, x0
	isb
	b	2f
1:	mrs	x0, sctlr_el1
	bic	x0, x0, #1
	bic	x0, x0, #(1 << 2)
	isb
	msr	sctlr_el1, x0
	isb
2:
	// The primary entry of the image where it now stands.
	adr_l	x4, arm64_primary_entry
	adr_l	x2, _head
	sub	x4, x4, x2
	add	x4, x4, x21
	mov	x0, x20
	mov	x1, xzr
	mov	x2, xzr
	mov	x3, xzr
	br	x4

efi_load_fail:
	mov	x0, #1
	movk	x0, #0x8000, lsl #48		// EFI_LOAD_ERROR
	ldp	x29, x30, [sp], #32
	ret

// Clean and invalidate [x0, x0 + x1) by data-cache line to the PoC.
efi_dcache_clean_inval:
	add	x1, x0, x1
	mrs	x3, ctr_el0
	ubfx	x3, x3, #16, #4
	mov	x2, #4
	lsl	x2, x2, x3
	sub	x3, x2, #1
	bic	x0, x0, x3
3:	dc	civac, x0
	add	x0, x0, x2
	cmp	x0, x1
	b.lo	3b
	dsb	sy
	ret
entry_end:
END(stub_pe_entry)
