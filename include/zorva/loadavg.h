// The load average: the decayed number of runnable and uninterruptibly
// sleeping tasks over 1, 5 and 15 minutes, in fixed point with 11
// fractional bits (1.0 = 2048), as /proc/loadavg shows it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define FSHIFT 11
#define FIXED_1 (1UL << FSHIFT)
// Sample period: 5 seconds at 100 Hz, plus one tick.
#define LOADAVG_FREQ 501
// Decay per sample of the 1, 5 and 15 minute averages.
#define EXP_1 1884
#define EXP_5 2014
#define EXP_15 2037

__BEGIN_C
extern unsigned long avenrun[3];
extern unsigned long loadavg_next_sample;

// One sample of the global count (the timekeeping tick calls it).
void sched_loadavg_update(unsigned long ticks);
// This CPU's tick stops, or starts again, while it idles.
void sched_loadavg_nohz_enter(void);
void sched_loadavg_nohz_exit(void);
// loads[i] = (avenrun[i] + offset) << shift.
void sched_loadavg_get(unsigned long *loads, unsigned long offset, int shift);

// The decay arithmetic: one step, and n steps at once.
unsigned long loadavg_calc(unsigned long load, unsigned long exp, unsigned long active);
unsigned long loadavg_calc_n(unsigned long load, unsigned long exp, unsigned long active,
                             unsigned int n);
__END_C
