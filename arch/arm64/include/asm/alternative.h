// Patchable instruction sequences. Code is assembled with a default
// sequence; each sequence has an entry in ".altinstructions" naming the
// capability under which the boot-time patcher replaces it by the
// replacement sequence, kept in ".altinstr_replacement". Both sequences have
// the same length. A callback entry (capability ALT_CALLBACK_FEATURE) names a
// function instead of a replacement; the function writes the new
// instructions itself.
//
// Entry (12 bytes): s32 default - &field, s32 replacement - &field,
// u16 capability, u8 default length, u8 replacement length.
#pragma once

// The capability number of a callback entry (one past the last capability).
#define ALT_CALLBACK_FEATURE 28

#ifdef __ASSEMBLY__

	.macro	altinstruction_entry, orig, alt, feature, orig_len, alt_len
	.pushsection	.altinstructions, "a"
	.p2align	2
	.long	\orig - .
	.long	\alt - .
	.hword	\feature
	.byte	\orig_len
	.byte	\alt_len
	.popsection
	.endm

// alternative_if_not CAP
//	default instructions
// alternative_else
//	replacement, used when the system has CAP
// alternative_endif
	.macro	alternative_if_not, cap
	altinstruction_entry 661f, 663f, \cap, 662f - 661f, 664f - 663f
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

// alternative_cb callback
//	default instructions, rewritten by the callback at boot
// alternative_cb_end
	.macro	alternative_cb, cb
	altinstruction_entry 661f, \cb, ALT_CALLBACK_FEATURE, 662f - 661f, 0
661:
	.endm

	.macro	alternative_cb_end
662:
	.endm

#else // !__ASSEMBLY__

#include <zorva/types.h>
#include <zorva/compiler.h>

struct alt_entry {
	s32 orig_offset;
	s32 alt_offset;
	u16 feature;
	u8 orig_len;
	u8 alt_len;
};
static_assert(sizeof(struct alt_entry) == 12, "the table's entries are 12 bytes");

// A callback (and the default patcher): rewrites `count` instructions of the
// entry's default sequence at `orig`, writing them through `write` (the same
// place, or its writable alias).
typedef void (*alt_cb_t)(struct alt_entry *entry, __le32 *orig, __le32 *write, int count);

// A default sequence in C: `oldinstr` unless the system has `feature`, then
// `newinstr` (the same number of instructions).
#define ALTERNATIVE(oldinstr, newinstr, feature)                               \
	"661:\n\t" oldinstr "\n662:\n"                                             \
	".pushsection .altinstructions, \"a\"\n"                                   \
	".p2align 2\n"                                                             \
	".long 661b - .\n"                                                         \
	".long 663f - .\n"                                                         \
	".hword " __stringify(feature) "\n"                                        \
	".byte 662b - 661b\n"                                                      \
	".byte 664f - 663f\n"                                                      \
	".popsection\n"                                                            \
	".pushsection .altinstr_replacement, \"ax\"\n"                             \
	".p2align 2\n"                                                             \
	"663:\n\t" newinstr "\n664:\n"                                             \
	".popsection\n"                                                            \
	".org . - (664b - 663b) + (662b - 661b)\n"                                 \
	".org . - (662b - 661b) + (664b - 663b)\n"

__BEGIN_C
// Set to 1 once the kernel image has been patched.
extern int arm64_alternatives_done;
// The kernel image's table (linker-provided bounds).
extern struct alt_entry __alt_instructions[], __alt_instructions_end[];

// Patches the kernel image, once, on all online CPUs through stop-machine;
// called when the capabilities are final.
void arm64_apply_alternatives_all(void);
// Patches a module's ".altinstructions" section in place, before its code
// can run.
void arm64_apply_module_alternatives(void *start, size_t length);
__END_C

#endif // __ASSEMBLY__
