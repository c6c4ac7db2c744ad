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

// Without the lockup detectors there is nothing to touch or adjust.
void touch_nmi_watchdog(void)
{
	TALVEK_PENDING_QUIET();
}

void lockup_detector_cleanup(void)
{
	TALVEK_PENDING();
}

}

extern "C" void lockup_detector_setup(void)
{
	TALVEK_PENDING();
}
