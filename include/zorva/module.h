// Loadable modules: the module record and its sysfs directory.
// (Interim: only the fields the parameter code uses; the module loader's
// record replaces this one.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kobject.h>
#include <zorva/mutex.h>

#define MODULE_NAME_LEN 56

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

struct module {
	char name[MODULE_NAME_LEN];
	struct module_kobject mkobj;
	struct mutex param_lock;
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
__END_C
