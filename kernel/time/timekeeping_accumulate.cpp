// The per-tick update of the timekeeper: the counter cycles since the last
// update are accumulated in whole tick intervals (power-of-two multiples of
// them after a long idle), wall seconds are carried with the leap-second
// decision of the clock discipline, and the monotonic multiplier is steered
// so that clock time follows the discipline's tick length. The work is done
// on the shadow copy; readers are held off only while it is published.
#include <zorva/timekeeping.h>
#include <zorva/clocksource.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include "timekeeping_internal.h"
#include "ntp_internal.h"
#include "tick_internal.h"

namespace {

// Carries whole seconds of the monotonic reader into the wall clock; a
// leap second moves the wall clock (and TAI) but not monotonic time.
unsigned int carry_seconds(struct timekeeper_record *tk)
{
	u64 ns_per_sec = (u64)NSEC_PER_SEC << tk->mono.shift;
	unsigned int action = 0;

	while (tk->mono.nsec >= ns_per_sec) {
		tk->mono.nsec -= ns_per_sec;
		tk->wall_sec++;
		int leap = ntp_second_elapsed(tk->wall_sec);
		if (leap) {
			tk->wall_sec += leap;
			struct timespec64 step = {leap, 0};
			timekeeping_set_wall_to_mono(tk, timespec64_sub(tk->wall_to_monotonic, step));
			timekeeping_set_tai_offset(tk, tk->tai_sec - leap);
			action = TK_CLOCK_WAS_SET;
		}
	}
	return action;
}

// Accumulates cycle_interval << shift cycles when offset holds that many.
u64 accumulate(struct timekeeper_record *tk, u64 offset, int shift, unsigned int *clock_set)
{
	u64 interval = tk->cycle_interval << shift;
	if (offset < interval)
		return offset;

	offset -= interval;
	tk->mono.cycle_last += interval;
	tk->raw.cycle_last += interval;
	tk->mono.nsec += tk->xtime_interval << shift;
	*clock_set |= carry_seconds(tk);

	tk->raw.nsec += tk->raw_interval << shift;
	u64 raw_ns_per_sec = (u64)NSEC_PER_SEC << tk->raw.shift;
	while (tk->raw.nsec >= raw_ns_per_sec) {
		tk->raw.nsec -= raw_ns_per_sec;
		tk->raw_sec++;
	}

	tk->ntp_error += (s64)(tk->ntp_tick << shift);
	tk->ntp_error -= (s64)((tk->xtime_interval + (u64)tk->xtime_remainder)
	                       << (tk->ntp_error_shift + shift));
	return offset;
}

// Changes mult by (+/-)2^scale and keeps the accumulated time continuous:
// what the change adds to the cycles since the last accumulation is taken
// back from nsec and booked against the error.
void apply_adjustment(struct timekeeper_record *tk, s64 offset, bool negative, unsigned scale)
{
	s64 interval = (s64)tk->cycle_interval;
	s32 mult_adj = 1;

	if (negative) {
		mult_adj = -mult_adj;
		interval = -interval;
		offset = -offset;
	}
	mult_adj = (s32)((u32)mult_adj << scale);
	interval <<= scale;
	offset <<= scale;

	if (mult_adj > 0 && tk->mono.mult + (u32)mult_adj < (u32)mult_adj) {
		WARN_ON_ONCE(1);
		return;
	}
	tk->mono.mult += (u32)mult_adj;
	tk->xtime_interval += (u64)interval;
	tk->mono.nsec -= (u64)offset;
	tk->ntp_error -= (interval - offset) << tk->ntp_error_shift;
}

// Brings the tick's length in clock time close to the discipline's.
void adjust_frequency(struct timekeeper_record *tk, s64 offset)
{
	s64 interval = (s64)tk->cycle_interval;
	s64 xinterval = (s64)tk->xtime_interval;
	u32 base = tk->mono.clock->mult;
	u32 max = tk->mono.clock->maxadj;
	u32 cur = tk->mono.mult;

	if (tk->ntp_err_mult)
		xinterval -= (s64)tk->cycle_interval;
	tk->ntp_tick = ntp_tick_length_get();

	s64 tick_error = (s64)(tk->ntp_tick >> tk->ntp_error_shift) - (xinterval + tk->xtime_remainder);
	if (tick_error >= 0 && tick_error <= interval)
		return;

	bool negative = tick_error < 0;
	if (negative && cur - 1 <= base - max)
		return;
	if (!negative && cur + 1 >= base + max)
		return;

	unsigned scale = 0;
	tick_error = negative ? -tick_error : tick_error;
	while (tick_error > interval) {
		u32 adj = 1U << (scale + 1);
		if (negative && cur - adj <= base - max)
			break;
		if (!negative && cur + adj >= base + max)
			break;
		scale++;
		tick_error >>= 1;
	}
	apply_adjustment(tk, offset, negative, scale);
}

void adjust_mult(struct timekeeper_record *tk, s64 offset)
{
	adjust_frequency(tk, offset);

	// A +1 on mult while the clock runs behind the discipline, taken
	// back once it has caught up.
	if (!tk->ntp_err_mult && tk->ntp_error > 0) {
		tk->ntp_err_mult = 1;
		apply_adjustment(tk, offset, false, 0);
	} else if (tk->ntp_err_mult && tk->ntp_error <= 0) {
		apply_adjustment(tk, offset, true, 0);
		tk->ntp_err_mult = 0;
	}

	const struct clocksource *clock = tk->mono.clock;
	s64 drift = (s64)tk->mono.mult - (s64)clock->mult;
	if (clock->maxadj && (drift < 0 ? -drift : drift) > (s64)clock->maxadj) {
		static bool said;
		if (!said) {
			said = true;
			printk(KERN_WARNING "Adjusting %s more than 11%% (%ld vs %ld)\n", clock->name,
			       (long)tk->mono.mult, (long)clock->mult + (long)clock->maxadj);
		}
	}

	// Taking a mult step back may have left nsec below zero.
	if ((s64)tk->mono.nsec < 0) {
		s64 neg = -(s64)tk->mono.nsec;
		tk->mono.nsec = 0;
		tk->ntp_error += neg << tk->ntp_error_shift;
	}
}

} // namespace

extern "C" void timekeeping_tick_update(void)
{
	struct timekeeper_record *live = &tk_core.timekeeper;
	struct timekeeper_record *tk = &shadow_timekeeper;
	unsigned int clock_set = 0;
	unsigned long flags;

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	if (timekeeping_suspended)
		goto out;
	{
		struct clocksource *clock = live->mono.clock;
		u64 offset = (clock->read(clock) - tk->mono.cycle_last) & tk->mono.mask;
		if (offset < live->cycle_interval)
			goto out;

		// Big steps first after a long idle, so the work stays
		// logarithmic in the ticks missed.
		int shift = ilog2(offset) - ilog2(tk->cycle_interval);
		if (shift < 0)
			shift = 0;
		int max_shift = 63 - (ilog2(ntp_tick_length_get()) + 1);
		if (shift > max_shift)
			shift = max_shift;
		while (offset >= tk->cycle_interval) {
			offset = accumulate(tk, offset, shift, &clock_set);
			if (offset < tk->cycle_interval << shift)
				shift--;
		}

		adjust_mult(tk, (s64)offset);
		clock_set |= carry_seconds(tk);

		write_seqcount_begin(&tk_core.seq);
		timekeeping_publish(tk, clock_set);
		*live = *tk;
		write_seqcount_end(&tk_core.seq);
	}
out:
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	if (clock_set)
		clock_set_notify_later();
}
