// Wake-up events of the device power-management core.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Records the interrupt that woke the system and aborts a suspend in
// progress.
void pm_wakeup_irq_report(unsigned int irq);
__END_C
