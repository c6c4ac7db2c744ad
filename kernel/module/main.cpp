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
