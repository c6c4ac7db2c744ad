// Loadable modules.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/elf.h>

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

// The module record, with the fields the bug table, the exception tables and
// the symbol lookup use; the module loader owns and fills it.
struct bug_entry;
struct exception_table_entry;

#define MODULE_NAME_LEN 56

struct module {
	char name[MODULE_NAME_LEN];
	// On the module bug list while the module has a bug table.
	struct list_head bug_list;
	struct bug_entry *bug_table;
	unsigned int num_bugs;
	// Its exception table, sorted at load.
	struct exception_table_entry *extable;
	unsigned int num_exentries;
	// The init area, freed after the module's init function ran.
	void *init_base;
	unsigned int init_size;
};

__BEGIN_C
// Walks the loaded modules' exception tables for a faulting instruction.
const struct exception_table_entry *search_module_extables(unsigned long addr);
// Whether the caller holds the module mutex (the loader's serialisation).
bool module_mutex_is_held(void);
// The module's bug table joins the list the BUG/WARN lookup searches.
void module_bug_attach(const Elf64_Ehdr *hdr, const Elf64_Shdr *sechdrs, struct module *mod);
void module_bug_detach(struct module *mod);
__END_C
