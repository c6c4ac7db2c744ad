// Busy-wait delays.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void mdelay(unsigned long msecs);
__END_C
