// Copies one page in 128-byte rounds: the loads run one round ahead of the
// stores, and the stores are non-temporal (the data is not expected to be
// read again soon by this CPU).
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/memory.h>
#include <asm/cpufeature.h>
#include <asm/alternative.h>

	.text
// x0: destination page, x1: source page, both page-aligned.
ENTRY(copy_page)
	// CPUs that rely on software prefetching get a head start of three
	// rounds.
	alternative_if_not ARM64_HAS_SW_PREFETCH_ONLY
	nop
	nop
	nop
	alternative_else
	prfm	pldl1strm, [x1, #128]
	prfm	pldl1strm, [x1, #256]
	prfm	pldl1strm, [x1, #384]
	alternative_endif

	ldp	x2, x3, [x1]
	ldp	x4, x5, [x1, #16]
	ldp	x6, x7, [x1, #32]
	ldp	x8, x9, [x1, #48]
	ldp	x10, x11, [x1, #64]
	ldp	x12, x13, [x1, #80]
	ldp	x14, x15, [x1, #96]
	ldp	x16, x17, [x1, #112]
	add	x1, x1, #128

1:	alternative_if_not ARM64_HAS_SW_PREFETCH_ONLY
	nop
	alternative_else
	prfm	pldl1strm, [x1, #384]
	alternative_endif
	stnp	x2, x3, [x0]
	ldp	x2, x3, [x1]
	stnp	x4, x5, [x0, #16]
	ldp	x4, x5, [x1, #16]
	stnp	x6, x7, [x0, #32]
	ldp	x6, x7, [x1, #32]
	stnp	x8, x9, [x0, #48]
	ldp	x8, x9, [x1, #48]
	stnp	x10, x11, [x0, #64]
	ldp	x10, x11, [x1, #64]
	stnp	x12, x13, [x0, #80]
	ldp	x12, x13, [x1, #80]
	stnp	x14, x15, [x0, #96]
	ldp	x14, x15, [x1, #96]
	stnp	x16, x17, [x0, #112]
	ldp	x16, x17, [x1, #112]
	add	x0, x0, #128
	add	x1, x1, #128
	tst	x1, #(PAGE_SIZE - 1)
	b.ne	1b

	stnp	x2, x3, [x0]
	stnp	x4, x5, [x0, #16]
	stnp	x6, x7, [x0, #32]
	stnp	x8, x9, [x0, #48]
	stnp	x10, x11, [x0, #64]
	stnp	x12, x13, [x0, #80]
	stnp	x14, x15, [x0, #96]
	stnp	x16, x17, [x0, #112]
	ret
END(copy_page)
