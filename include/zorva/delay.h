// Busy-wait delays.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
// Delay-loop units per jiffy, found by the delay calibration.
extern unsigned long loops_per_jiffy;

// Spins for `ticks` delay-loop units (architected-timer ticks).
void __delay(unsigned long ticks);
// Microseconds scaled by 2^32 / 10^6 (0x10c7 per microsecond).
void __const_udelay(unsigned long xloops);
void __udelay(unsigned long usecs);
void __ndelay(unsigned long nsecs);
void mdelay(unsigned long msecs);

// Sleeps (not busy waits) for at least msecs milliseconds; the
// interruptible form returns the milliseconds left when a signal ended the
// sleep early.
void msleep(unsigned int msecs);
unsigned long msleep_interruptible(unsigned int msecs);
// Sleeps for min to max microseconds, never less than min.
void usleep_range(unsigned long min, unsigned long max);

// The delay calibration: loops per jiffy given with "lpj=" (0: none), and
// the value the timer driver derives from its frequency (0: none).
extern unsigned long lpj_preset;
extern unsigned long lpj_from_timer;
__END_C

static inline void udelay(unsigned long usecs) { __udelay(usecs); }
static inline void ndelay(unsigned long nsecs) { __ndelay(nsecs); }
