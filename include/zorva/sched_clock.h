// The scheduler clock: nanoseconds since boot, cheap to read, monotonic on
// each CPU.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
unsigned long long sched_clock(void);
__END_C
