// Context tracking: following user/kernel transitions on CPUs whose tick
// may stop, so that RCU and time accounting need no tick there.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Whether transitions are tracked on this CPU (virtual-time accounting is
// then used instead of tick samples).
bool context_tracking_active_on_cpu(int cpu);
__END_C
