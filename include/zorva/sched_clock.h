// The scheduler clock: nanoseconds since boot from a fast free-running
// counter, readable in any context (time stamps of the scheduler, the log
// and tracing).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
unsigned long long sched_clock(void);
// Registers a counter of `bits` bits at rate Hz (interrupts off); a slower
// one than the current is ignored. Time stays continuous across the switch.
void sched_clock_register(u64 (*read)(void), int bits, unsigned long rate);
// System suspend and resume: time stands still in between.
int sched_clock_suspend(void);
void sched_clock_resume(void);
// The jiffies counter when no other was registered, and the wrap timer.
void sched_clock_boot_setup(void);
__END_C
