// Kernel symbol lookup by address and by name.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

#define KSYM_NAME_LEN 128
// name + "+0x.../0x..." + " [module]"
#define KSYM_SYMBOL_LEN (KSYM_NAME_LEN + 2 * 19 + 64 + 8)

struct module;

__BEGIN_C
const char *kallsyms_resolve_address(unsigned long addr, unsigned long *size, unsigned long *offset,
                                     char **modname, char *namebuf);
int sprint_symbol(char *buffer, unsigned long address);
int sprint_symbol_no_offset(char *buffer, unsigned long address);
int kallsyms_format_return_address(char *buffer, unsigned long address);
void __print_symbol(const char *fmt, unsigned long address);
unsigned long kallsyms_lookup_name(const char *name);
int kallsyms_on_each_symbol(int (*fn)(void *data, const char *name, struct module *mod,
                                      unsigned long addr),
                            void *data);
const char *kallsyms_name_of_address(unsigned long addr, char *namebuf);
int kallsyms_symbol_extent_of_address(unsigned long addr, unsigned long *size,
                                      unsigned long *offset);
const char *kallsyms_walk_for_debugger(unsigned int pos, char *namebuf, char *type,
                                       unsigned long *addr);
__END_C
