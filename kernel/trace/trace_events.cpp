// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

struct page;

extern "C" {

void trace_events_early_setup(void)
{
	TALVEK_PENDING();
}

void trace_page_ref_set(struct page *page, int v)
{
	TALVEK_PENDING();
}

void trace_console(const char *text, size_t len)
{
	TALVEK_PENDING();
}

}
