// Cache maintenance by virtual address range. Every routine works on whole
// lines: the start is rounded down to a line boundary.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/cpufeature.h>
#include <asm/alternative.h>
#include <asm/uaccess.h>

#define EFAULT 14

// Smallest data-cache line in bytes: 4 << CTR_EL0.DminLine (bits 19:16).
	.macro	dcache_line_size, reg, tmp
	mrs	\tmp, ctr_el0
	ubfx	\tmp, \tmp, #16, #4
	mov	\reg, #4
	lsl	\reg, \reg, \tmp
	.endm

// Smallest instruction-cache line in bytes: 4 << CTR_EL0.IminLine (3:0).
	.macro	icache_line_size, reg, tmp
	mrs	\tmp, ctr_el0
	and	\tmp, \tmp, #0xf
	mov	\reg, #4
	lsl	\reg, \reg, \tmp
	.endm

// `op` on every data-cache line of [start, end); clobbers start and tmp1-2.
	.macro	dcache_by_line_op, op, start, end, tmp1, tmp2
	dcache_line_size \tmp1, \tmp2
	sub	\tmp2, \tmp1, #1
	bic	\start, \start, \tmp2
	b	2f
1:	dc	\op, \start
	add	\start, \start, \tmp1
2:	cmp	\start, \end
	b.lo	1b
	.endm

	.text
// flush_icache_range(start, end): makes instructions written to [start, end)
// visible to instruction fetch: data cleaned to the point of unification,
// then the instruction cache invalidated there. Also used on user ranges, so
// a line that faults ends it with -EFAULT; 0 otherwise.
ENTRY(flush_icache_range)
	dcache_line_size x2, x3
	sub	x3, x2, #1
	bic	x4, x0, x3
	b	2f
	// CPUs whose clean to the point of unification is unreliable clean and
	// invalidate to the point of coherency instead.
1:
8888:	alternative_if_not ARM64_WORKAROUND_CACHE_MAINT_TRAP
	dc	cvau, x4
	alternative_else
	dc	civac, x4
	alternative_endif
	_asm_extable	8888b, 9f
	add	x4, x4, x2
2:	cmp	x4, x1
	b.lo	1b
	dsb	ish

	icache_line_size x2, x3
	sub	x3, x2, #1
	bic	x4, x0, x3
	b	4f
3:
8888:	ic	ivau, x4
	_asm_extable	8888b, 9f
	add	x4, x4, x2
4:	cmp	x4, x1
	b.lo	3b
	dsb	ish
	isb
	mov	x0, #0
	ret
9:	mov	x0, #-EFAULT
	ret
END(flush_icache_range)

// arm64_dcache_clean_range(start, size) and its twin
// arm64_dcache_flush_poc: clean and invalidate to the point of coherency.
ENTRY(arm64_dcache_flush_poc)
ENTRY(arm64_dcache_clean_range)
	add	x1, x0, x1
	dcache_by_line_op civac, x0, x1, x2, x3
	dsb	sy
	ret
END(arm64_dcache_clean_range)
END(arm64_dcache_flush_poc)

// arm64_dcache_clean_pou(start, size): clean to the point of unification.
ENTRY(arm64_dcache_clean_pou)
	add	x1, x0, x1
	dcache_by_line_op cvau, x0, x1, x2, x3
	dsb	ish
	ret
END(arm64_dcache_clean_pou)

// arm64_dcache_clean_poc(start, size): clean to the point of coherency.
ENTRY(arm64_dcache_clean_poc)
	add	x1, x0, x1
	dcache_by_line_op cvac, x0, x1, x2, x3
	dsb	sy
	ret
END(arm64_dcache_clean_poc)

// arm64_dcache_inval_range(start, size): discard the range from the caches
// (to the point of coherency). A first or last line that the range covers
// only partly also holds data outside it: that line is cleaned and
// invalidated instead, so the outside data is not lost.
ENTRY(arm64_dcache_inval_range)
	add	x1, x0, x1
	cmp	x0, x1
	b.hs	5f
	dcache_line_size x2, x3
	sub	x3, x2, #1
	tst	x1, x3
	bic	x1, x1, x3
	b.eq	1f
	dc	civac, x1		// partial last line
1:	tst	x0, x3
	bic	x0, x0, x3
	b.eq	3f
	dc	civac, x0		// partial first line
	add	x0, x0, x2
	b	3f
2:	dc	ivac, x0
	add	x0, x0, x2
3:	cmp	x0, x1
	b.lo	2b
5:	dsb	sy
	ret
END(arm64_dcache_inval_range)

// arm64_dma_map_area(start, size, direction): before a device accesses the
// buffer. From the device (2): invalidate; otherwise clean.
ENTRY(arm64_dma_map_area)
	cmp	w2, #2
	b.eq	arm64_dcache_inval_range
	b	arm64_dcache_clean_poc
END(arm64_dma_map_area)

// arm64_dma_unmap_area(start, size, direction): after the device is done.
// To the device (1): nothing; otherwise invalidate.
ENTRY(arm64_dma_unmap_area)
	cmp	w2, #1
	b.ne	arm64_dcache_inval_range
	ret
END(arm64_dma_unmap_area)
