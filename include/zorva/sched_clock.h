// The scheduler clock: a fast, monotonic nanosecond count since boot.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
unsigned long long sched_clock(void);
__END_C

__BEGIN_C
void sched_clock_boot_setup(void);
__END_C
