// Busy-wait delays.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
// Delay-loop units per jiffy, found by the delay calibration.
extern unsigned long loops_per_jiffy;
// The "lpj=" boot option's loops per jiffy, 0 when not given.
extern unsigned long preset_lpj;

// Spins for `ticks` delay-loop units (architected-timer ticks).
void __delay(unsigned long ticks);
// Microseconds scaled by 2^32 / 10^6 (0x10c7 per microsecond).
void __const_udelay(unsigned long xloops);
void __udelay(unsigned long usecs);
void __ndelay(unsigned long nsecs);
void mdelay(unsigned long msecs);

// Sleeps (not busy waits) for at least msecs milliseconds.
void msleep(unsigned int msecs);
__END_C

static inline void udelay(unsigned long usecs) { __udelay(usecs); }
static inline void ndelay(unsigned long nsecs) { __ndelay(nsecs); }
