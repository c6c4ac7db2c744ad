// Flexible proportions: which fraction of recent events belongs to each of
// several event types, with exponential ageing. Time is cut into periods;
// each new period halves every count (once per elapsed period, applied to a
// type lazily when it is next used), so that old events fade. Counts are
// per-CPU counters, so counting touches no shared line in the common case.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>
#include <zorva/percpu_counter.h>
#include <zorva/seqlock.h>
#include <zorva/spinlock.h>

// Fractions given as limits are in units of 1/1024.
#define FPROP_FRAC_SHIFT 10
#define FPROP_FRAC_BASE (1UL << FPROP_FRAC_SHIFT)

struct fprop_global {
	// All events; starts at 1 so that a fraction never divides by zero.
	struct percpu_counter events;
	// Periods declared so far.
	unsigned int period;
	// Lets fraction readers retry around a period change.
	seqcount_t sequence;
};

// One event type.
struct fprop_local_percpu {
	struct percpu_counter events;
	// The global period this type has been aged up to.
	unsigned int period;
	raw_spinlock_t lock;
};

__BEGIN_C
int fprop_global_setup(struct fprop_global *p, gfp_t gfp);
void fprop_global_release(struct fprop_global *p);
// Declares new periods; callers keep period changes from running in
// parallel. False, doing nothing, while no event was counted.
bool fprop_start_periods(struct fprop_global *p, int periods);

int fprop_local_percpu_setup(struct fprop_local_percpu *pl, gfp_t gfp);
void fprop_local_percpu_release(struct fprop_local_percpu *pl);
void fprop_percpu_event(struct fprop_global *p, struct fprop_local_percpu *pl);
// Counts the event unless the type already has more than max_frac / 1024
// of recent events.
void fprop_percpu_event_capped(struct fprop_global *p, struct fprop_local_percpu *pl,
                               int max_frac);
// The type's share: numerator <= denominator, denominator > 0.
void fprop_percpu_fraction(struct fprop_global *p, struct fprop_local_percpu *pl,
                           unsigned long *numerator, unsigned long *denominator);
__END_C
