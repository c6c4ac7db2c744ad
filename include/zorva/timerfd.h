// Timer file descriptors: what the clock code tells them.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// The wall clock was set: absolute real-time timers that asked to be
// cancelled on a clock change are.
void timerfd_clock_was_set(void);
__END_C
