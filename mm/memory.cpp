// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/uaccess.h>
#include <zorva/mm.h>

extern "C" {

void page_table_lock_cache_setup(void)
{
	TALVEK_PENDING();
}

// Initialises a page-table page's lock and counts it as a page-table page.
bool pgtable_page_ctor(struct page *page)
{
	TALVEK_PENDING();
	return true;
}

void __might_fault(const char *file, int line)
{
	TALVEK_PENDING();
}

}
