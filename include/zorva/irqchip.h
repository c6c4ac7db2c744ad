// Interrupt-controller drivers.
#pragma once
#include <zorva/compiler.h>

__BEGIN_C
// Probes the interrupt controllers the firmware describes; the root one
// installs the architecture's root handler.
void irqchip_init(void);
__END_C
