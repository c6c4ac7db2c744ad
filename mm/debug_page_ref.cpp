// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/page_ref.h>

extern "C" {

void __page_ref_set(struct page *page, int v)
{
	TALVEK_PENDING();
}

}
