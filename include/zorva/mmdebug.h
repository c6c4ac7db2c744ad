// Names of the memory flag words, for reports and the '%pG' formats.
#pragma once

#include <zorva/compiler.h>

// One entry of a flag-name table: the bits that make up the name. Tables
// are ordered (composite names first) and end with a null name.
struct trace_print_flags {
	unsigned long mask;
	const char *name;
};

// Page flags live in the low 24 bits of the page's flag word.
#define NR_PAGEFLAGS 24

__BEGIN_C
extern const struct trace_print_flags pageflag_names[];
extern const struct trace_print_flags gfpflag_names[];
extern const struct trace_print_flags vmaflag_names[];
struct page;
// Prints a page descriptor, with the reason it is shown.
void dump_page(struct page *page, const char *reason);
// The mappings of a page (whole-page and page-sized ones of a compound
// page together), and whether any part of it is mapped.
int __page_mapcount(struct page *page);
bool page_mapped(struct page *page);
__END_C
