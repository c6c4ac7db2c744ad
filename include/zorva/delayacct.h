// Delay accounting: the time tasks wait for the CPU, I/O and memory.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void delayacct_setup(void);
__END_C
