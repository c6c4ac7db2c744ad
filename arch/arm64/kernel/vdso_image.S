// The vDSO image linked into the kernel. TALVEK_PENDING: the vDSO itself (its
// code and the linker script that builds it) is not built yet, so the image
// is empty.
	.section ".rodata", "a"
	.balign	0x10000
	.globl	vdso_start
vdso_start:
	.globl	vdso_end
vdso_end:
