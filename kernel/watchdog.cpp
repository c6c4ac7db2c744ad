// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

void touch_softlockup_watchdog(void)
{
	TALVEK_PENDING();
}

}

extern "C" void lockup_detector_setup(void)
{
	TALVEK_PENDING();
}
