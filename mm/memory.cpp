// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void page_table_lock_cache_setup(void)
{
	TALVEK_PENDING();
}

void __might_fault(const char *file, int line)
{
	TALVEK_PENDING();
}

}
