// Timekeeping: the system's wall and monotonic clocks.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void timekeeping_boot_setup(void);
__END_C
