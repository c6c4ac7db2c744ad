// Time counters: a driver's free-running cycle counter turned into a
// nanosecond count that does not wrap, by accumulating deltas on each read.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Supplied by the driver: how to read its counter and convert cycles.
struct cyclecounter {
	u64 (*read)(const struct cyclecounter *cc);
	u64 mask;
	u32 mult;
	u32 shift;
};

struct timecounter {
	const struct cyclecounter *cc;
	u64 cycle_last;
	u64 nsec;
	u64 mask; // (1 << shift) - 1: the fraction kept between reads
	u64 frac; // fractional nanoseconds, in units of 1/2^shift ns
};

__BEGIN_C
void timecounter_init(struct timecounter *tc, const struct cyclecounter *cc, u64 start_tstamp);
// Accumulates the cycles since the last read; the nanoseconds now.
u64 timecounter_read(struct timecounter *tc);
// The time of a counter stamp near the last read, before or after it.
u64 timecounter_cyc2time(const struct timecounter *tc, u64 cycle_tstamp);
__END_C
