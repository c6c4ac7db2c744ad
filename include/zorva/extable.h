// Exception tables: every kernel instruction that may fault on purpose (a
// user access) has an entry naming the fixup to resume at. The image's table
// and each module's "__ex_table" are arrays of 8-byte entries whose two
// displacements are relative to their own fields.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct exception_table_entry {
	s32 insn;   // faulting instruction - &insn
	s32 fixup;  // resume address - &fixup
};
static_assert(sizeof(struct exception_table_entry) == 8);

static inline unsigned long extable_insn(const struct exception_table_entry *e)
{
	return (unsigned long)&e->insn + e->insn;
}
static inline unsigned long extable_fixup(const struct exception_table_entry *e)
{
	return (unsigned long)&e->fixup + e->fixup;
}

struct module;

__BEGIN_C
extern struct exception_table_entry __start___ex_table[], __stop___ex_table[];

void extable_sort(struct exception_table_entry *start, struct exception_table_entry *finish);
const struct exception_table_entry *extable_search(const struct exception_table_entry *base,
                                                   size_t num, unsigned long value);
void extable_trim_init(struct module *mod);
// The entry for a faulting instruction: the image's table, then the modules'.
const struct exception_table_entry *exception_table_lookup(unsigned long addr);

// Kernel-text lookup. Core text: the image's text, and its init text while
// the system is still booting. Kernel text: core text or module text.
bool addr_is_core_text(unsigned long addr);
bool addr_is_kernel_text(unsigned long addr);
// Core or init text whatever the system state, or module text.
bool addr_is_any_kernel_text(unsigned long addr);
// Inside the core data; a code pointer inside kernel or module text.
bool addr_is_core_data(unsigned long addr);
bool code_ptr_is_kernel_text(unsigned long addr);
__END_C

// An exception-table entry for `insn` resuming at `fixup`, for assembly and
// inline assembly. The entry joins the section group of the code around it.
#define _ASM_EXTABLE(insn, fixup)                                              \
	"	.pushsection __ex_table, \"a?\"\n"                                      \
	"	.p2align 2\n"                                                           \
	"	.long	(" #insn ") - .\n"                                              \
	"	.long	(" #fixup ") - .\n"                                             \
	"	.popsection\n"

__BEGIN_C
void sort_kernel_extable(void);
__END_C
