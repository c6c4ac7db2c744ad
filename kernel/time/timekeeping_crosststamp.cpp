// Snapshots of every clock from one counter read, and cross timestamps that
// match a device's time with the system clocks through a system counter
// value the device captured together with it. A counter value from before
// the last accumulation is placed by interpolating over a history snapshot
// the driver took earlier.
#include <zorva/timekeeping.h>
#include <zorva/clocksource.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include "timekeeping_internal.h"

namespace {

u64 cycles_to_ns(const struct clock_reader *r, u64 cycles)
{
	u64 delta = (cycles - r->cycle_last) & r->mask;
	return (delta * r->mult + r->nsec) >> r->shift;
}

// Whether test lies strictly between before and after, counter wrap
// included.
bool cycle_between(u64 before, u64 test, u64 after)
{
	if (test > before && test < after)
		return true;
	return test < before && before > after;
}

// *base * mult / div, or -EOVERFLOW when the parts would not fit 64 bits.
int scale_checked(u64 mult, u64 div, u64 *base)
{
	u64 quot = *base / div;
	u64 rem = *base % div;
	if (64 - fls64(mult) < fls64(quot) || 64 - fls64(mult) < fls64(rem))
		return -EOVERFLOW;
	*base = quot * mult + rem * mult / div;
	return 0;
}

// a * mul / div with a 96-bit intermediate, from two 32-bit halves.
u64 mul_u64_u32_div(u64 a, u32 mul, u32 div)
{
	u64 low = (u64)(u32)a * mul;
	u64 high = (a >> 32) * mul + (low >> 32);
	u64 high_q = high / div;
	u64 rest = ((high % div) << 32) | (u32)low;
	return (high_q << 32) + rest / div;
}

int adjust_historical(const struct system_time_snapshot *history, u64 partial, u64 total,
                      bool discontinuity, struct system_device_crosststamp *ts)
{
	const struct timekeeper_record *tk = &tk_core.timekeeper;
	u64 corr_raw, corr_real;

	if (!total || !partial)
		return 0;
	// Interpolate from the nearer end.
	bool forward = partial > total / 2;
	if (forward)
		partial = total - partial;

	corr_raw = (u64)(ts->sys_monoraw - history->raw);
	int ret = scale_checked(partial, total, &corr_raw);
	if (ret)
		return ret;
	if (discontinuity) {
		// The clock was set in between: the raw difference, at the
		// monotonic rate, stands in for the real one.
		corr_real = mul_u64_u32_div(corr_raw, tk->mono.mult, tk->raw.mult);
	} else {
		corr_real = (u64)(ts->sys_realtime - history->real);
		ret = scale_checked(partial, total, &corr_real);
		if (ret)
			return ret;
	}
	if (forward) {
		ts->sys_monoraw = history->raw + (ktime_t)corr_raw;
		ts->sys_realtime = history->real + (ktime_t)corr_real;
	} else {
		ts->sys_monoraw -= (ktime_t)corr_raw;
		ts->sys_realtime -= (ktime_t)corr_real;
	}
	return 0;
}

} // namespace

extern "C" {

void ktime_get_snapshot(struct system_time_snapshot *snapshot)
{
	const struct timekeeper_record *tk = &tk_core.timekeeper;
	unsigned seq;
	ktime_t base_real, base_raw;
	u64 now, nsec_real, nsec_raw;

	WARN_ON_ONCE(timekeeping_suspended);
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		now = tk->mono.clock->read(tk->mono.clock);
		snapshot->cs_was_changed_seq = tk->cs_was_changed_seq;
		snapshot->clock_was_set_seq = tk->clock_was_set_seq;
		base_real = tk->mono.base + tk->offs_real;
		base_raw = tk->raw.base;
		nsec_real = cycles_to_ns(&tk->mono, now);
		nsec_raw = cycles_to_ns(&tk->raw, now);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	snapshot->cycles = now;
	snapshot->real = base_real + (ktime_t)nsec_real;
	snapshot->raw = base_raw + (ktime_t)nsec_raw;
}

int get_device_system_crosststamp(int (*get_time_fn)(ktime_t *device_time,
                                                     struct system_counterval *system_counter,
                                                     void *ctx),
                                  void *ctx, struct system_time_snapshot *history,
                                  struct system_device_crosststamp *xtstamp)
{
	const struct timekeeper_record *tk = &tk_core.timekeeper;
	struct system_counterval counter;
	unsigned int clock_was_set_seq = 0;
	u8 cs_was_changed_seq = 0;
	bool interpolate;
	u64 cycles, nsec_real, nsec_raw;
	ktime_t base_real, base_raw;
	unsigned seq;

	do {
		seq = read_seqcount_begin(&tk_core.seq);
		int ret = get_time_fn(&xtstamp->device, &counter, ctx);
		if (ret)
			return ret;
		if (tk->mono.clock != counter.cs)
			return -ENODEV;
		cycles = counter.cycles;
		u64 now = tk->mono.clock->read(tk->mono.clock);
		u64 interval_start = tk->mono.cycle_last;
		interpolate = !cycle_between(interval_start, cycles, now);
		if (interpolate) {
			clock_was_set_seq = tk->clock_was_set_seq;
			cs_was_changed_seq = tk->cs_was_changed_seq;
			cycles = interval_start;
		}
		base_real = tk->mono.base + tk->offs_real;
		base_raw = tk->raw.base;
		// With interpolation this is the time of the reference point.
		nsec_real = cycles_to_ns(&tk->mono, cycles);
		nsec_raw = cycles_to_ns(&tk->raw, cycles);
	} while (read_seqcount_retry(&tk_core.seq, seq));

	xtstamp->sys_realtime = base_real + (ktime_t)nsec_real;
	xtstamp->sys_monoraw = base_raw + (ktime_t)nsec_raw;
	if (!interpolate)
		return 0;

	if (!history || !cycle_between(history->cycles, counter.cycles, cycles) ||
	    history->cs_was_changed_seq != cs_was_changed_seq)
		return -EINVAL;
	return adjust_historical(history, cycles - counter.cycles, cycles - history->cycles,
	                         history->clock_was_set_seq != clock_was_set_seq, xtstamp);
}

}
