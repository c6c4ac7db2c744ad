// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/mm.h>

extern "C" {

void vmalloc_boot_setup(void)
{
	TALVEK_PENDING();
}

struct page *vmalloc_to_page(const void *addr)
{
	TALVEK_PENDING();
	return nullptr;
}

}
