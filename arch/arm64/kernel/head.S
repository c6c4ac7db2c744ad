// The image header, the primary and secondary entries and the routines that
// run with the MMU off. A boot loader enters at offset 0 with x0 = the device
// tree's physical address; UEFI enters through the PE/COFF entry point.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/sysreg.h>
#include <asm/memory.h>

	.section ".head.text", "ax"
	.globl	_head
_head:
	// The low two bytes are the DOS "MZ" magic; as an instruction this is
	// a harmless add.
	.long	0x91005a4d
	b	arm64_primary_entry
	.quad	TEXT_OFFSET			// text offset
	.quad	_kernel_size			// effective image size
	.quad	0xe				// LE, 64 KiB pages, anywhere in memory
	.quad	0
	.quad	0
	.quad	0
	.ascii	"ARMd"				// magic 0x644d5241
	.long	pe_header - _head

pe_header:
	.ascii	"PE"
	.short	0
coff_header:
	.short	0xaa64				// Machine: ARM64
	.short	2				// NumberOfSections
	.long	0				// TimeDateStamp
	.long	0				// PointerToSymbolTable
	.long	0				// NumberOfSymbols
	.short	section_table - optional_header	// SizeOfOptionalHeader
	.short	0x206				// Characteristics
optional_header:
	.short	0x20b				// PE32+
	.byte	0x02				// MajorLinkerVersion
	.byte	0x14				// MinorLinkerVersion
	.long	_pe_text_size			// SizeOfCode
	.long	_pe_data_vsize			// SizeOfInitializedData
	.long	0				// SizeOfUninitializedData
	.long	stub_pe_entry - _head		// AddressOfEntryPoint
	.long	_text_start_offset		// BaseOfCode
extra_header_fields:
	.quad	0				// ImageBase
	.long	0x1000				// SectionAlignment
	.long	0x200				// FileAlignment
	.short	0				// MajorOperatingSystemVersion
	.short	0				// MinorOperatingSystemVersion
	.short	0				// MajorImageVersion
	.short	0				// MinorImageVersion
	.short	0				// MajorSubsystemVersion
	.short	0				// MinorSubsystemVersion
	.long	0				// Win32VersionValue
	.long	_kernel_size			// SizeOfImage
	.long	_text_start_offset		// SizeOfHeaders
	.long	0				// CheckSum
	.short	10				// Subsystem: EFI application
	.short	0				// DllCharacteristics
	.quad	0				// SizeOfStackReserve
	.quad	0				// SizeOfStackCommit
	.quad	0				// SizeOfHeapReserve
	.quad	0				// SizeOfHeapCommit
	.long	0				// LoaderFlags
	.long	6				// NumberOfRvaAndSizes
	.quad	0, 0, 0, 0, 0, 0		// the six data directories
section_table:
	.ascii	".text\0\0\0"
	.long	_pe_text_size			// VirtualSize
	.long	_text_start_offset		// VirtualAddress
	.long	_pe_text_size			// SizeOfRawData
	.long	_text_start_offset		// PointerToRawData
	.long	0				// PointerToRelocations
	.long	0				// PointerToLineNumbers
	.short	0				// NumberOfRelocations
	.short	0				// NumberOfLineNumbers
	.long	0x60000020			// code, execute, read

	.ascii	".data\0\0\0"
	.long	_pe_data_vsize			// VirtualSize
	.long	_pe_data_offset			// VirtualAddress
	.long	_pe_data_rawsize		// SizeOfRawData
	.long	_pe_data_offset			// PointerToRawData
	.long	0
	.long	0
	.short	0
	.short	0
	.long	0xc0000040			// initialised data, read, write
section_table_end:
	// NOPs up to the text proper at offset 0x1000.
	.balignl 0x1000, 0xd503201f

	.section ".init.text.entry", "ax"
// The primary entry: x0 = device tree, x1-x3 = 0, MMU and D-cache off.
ENTRY(arm64_primary_entry)
	bl	arm64_preserve_boot_args
	bl	arm64_el2_setup			// w0 = boot mode; may drop to EL1
	mov	x23, xzr			// no randomised placement
	bl	arm64_record_boot_mode
	// A stack for the C++ table builder: the init task's, at its physical address.
	adr_l	x1, init_stack_top
	mov	sp, x1
	bl	arm64_create_initial_tables
	bl	arm64_cpu_setup			// x0 = SCTLR_EL1 value
	b	arm64_primary_switch
END(arm64_primary_entry)

// Keeps x0 in x21 and stores x0-x3 in loader_regs for the architecture set-up.
ENTRY(arm64_preserve_boot_args)
	mov	x21, x0
	adr_l	x0, loader_regs
	stp	x21, x1, [x0]
	stp	x2, x3, [x0, #16]
	dmb	sy
	add	x1, x0, #32
	b	arm64_inval_dcache_area		// tail call
END(arm64_preserve_boot_args)


	.section ".idmap.text", "ax"
// The first word of the identity text: the link address of the image base,
// from which the primary CPU derives kimage_voffset.
	.globl	image_link_base
image_link_base:
	.quad	_head - TEXT_OFFSET

// Drops from EL2 to EL1 unless the CPU has VHE; returns the boot mode in w0.
ENTRY(arm64_el2_setup)
	msr	SPsel, #1
	mrs	x0, CurrentEL
	cmp	x0, #CURRENTEL_EL2
	b.eq	1f
	mov_q	x0, SCTLR_EL1_RES1_RESET
	msr	sctlr_el1, x0
	mov	w0, #BOOT_CPU_MODE_EL1
	isb
	ret

1:	mov_q	x0, SCTLR_EL2_RESET
	msr	sctlr_el2, x0

	// VHE: E2H and TGE keep the kernel at EL2 with the EL1 register names.
	mrs	x2, id_aa64mmfr1_el1
	ubfx	x2, x2, #8, #4
	mov_q	x0, HCR_EL2_RW
	cbz	x2, 2f
	mov_q	x1, (HCR_EL2_TGE | HCR_EL2_E2H)
	orr	x0, x0, x1
2:	msr	hcr_el2, x0
	isb

	// Without VHE, EL1 may use the physical counter and timer.
	cbnz	x2, 3f
	mrs	x0, cnthctl_el2
	orr	x0, x0, #3
	msr	cnthctl_el2, x0
3:	msr	cntvoff_el2, xzr

	// The system-register GIC interface, when the CPU has one.
	mrs	x0, id_aa64pfr0_el1
	ubfx	x0, x0, #24, #4
	cmp	x0, #1
	b.ne	4f
	mrs	x0, S3_4_C12_C9_5		// ICC_SRE_EL2
	orr	x0, x0, #1			// SRE
	orr	x0, x0, #8			// Enable
	msr	S3_4_C12_C9_5, x0
	isb
	mrs	x0, S3_4_C12_C9_5
	tbz	x0, #0, 4f
	msr	S3_4_C12_C11_0, xzr		// ICH_HCR_EL2
4:
	// The guest identity registers mirror the real ones.
	mrs	x0, midr_el1
	mrs	x1, mpidr_el1
	msr	vpidr_el2, x0
	msr	vmpidr_el2, x1

	// All PMU counters to EL1; statistical profiling buffer owned by EL1.
	mrs	x1, id_aa64dfr0_el1
	sbfx	x0, x1, #8, #4
	cmp	x0, #1
	b.lt	5f
	mrs	x0, pmcr_el0
	ubfx	x0, x0, #11, #5			// PMCR_EL0.N
	b	6f
5:	mov	x0, xzr
6:	ubfx	x1, x1, #32, #4			// PMSVer
	cbz	x1, 7f
	orr	x3, x0, #(3 << 12)		// E2PB = 3 without VHE
	orr	x4, x0, #(1 << 14)		// TPMS with VHE
	cmp	x2, #0
	csel	x0, x3, x4, eq
7:	msr	mdcr_el2, x0
	msr	vttbr_el2, xzr

	cbz	x2, 8f
	// VHE: stay at EL2.
	mov	w0, #BOOT_CPU_MODE_EL2
	ret

8:	mov_q	x0, SCTLR_EL1_RES1_RESET
	msr	sctlr_el1, x0
	mov	x0, #CPTR_EL2_DEFAULT
	msr	cptr_el2, x0
	adr_l	x0, arm64_hyp_stub_vectors
	msr	vbar_el2, x0
	mov	x0, #SPSR_EL1H_DAIF_MASKED
	msr	spsr_el2, x0
	msr	elr_el2, lr
	mov	w0, #BOOT_CPU_MODE_EL2
	eret
END(arm64_el2_setup)

// Per-CPU set-up shared by the primary and secondary entries: returns the
// SCTLR_EL1 value to load when the MMU is enabled.
ENTRY(arm64_cpu_setup)
	tlbi	vmalle1
	dsb	nsh
	mov	x1, #CPACR_EL1_FPEN
	msr	cpacr_el1, x1
	mov	x1, #MDSCR_EL1_TDCC
	msr	mdscr_el1, x1
	isb
	msr	daifclr, #8			// debug exceptions unmasked
	mrs	x1, id_aa64dfr0_el1
	sbfx	x1, x1, #8, #4
	cmp	x1, #1
	b.lt	1f
	msr	pmuserenr_el0, xzr
1:	mov_q	x5, MAIR_EL1_VALUE
	msr	mair_el1, x5
	mov_q	x10, TCR_EL1_BASE
	// IPS from the physical address range the CPU supports.
	mrs	x5, id_aa64mmfr0_el1
	ubfx	x5, x5, #0, #3
	bfi	x10, x5, #TCR_IPS_SHIFT, #3
	// Hardware access flag, and dirty state when supported.
	mrs	x9, id_aa64mmfr1_el1
	and	x9, x9, #0xf
	cbz	x9, 2f
	orr	x10, x10, #TCR_HA
	cmp	x9, #2
	b.lt	2f
	orr	x10, x10, #TCR_HD
2:	msr	tcr_el1, x10
	mov_q	x0, SCTLR_EL1_MMU_ON
	ret
END(arm64_cpu_setup)

// x0 = SCTLR_EL1 value. Stops in a WFE/WFI loop with cpu_early_status = 2 when
// the CPU lacks the 64 KiB granule.
ENTRY(arm64_enable_mmu)
	mrs	x1, id_aa64mmfr0_el1
	ubfx	x2, x1, #24, #4
	cbnz	x2, arm64_no_granule
	adr_l	x1, cpu_early_status
	str	xzr, [x1]
	dmb	sy
	dc	ivac, x1
	adr_l	x1, identity_tables
	adr_l	x2, swapper_pg_dir
	msr	ttbr0_el1, x1
	msr	ttbr1_el1, x2
	isb
	msr	sctlr_el1, x0
	isb
	ic	iallu
	dsb	nsh
	isb
	ret
END(arm64_enable_mmu)

ENTRY(arm64_no_granule)
	adr_l	x1, cpu_early_status
	mov	x2, #2
	str	x2, [x1]
	dmb	sy
	dc	ivac, x1
1:	wfe
	wfi
	b	1b
END(arm64_no_granule)

ENTRY(arm64_primary_switch)
	bl	arm64_enable_mmu
	ldr	x8, =arm64_primary_switched
	adrp	x0, _head
	sub	x0, x0, #TEXT_OFFSET		// physical image base
	br	x8
END(arm64_primary_switch)

// Secondary CPUs started at an address (PSCI, parking protocol).
ENTRY(arm64_secondary_entry)
	bl	arm64_el2_setup
	bl	arm64_record_boot_mode
	b	arm64_secondary_startup
END(arm64_secondary_entry)

// Secondary CPUs of the spin-table method wait here until released.
ENTRY(arm64_secondary_pen)
	bl	arm64_el2_setup
	bl	arm64_record_boot_mode
	mrs	x0, mpidr_el1
	mov_q	x1, MPIDR_HWID_MASK
	and	x0, x0, x1
	adr_l	x3, secondary_pen_release
1:	ldr	x4, [x3]
	cmp	x4, x0
	b.eq	arm64_secondary_startup
	wfe
	b	1b
END(arm64_secondary_pen)

ENTRY(arm64_secondary_startup)
	bl	arm64_cpu_setup
	bl	arm64_enable_mmu
	ldr	x8, =arm64_secondary_switched
	br	x8
END(arm64_secondary_startup)

// Resume address handed to firmware for CPU suspend.
ENTRY(arm64_cpu_resume_entry)
	bl	arm64_el2_setup
	bl	arm64_cpu_setup
	bl	arm64_enable_mmu
	ldr	x8, =arm64_cpu_resume_continue
	br	x8
END(arm64_cpu_resume_entry)

// Stores the boot mode in w0 into cpu_boot_modes: word 1 for EL2, else word 0.
// In the identity text, so that CPUs starting after the init text is gone
// can use it too.
ENTRY(arm64_record_boot_mode)
	adr_l	x1, cpu_boot_modes
	mov	w2, #BOOT_CPU_MODE_EL2
	cmp	w0, w2
	b.ne	1f
	add	x1, x1, #4
1:	str	w0, [x1]
	dmb	sy
	dc	ivac, x1
	ret
END(arm64_record_boot_mode)

// Invalidates [x0, x1) from the data cache by virtual address. Clobbers x2, x3.
ENTRY(arm64_inval_dcache_area)
	mrs	x3, ctr_el0
	ubfx	x3, x3, #16, #4
	mov	x2, #4
	lsl	x2, x2, x3			// line size in bytes
	sub	x3, x2, #1
	bic	x0, x0, x3
1:	dc	ivac, x0
	add	x0, x0, x2
	cmp	x0, x1
	b.lo	1b
	dsb	sy
	ret
END(arm64_inval_dcache_area)

	.ltorg

	.text
// Now at link addresses with the MMU on.
ENTRY(arm64_primary_switched)
	adr_l	x4, init_stack_top
	mov	sp, x4
	adr_l	x5, init_task
	msr	sp_el0, x5
	adr_l	x8, arm64_vectors
	msr	vbar_el1, x8
	isb
	stp	xzr, x30, [sp, #-16]!
	mov	x29, sp
	str_l	x21, boot_fdt_phys, x5
	ldr_l	x4, image_link_base, x5
	sub	x4, x4, x0
	str_l	x4, kimage_voffset, x5
	adr_l	x0, __bss_start
	mov	x1, xzr
	adr_l	x2, __bss_stop
	sub	x2, x2, x0
	bl	memset
	dsb	ishst
	add	sp, sp, #16
	mov	x29, xzr
	mov	x30, xzr
	b	generic_start
END(arm64_primary_switched)

ENTRY(arm64_secondary_switched)
	adr_l	x5, arm64_vectors
	msr	vbar_el1, x5
	isb
	adr_l	x0, secondary_boot_data
	ldp	x1, x2, [x0]			// stack top, task
	mov	sp, x1
	msr	sp_el0, x2
	mov	x29, xzr
	mov	x30, xzr
	b	arm64_secondary_start
END(arm64_secondary_switched)
