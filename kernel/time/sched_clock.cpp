// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/sched_clock.h>

extern "C" {

void sched_clock_boot_setup(void)
{
	TALVEK_PENDING();
}

unsigned long long sched_clock(void)
{
	TALVEK_PENDING();
	return 0;
}

}
