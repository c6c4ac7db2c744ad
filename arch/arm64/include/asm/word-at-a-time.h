// Word-at-a-time string loads (path-name hashing): an 8-byte load that may
// run past the end of the string into an unmapped page.
#pragma once

#include <zorva/types.h>
#include <zorva/extable.h>

// Loads the 8 bytes at `addr`. When they cross into an unmapped page, the
// fixup reloads the aligned word that holds `addr` and shifts the bytes from
// `addr` on down, so the bytes beyond the page read as zero.
static inline unsigned long load_unaligned_zeropad(const void *addr)
{
	unsigned long ret, shift;
	unsigned long base = (unsigned long)addr;

	__asm__("1:	ldr	%0, [%2]\n"
	        "2:\n"
	        "	.pushsection .fixup, \"ax?\"\n"
	        "3:	and	%1, %2, #7\n"
	        "	bic	%2, %2, #7\n"
	        "	ldr	%0, [%2]\n"
	        "	lsl	%1, %1, #3\n"
	        "	lsr	%0, %0, %1\n"
	        "	b	2b\n"
	        "	.popsection\n" _ASM_EXTABLE(1b, 3b)
	        : "=&r"(ret), "=&r"(shift), "+r"(base)
	        : "m"(*(const unsigned long *)addr));
	return ret;
}
