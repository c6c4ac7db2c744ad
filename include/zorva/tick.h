// The periodic and the idle (dynamic) tick.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void tick_boot_setup(void);
// The idle loop: at the top of each pass (the tick may stop) and at its
// end (a stopped tick restarts and the idle period is accounted).
void tick_idle_enter(void);
void tick_idle_exit(void);
// Whether this CPU's wake-up was delegated to the broadcast device and its
// event has already passed (the idle loop then polls).
bool tick_broadcast_expired(void);
__END_C
