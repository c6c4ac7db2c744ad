// Performance events: counters and samples of hardware and software events.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void perf_event_boot_setup(void);
__END_C
