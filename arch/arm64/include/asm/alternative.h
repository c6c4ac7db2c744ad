// Patchable instruction sequences. Code is assembled with a default
// sequence; each sequence has an entry in ".altinstructions" naming the
// capability under which the boot-time patcher replaces it by the
// replacement sequence, kept in ".altinstr_replacement". Both sequences have
// the same length.
//
// Entry (12 bytes): s32 default - &field, s32 replacement - &field,
// u16 capability, u8 default length, u8 replacement length.
#pragma once

#ifdef __ASSEMBLY__

// alternative_if_not CAP
//	default instructions
// alternative_else
//	replacement, used when the system has CAP
// alternative_endif
	.macro	alternative_if_not, cap
	.pushsection	.altinstructions, "a"
	.p2align	2
	.long	661f - .
	.long	663f - .
	.hword	\cap
	.byte	662f - 661f
	.byte	664f - 663f
	.popsection
661:
	.endm

	.macro	alternative_else
662:
	.pushsection	.altinstr_replacement, "ax"
	.p2align	2
663:
	.endm

	.macro	alternative_endif
664:
	.popsection
	// Fails to assemble when the two lengths differ.
	.org	. - (664b - 663b) + (662b - 661b)
	.org	. - (662b - 661b) + (664b - 663b)
	.endm

#endif

#ifndef __ASSEMBLY__
#include <zorva/compiler.h>
__BEGIN_C
// Set to 1 once the kernel image has been patched.
extern int arm64_alternatives_done;
__END_C
#endif
