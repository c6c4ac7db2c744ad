// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" void print_modules(void)
{
	TALVEK_PENDING();
}

#include <zorva/module.h>

extern "C" {

const struct exception_table_entry *search_module_extables(unsigned long addr)
{
	TALVEK_PENDING();
	return nullptr;
}

bool module_mutex_is_held(void)
{
	TALVEK_PENDING();
	return true;
}

// No module is loaded until the loader exists.
bool module_covers_text_address(unsigned long addr)
{
	TALVEK_PENDING_QUIET();
	return false;
}

}

// No module is ever loaded yet: only built-in code (null) can be referenced.
extern "C" bool try_module_get(struct module *mod)
{
	if (!mod)
		return true;
	TALVEK_PENDING();
	return false;
}

extern "C" void module_put(struct module *mod)
{
	if (mod)
		TALVEK_PENDING();
}
