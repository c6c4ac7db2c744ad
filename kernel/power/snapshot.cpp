// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/suspend.h>

extern "C" {

// Until the hibernation bitmaps exist no frame is forbidden and the free
// marks go nowhere.
bool swsusp_page_is_forbidden(struct page *page)
{
	TALVEK_PENDING();
	return false;
}

void swsusp_set_page_free(struct page *page)
{
	TALVEK_PENDING();
}

void swsusp_unset_page_free(struct page *page)
{
	TALVEK_PENDING();
}

}
