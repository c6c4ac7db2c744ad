// The periodic and the idle (dynamic) tick.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void tick_boot_setup(void);
__END_C
