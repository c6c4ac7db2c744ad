// The user/system split a task or process reports: the tick samples say how
// its time divided, the scheduler's precise run time says how much there
// was; the split scales the samples to the run time and never lets either
// part go backwards.
#include <zorva/cputime.h>
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/kernel.h>

extern "C" {

u64 cputime_scale_stime(u64 stime, u64 rtime, u64 total)
{
	u64 scaled;

	for (;;) {
		// Let stime be the smaller of the two multiplicands.
		if (stime > rtime)
			swap(rtime, stime);
		if (total >> 32) {
			rtime >>= 1;
			total >>= 1;
			continue;
		}
		if (!(rtime >> 32))
			break;
		// rtime needs more than 32 bits: move a bit over to stime if it
		// has room, else drop precision.
		if (stime >> 31) {
			rtime >>= 1;
			total >>= 1;
			continue;
		}
		stime <<= 1;
		rtime >>= 1;
	}
	scaled = (u64)(u32)stime * (u64)(u32)rtime;
	return total ? scaled / (u32)total : 0;
}

void cputime_adjust(u64 utime, u64 stime, u64 rtime, struct prev_cputime *prev, u64 *ut, u64 *st)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&prev->lock, flags);
	// Reordered or non-monotonic run time: keep the last answer.
	if (prev->system_time_ns + prev->user_time_ns >= rtime)
		goto out;

	if (stime == 0) {
		utime = rtime;
		goto update;
	}
	if (utime == 0) {
		stime = rtime;
		goto update;
	}
	stime = cputime_scale_stime(stime, rtime, stime + utime);

update:
	if (stime < prev->system_time_ns)
		stime = prev->system_time_ns;
	utime = rtime - stime;
	if (utime < prev->user_time_ns) {
		utime = prev->user_time_ns;
		stime = rtime - utime;
	}
	prev->system_time_ns = stime;
	prev->user_time_ns = utime;
out:
	*ut = prev->user_time_ns;
	*st = prev->system_time_ns;
	raw_spin_unlock_irqrestore(&prev->lock, flags);
}

}
