// Lockup detectors.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void touch_softlockup_watchdog(void);
// The same, from the tick while it is stopped.
void softlockup_touch_sched(void);
// A CPU that spins on purpose (stop-machine) tells the hard-lockup
// detector it is alive.
void touch_nmi_watchdog(void);
// After a CPU went away: the detectors forget it.
void lockup_detector_cleanup(void);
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
