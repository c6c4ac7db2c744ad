// Loadable modules: the module record and its sysfs directory.
// (Interim: only the fields the code built so far uses; the module loader
// completes the record.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kobject.h>
#include <zorva/mutex.h>

#define MODULE_NAME_LEN 56
#include <zorva/elf.h>

struct module;
struct module_param_attrs;

// A module's directory under /sys/module. Built-in code gets one too, with
// no module behind it.
struct module_kobject {
	struct kobject kobj;
	struct module *mod;
	struct module_param_attrs *mp;  // the "parameters" group, or none
};

// A file in a module's directory.
struct module_attribute {
	struct attribute attr;
	ssize_t (*show)(struct module_attribute *mattr, struct module_kobject *mk, char *buf);
	ssize_t (*store)(struct module_attribute *mattr, struct module_kobject *mk, const char *buf,
	                 size_t count);
	void (*setup)(struct module *mod, const char *value);
	int (*test)(struct module *mod);
	void (*free)(struct module *mod);
};

// The version of some built-in code, shown as /sys/module/<name>/version.
// The records are collected in the "__modver" section.
struct module_version_attribute {
	struct module_attribute mattr;
	const char *module_name;
	const char *version;
};

// The module record, with the fields the code built so far uses; the module
// loader owns and fills it.
struct module {
	char name[MODULE_NAME_LEN];
	struct module_kobject mkobj;
	struct mutex param_lock;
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
	// Its signature was checked and found good.
	bool sig_ok;
	// The module's own taint bits.
	unsigned long taints;
};

// Built-in code has no module record.
#define THIS_MODULE ((struct module *)0)

__BEGIN_C
extern struct module_attribute module_uevent;
extern const struct module_version_attribute __start___modver[], __stop___modver[];
__END_C

__BEGIN_C
const char *module_address_lookup(unsigned long addr, unsigned long *size, unsigned long *offset,
                                  char **modname, char *namebuf);
unsigned long module_symbol_address_by_name(const char *name);
int module_kallsyms_on_each_symbol(int (*fn)(void *, const char *, struct module *, unsigned long),
                                   void *data);
const char *bpf_address_lookup(unsigned long addr, unsigned long *size, unsigned long *offset,
                               char **modname, char *namebuf);
void print_modules(void);
// References that keep a module loaded; built-in code (null) always has one.
bool try_module_get(struct module *mod);
void module_put(struct module *mod);
__END_C

struct bug_entry;
struct exception_table_entry;

__BEGIN_C
// Walks the loaded modules' exception tables for a faulting instruction.
const struct exception_table_entry *search_module_extables(unsigned long addr);
// Whether the caller holds the module mutex (the loader's serialisation).
bool module_mutex_is_held(void);
// Whether the address lies in the text of a loaded module.
bool module_covers_text_address(unsigned long addr);
// The module's bug table joins the list the BUG/WARN lookup searches.
void module_bug_attach(const Elf64_Ehdr *hdr, const Elf64_Shdr *sechdrs, struct module *mod);
void module_bug_detach(struct module *mod);
__END_C
