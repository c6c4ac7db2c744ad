// Flexible proportions over per-CPU counters. Declaring periods ages the
// global count at once; each type is aged lazily, under its own lock, the
// next time it is counted or asked for its fraction.
#include <zorva/flex_proportions.h>
#include <zorva/bitops.h>
#include <zorva/cpumask.h>
#include <zorva/irqflags.h>

namespace {

// The per-CPU batch of the type counters: 8 * (1 + log2(CPU ids)).
s32 prop_batch() { return 8 * (1 + ilog2(nr_cpu_ids)); }

// Ages the type's count to the current global period: halved once per
// period it missed, or cleared when it missed 64 or more.
void fprop_reflect_period_percpu(struct fprop_global *p, struct fprop_local_percpu *pl)
{
	unsigned int period = READ_ONCE(p->period);
	unsigned long flags;

	if (READ_ONCE(pl->period) == period)
		return;

	raw_spin_lock_irqsave(&pl->lock, flags);
	// Someone else may have brought it up to date meanwhile (to this
	// period or a later one).
	if ((int)(period - pl->period) <= 0) {
		raw_spin_unlock_irqrestore(&pl->lock, flags);
		return;
	}
	unsigned int behind = period - pl->period;
	if (behind < BITS_PER_LONG) {
		s64 val = percpu_counter_read(&pl->events);
		// A small count may be mostly per-CPU deltas: take the exact sum.
		if (val < (s64)nr_cpu_ids * prop_batch())
			val = percpu_counter_sum(&pl->events);
		percpu_counter_add_batch(&pl->events, -val + (val >> behind), prop_batch());
	} else {
		percpu_counter_set(&pl->events, 0);
	}
	pl->period = period;
	raw_spin_unlock_irqrestore(&pl->lock, flags);
}

void count_event(struct fprop_global *p, struct fprop_local_percpu *pl)
{
	percpu_counter_add_batch(&pl->events, 1, prop_batch());
	percpu_counter_add(&p->events, 1);
}

} // namespace

extern "C" int fprop_global_setup(struct fprop_global *p, gfp_t gfp)
{
	p->period = 0;
	int err = percpu_counter_init(&p->events, 1, gfp);
	if (err)
		return err;
	seqcount_init(&p->sequence);
	return 0;
}

extern "C" void fprop_global_release(struct fprop_global *p)
{
	percpu_counter_destroy(&p->events);
}

extern "C" bool fprop_start_periods(struct fprop_global *p, int periods)
{
	unsigned long flags;
	s64 events;

	local_irq_save(flags);
	events = percpu_counter_sum(&p->events);
	local_irq_restore(flags);
	// Nothing counted since set-up: nothing to age.
	if (events <= 1)
		return false;

	write_seqcount_begin(&p->sequence);
	if (periods < 64)
		events -= events >> periods;
	// Subtracting (rather than setting) keeps events counted since the sum.
	percpu_counter_add(&p->events, -events);
	p->period += (unsigned int)periods;
	write_seqcount_end(&p->sequence);
	return true;
}

extern "C" int fprop_local_percpu_setup(struct fprop_local_percpu *pl, gfp_t gfp)
{
	int err = percpu_counter_init(&pl->events, 0, gfp);
	if (err)
		return err;
	pl->period = 0;
	raw_spin_lock_init(&pl->lock);
	return 0;
}

extern "C" void fprop_local_percpu_release(struct fprop_local_percpu *pl)
{
	percpu_counter_destroy(&pl->events);
}

extern "C" void fprop_percpu_event(struct fprop_global *p, struct fprop_local_percpu *pl)
{
	fprop_reflect_period_percpu(p, pl);
	count_event(p, pl);
}

extern "C" void fprop_percpu_fraction(struct fprop_global *p, struct fprop_local_percpu *pl,
                                      unsigned long *numerator, unsigned long *denominator)
{
	unsigned int seq;
	s64 num, den;

	do {
		seq = read_seqcount_begin(&p->sequence);
		fprop_reflect_period_percpu(p, pl);
		num = percpu_counter_read_positive(&pl->events);
		den = percpu_counter_read_positive(&p->events);
	} while (read_seqcount_retry(&p->sequence, seq));

	// The approximate reads may disagree: keep the fraction at most 1 and
	// the denominator above 0.
	if (den <= num)
		den = num ? num : 1;
	*denominator = (unsigned long)den;
	*numerator = (unsigned long)num;
}

extern "C" void fprop_percpu_event_capped(struct fprop_global *p, struct fprop_local_percpu *pl,
                                          int max_frac)
{
	if (unlikely(max_frac < (int)FPROP_FRAC_BASE)) {
		unsigned long numerator, denominator;
		fprop_percpu_fraction(p, pl, &numerator, &denominator);
		if (numerator > (((u64)denominator) * (unsigned int)max_frac) >> FPROP_FRAC_SHIFT)
			return;
	} else {
		fprop_reflect_period_percpu(p, pl);
	}
	count_event(p, pl);
}
