// The architecture's time set-up: the clock sources and the tick at boot.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void arm64_time_setup(void);
__END_C
