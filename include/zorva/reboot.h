// Reboot, halt and power-off.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void emergency_restart(void);
__END_C
