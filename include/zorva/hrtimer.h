// High-resolution timers.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void boot_cpu_timer_bases_setup(void);
__END_C
