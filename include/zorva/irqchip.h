// Interrupt-controller drivers.
#pragma once
#include <zorva/compiler.h>

__BEGIN_C
// Offers every interrupt-controller driver to the firmware's description
// of the machine; the root controller installs the architecture's root
// handler.
void irqchip_probe_all(void);
__END_C
