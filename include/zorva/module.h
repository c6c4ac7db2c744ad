// Loadable modules.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct module;

__BEGIN_C
const char *module_address_lookup(unsigned long addr, unsigned long *size, unsigned long *offset,
                                  char **modname, char *namebuf);
unsigned long module_symbol_address_by_name(const char *name);
int module_kallsyms_on_each_symbol(int (*fn)(void *, const char *, struct module *, unsigned long),
                                   void *data);
const char *bpf_address_lookup(unsigned long addr, unsigned long *size, unsigned long *offset,
                               char **modname, char *namebuf);
__END_C

__BEGIN_C
void print_modules(void);
__END_C
