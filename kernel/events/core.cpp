// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/perf_event.h>

extern "C" {

void perf_event_boot_setup(void)
{
	TALVEK_PENDING();
}

}
