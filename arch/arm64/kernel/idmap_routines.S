// Routines that run while translation is off or being changed, so they live
// in the identity-mapped text: restart into a new image, restore a resumed
// CPU's registers, switch the kernel tables, and the one-time rewrite of the
// kernel tables to not-global mappings.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/sysreg.h>
#include <asm/virt.h>

#define PTE_NG (1 << 11)
// Output address of a table descriptor with 64 KiB pages: bits 47-16.
#define TABLE_ADDR_MASK 0x0000ffffffff0000

	.section ".idmap.text", "ax"

// x0 = EL2 switch flag, x1 = entry, x2-x4 = the entry's arguments. Turns the
// MMU and caches off and enters `entry` with x0-x2 = the arguments, at EL2
// through the stub's soft-restart call when the flag is set.
ENTRY(arm64_cpu_soft_restart)
	mov_q	x12, SCTLR_EL1_SOFT_RESTART_CLEAR
	mrs	x13, sctlr_el1
	bic	x13, x13, x12
	msr	sctlr_el1, x13
	isb
	cbz	x0, 1f
	mov	x0, #HVC_SOFT_RESTART
	hvc	#0				// does not return
1:	mov	x8, x1
	mov	x0, x2
	mov	x1, x3
	mov	x2, x4
	br	x8
END(arm64_cpu_soft_restart)

// x0 = the 12-word record the suspend side saved: TPIDR_EL0, TPIDRRO_EL0,
// CONTEXTIDR_EL1, (reserved), CPACR_EL1, TCR_EL1, VBAR_EL1, MDSCR_EL1,
// OSLSR_EL1, SCTLR_EL1, TPIDR_EL1, SP_EL0.
ENTRY(arm64_cpu_do_resume)
	ldp	x2, x3, [x0]
	ldp	x4, x5, [x0, #16]
	ldp	x6, x8, [x0, #32]
	ldp	x9, x10, [x0, #48]
	ldp	x11, x12, [x0, #64]
	ldp	x13, x14, [x0, #80]
	msr	tpidr_el0, x2
	msr	tpidrro_el0, x3
	msr	contextidr_el1, x4
	msr	cpacr_el1, x6
	// The current T0SZ stays: the identity map in use may need another size.
	mrs	x7, tcr_el1
	bfi	x8, x7, #0, #6
	msr	tcr_el1, x8
	msr	vbar_el1, x9
	// Debug exceptions must not fire while the monitor state is half restored.
	msr	daifset, #0xf
	msr	mdscr_el1, x10
	// The OS lock as it was: bit 1 of the saved OSLSR_EL1.
	ubfx	x11, x11, #1, #1
	msr	oslar_el1, x11
	mrs	x7, id_aa64dfr0_el1
	sbfx	x7, x7, #8, #4
	cmp	x7, #1
	b.lt	1f
	msr	pmuserenr_el0, xzr
1:	msr	sctlr_el1, x12
	msr	tpidr_el1, x13
	msr	sp_el0, x14
	isb
	ret
END(arm64_cpu_do_resume)

// x0 = new TTBR1_EL1. The old tables are unhooked through the zero page so
// that no walk mixes old and new entries.
ENTRY(arm64_replace_ttbr1)
	mrs	x3, daif
	msr	daifset, #0xf
	ldr	x1, =empty_zero_page
	ldr	x2, =kimage_voffset
	ldr	x2, [x2]
	sub	x1, x1, x2			// its physical address
	msr	ttbr1_el1, x1
	isb
	tlbi	vmalle1
	dsb	nsh
	isb
	msr	ttbr1_el1, x0
	isb
	msr	daif, x3
	ret
END(arm64_replace_ttbr1)

	.ltorg

// Rendezvous of the not-global rewrite: starts at 1 (CPU 0 counts itself).
	.balign	4
	.globl	arm64_kpti_rendezvous
arm64_kpti_rendezvous:
kpti_rendezvous:
	.long	1

// Reads one entry, cleaned to the point of coherency first (the walk runs
// with the MMU and caches off). x10 = address, result in x11.
.macro	kpti_read_entry
	dc	cvac, x10
	dmb	sy
	ldr	x11, [x10]
.endm

// Marks one table entry not-global, and cleans and invalidates it after the
// write. x10 = entry address. Clobbers x11.
.macro	kpti_mark_ng
	kpti_read_entry
	orr	x11, x11, #PTE_NG
	str	x11, [x10]
	dc	civac, x10
.endm

// x0 = this CPU's number, x1 = number of online CPUs, x2 = physical address of
// the kernel's top-level table. Must be called at its identity address: CPU 0
// runs the walk with the MMU off, and nothing here touches the stack.
ENTRY(arm64_kpti_install_ng)
	adr	x5, kpti_rendezvous
	cbnz	w0, 8f

	// CPU 0: wait until every other CPU has parked on the zero page.
1:	ldar	w4, [x5]
	cmp	w4, w1
	b.eq	2f
	wfe
	b	1b
2:	mrs	x17, sctlr_el1
	bic	x18, x17, #1
	msr	sctlr_el1, x18
	isb

	mov_q	x16, TABLE_ADDR_MASK
	mov	x3, #0				// level-1 index
3:	add	x10, x2, x3, lsl #3
	kpti_read_entry
	tbz	x11, #0, 7f
	tbnz	x11, #1, 4f
	kpti_mark_ng				// a block
	b	7f
4:	and	x6, x11, x16			// level-2 table
	mov	x7, #0
5:	add	x10, x6, x7, lsl #3
	kpti_read_entry
	tbz	x11, #0, 6f
	tbnz	x11, #1, 50f
	kpti_mark_ng				// a block
	b	6f
50:	and	x8, x11, x16			// level-3 table
	mov	x9, #0
51:	add	x10, x8, x9, lsl #3
	kpti_read_entry
	tbz	x11, #0, 52f
	kpti_mark_ng
52:	add	x9, x9, #1
	cmp	x9, #8192
	b.lo	51b
6:	add	x7, x7, #1
	cmp	x7, #8192
	b.lo	5b
7:	add	x3, x3, #1
	cmp	x3, #64
	b.lo	3b

	dsb	sy
	tlbi	vmalle1is
	dsb	ish
	msr	sctlr_el1, x17
	isb
	// Release the others.
	stlr	wzr, [x5]
	sev
	ret

	// Other CPUs: park on the zero page, count in, wait for the release.
8:	mrs	x13, ttbr1_el1
	ldr	x14, =empty_zero_page
	ldr	x15, =kimage_voffset
	ldr	x15, [x15]
	sub	x14, x14, x15
	msr	ttbr1_el1, x14
	isb
	tlbi	vmalle1
	dsb	nsh
	isb
9:	ldaxr	w4, [x5]
	add	w4, w4, #1
	stlxr	w6, w4, [x5]
	cbnz	w6, 9b
	sev
10:	ldar	w4, [x5]
	cbz	w4, 11f
	wfe
	b	10b
11:	msr	ttbr1_el1, x13
	isb
	ret
END(arm64_kpti_install_ng)

	.ltorg
