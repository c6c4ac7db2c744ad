// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

void touch_softlockup_watchdog(void)
{
	TALVEK_PENDING();
}

void softlockup_touch_sched(void)
{
	TALVEK_PENDING();
}

}
