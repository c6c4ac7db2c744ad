// Lockup detectors.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void touch_softlockup_watchdog(void);
__END_C

// NMI-like context (SError handling): printk switches to its NMI mode, the
// lock validator is off, the preemption count carries the NMI and
// hard-interrupt units and RCU is told. Entries do not nest.
__BEGIN_C
void nmi_enter(void);
void nmi_exit(void);
__END_C

__BEGIN_C
// The soft and hard lockup detectors.
void lockup_detector_setup(void);
__END_C
