// Symbol lookup in loaded modules (placeholders until the module loader exists).
#include <zorva/module.h>
#include <zorva/pending.h>

extern "C" {
const char *module_address_lookup(unsigned long addr, unsigned long *size, unsigned long *offset,
                                  char **modname, char *namebuf)
{
	TALVEK_PENDING();
	return nullptr;
}

unsigned long module_symbol_address_by_name(const char *name)
{
	TALVEK_PENDING();
	return 0;
}

int module_kallsyms_on_each_symbol(int (*fn)(void *, const char *, struct module *, unsigned long),
                                   void *data)
{
	TALVEK_PENDING();
	return 0;
}
}
