// Lockup detectors.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void touch_softlockup_watchdog(void);
__END_C
