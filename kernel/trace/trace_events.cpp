// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/trace_events.h>

extern "C" {

void trace_events_early_setup(void)
{
	TALVEK_PENDING();
}

void trace_test_pages_isolated(unsigned long start_pfn, unsigned long end_pfn, unsigned long fin_pfn)
{
	TALVEK_PENDING();
}

void trace_console(const char *text, size_t len)
{
	TALVEK_PENDING();
}

}
