// The kernel half of the NTP clock discipline (the nanosecond kernel model
// of RFC 1589): the phase- and frequency-locked loops that steer the length
// of each tick, the slewing of one-shot adjtime offsets, the leap-second
// state machine, and the adjtimex requests that read and set it all. There
// is no pulse-per-second support. The state is written under the timekeeper
// lock, by the per-tick update and by clock_adjust.
#include <zorva/timex.h>
#include <zorva/ktime.h>
#include <zorva/jiffies.h>
#include <zorva/capability.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <zorva/printk.h>
#include "ntp_internal.h"
#include "timekeeping_internal.h"

namespace {

constexpr unsigned kScaleShift = 32;      // ns << 32 units
constexpr s64 kPhaseLimit = 16000000;     // maximum error, us
constexpr s64 kMaxPhase = 500000000;      // largest phase correction, ns
constexpr s64 kMaxFreqNs = 500000;         // 500 ppm, ns per second
constexpr s64 kMaxFreqScaled = kMaxFreqNs << kScaleShift;
constexpr s64 kPpmScale = NSEC_PER_USEC << (kScaleShift - 16);
constexpr unsigned kPpmScaleInvShift = 19;
constexpr s64 kPpmScaleInv = (1LL << (kPpmScaleInvShift + kScaleShift)) / kPpmScale + 1;
constexpr s64 kMaxTickAdj = 500;          // adjtime slew per second, us
constexpr s64 kMaxTickAdjScaled = ((kMaxTickAdj * NSEC_PER_USEC) << kScaleShift) / HZ;
constexpr unsigned kShiftPll = 2;
constexpr unsigned kShiftFll = 2;
constexpr s64 kMinSec = 256;
constexpr s64 kMaxSec = 2048;
constexpr s64 kMaxTimeConstant = 10;
constexpr s64 kSecsPerDay = 86400;
constexpr s64 kTickUsecNominal = USEC_PER_SEC / USER_HZ;

struct ntp_state {
	s64 tick_usec = kTickUsecNominal;
	s64 tick_length = 0;
	s64 tick_length_base = 0;
	s64 tick_nsec = 0;
	int time_state = TIME_OK;
	int time_status = STA_UNSYNC;
	s64 time_offset = 0;
	s64 time_constant = 2;
	s64 time_maxerror = kPhaseLimit;
	s64 time_esterror = kPhaseLimit;
	s64 time_freq = 0;
	s64 time_reftime = 0;
	s64 time_adjust = 0;
	s64 tick_adj = 0;
	s64 next_leap_sec = S64_MAX;
};

ntp_state ntp;

// An arithmetic right shift of the magnitude, keeping the sign.
s64 shift_right(s64 x, unsigned s)
{
	return x < 0 ? -(s64)((u64)-x >> s) : (s64)((u64)x >> s);
}

s64 clamp_s64(s64 v, s64 lo, s64 hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

void ntp_recompute_tick()
{
	u64 second_length = (u64)(ntp.tick_usec * NSEC_PER_USEC * USER_HZ) << kScaleShift;
	second_length += (u64)ntp.tick_adj;
	second_length += (u64)ntp.time_freq;

	ntp.tick_nsec = (s64)((second_length / HZ) >> kScaleShift);
	s64 new_base = (s64)(second_length / HZ);
	ntp.tick_length += new_base - ntp.tick_length_base;
	ntp.tick_length_base = new_base;
}

// The frequency-locked part of a phase update, for long update intervals.
s64 ntp_fll_adjust(s64 offset, s64 secs)
{
	ntp.time_status &= ~STA_MODE;
	if (secs < kMinSec)
		return 0;
	if (!(ntp.time_status & STA_FLL) && secs <= kMaxSec)
		return 0;
	ntp.time_status |= STA_MODE;
	return (offset << (kScaleShift - kShiftFll)) / secs;
}

void ntp_phase_update(s64 offset, s64 wall_secs_now)
{
	if (!(ntp.time_status & STA_PLL))
		return;
	if (!(ntp.time_status & STA_NANO)) {
		offset = clamp_s64(offset, -USEC_PER_SEC, USEC_PER_SEC);
		offset *= NSEC_PER_USEC;
	}
	offset = clamp_s64(offset, -kMaxPhase, kMaxPhase);

	s64 secs = wall_secs_now - ntp.time_reftime;
	if (ntp.time_status & STA_FREQHOLD)
		secs = 0;
	ntp.time_reftime = wall_secs_now;

	s64 freq_adj = ntp_fll_adjust(offset, secs);
	s64 secs_limit = 1LL << (kShiftPll + 1 + ntp.time_constant);
	if (secs > secs_limit)
		secs = secs_limit;
	freq_adj += (offset * secs) << (kScaleShift - 2 * (kShiftPll + 2 + ntp.time_constant));
	ntp.time_freq = clamp_s64(freq_adj + ntp.time_freq, -kMaxFreqScaled, kMaxFreqScaled);
	ntp.time_offset = (offset << kScaleShift) / HZ;
}

void ntp_status_update(const struct kernel_timex *txc, s64 wall_secs_now)
{
	if ((ntp.time_status & STA_PLL) && !(txc->status & STA_PLL)) {
		ntp.time_state = TIME_OK;
		ntp.time_status = STA_UNSYNC;
		ntp.next_leap_sec = S64_MAX;
	}
	if (!(ntp.time_status & STA_PLL) && (txc->status & STA_PLL))
		ntp.time_reftime = wall_secs_now;
	ntp.time_status = (ntp.time_status & STA_RONLY) | (txc->status & ~STA_RONLY);
}

void ntp_modes_apply(const struct kernel_timex *txc, s64 wall_secs_now, s32 *tai)
{
	if (txc->modes & ADJ_STATUS)
		ntp_status_update(txc, wall_secs_now);
	if (txc->modes & ADJ_NANO)
		ntp.time_status |= STA_NANO;
	if (txc->modes & ADJ_MICRO)
		ntp.time_status &= ~STA_NANO;
	if (txc->modes & ADJ_FREQUENCY)
		ntp.time_freq = clamp_s64(txc->freq * kPpmScale, -kMaxFreqScaled, kMaxFreqScaled);
	if (txc->modes & ADJ_MAXERROR)
		ntp.time_maxerror = txc->maxerror;
	if (txc->modes & ADJ_ESTERROR)
		ntp.time_esterror = txc->esterror;
	if (txc->modes & ADJ_TIMECONST) {
		s64 constant = txc->constant;
		if (!(ntp.time_status & STA_NANO))
			constant += 4;
		ntp.time_constant = clamp_s64(constant, 0, kMaxTimeConstant);
	}
	if ((txc->modes & ADJ_TAI) && txc->constant > 0)
		*tai = (s32)txc->constant;
	if (txc->modes & ADJ_OFFSET)
		ntp_phase_update(txc->offset, wall_secs_now);
	if (txc->modes & ADJ_TICK)
		ntp.tick_usec = txc->tick;
	if (txc->modes & (ADJ_TICK | ADJ_FREQUENCY | ADJ_OFFSET))
		ntp_recompute_tick();
}

// "ntp_tick_adj=": a permanent addition to the length of a second.
int __init ntp_tick_adj_setup(char *str)
{
	long long adj;
	int ret = kstrtoll(str, 0, &adj);
	if (ret)
		return ret;
	ntp.tick_adj = (s64)((u64)adj << kScaleShift);
	return 1;
}

} // namespace

__setup("ntp_tick_adj=", ntp_tick_adj_setup);

extern "C" {

void ntp_reset(void)
{
	ntp.time_adjust = 0;
	ntp.time_status |= STA_UNSYNC;
	ntp.time_maxerror = kPhaseLimit;
	ntp.time_esterror = kPhaseLimit;
	ntp_recompute_tick();
	ntp.tick_length = ntp.tick_length_base;
	ntp.time_offset = 0;
	ntp.next_leap_sec = S64_MAX;
}

u64 ntp_tick_length_get(void)
{
	return (u64)ntp.tick_length;
}

ktime_t ntp_next_leap_get(void)
{
	if (ntp.time_state == TIME_INS && (ntp.time_status & STA_INS))
		return ktime_set(ntp.next_leap_sec, 0);
	return KTIME_MAX;
}

int ntp_second_elapsed(s64 secs)
{
	int leap = 0;

	switch (ntp.time_state) {
	case TIME_OK:
		if (ntp.time_status & STA_INS) {
			ntp.time_state = TIME_INS;
			ntp.next_leap_sec = secs - secs % kSecsPerDay + kSecsPerDay;
		} else if (ntp.time_status & STA_DEL) {
			ntp.time_state = TIME_DEL;
			ntp.next_leap_sec = secs + kSecsPerDay - (secs + 1) % kSecsPerDay;
		}
		break;
	case TIME_INS:
		if (!(ntp.time_status & STA_INS)) {
			ntp.next_leap_sec = S64_MAX;
			ntp.time_state = TIME_OK;
		} else if (secs == ntp.next_leap_sec) {
			leap = -1;
			ntp.time_state = TIME_OOP;
			printk(KERN_NOTICE "Clock: inserting leap second 23:59:60 UTC\n");
		}
		break;
	case TIME_DEL:
		if (!(ntp.time_status & STA_DEL)) {
			ntp.next_leap_sec = S64_MAX;
			ntp.time_state = TIME_OK;
		} else if (secs == ntp.next_leap_sec) {
			leap = 1;
			ntp.next_leap_sec = S64_MAX;
			ntp.time_state = TIME_WAIT;
			printk(KERN_NOTICE "Clock: deleting leap second 23:59:59 UTC\n");
		}
		break;
	case TIME_OOP:
		ntp.next_leap_sec = S64_MAX;
		ntp.time_state = TIME_WAIT;
		break;
	case TIME_WAIT:
		if (!(ntp.time_status & (STA_INS | STA_DEL)))
			ntp.time_state = TIME_OK;
		break;
	}

	// The maximum error grows by the largest frequency error per second.
	ntp.time_maxerror += kMaxFreqNs / NSEC_PER_USEC;
	if (ntp.time_maxerror > kPhaseLimit) {
		ntp.time_maxerror = kPhaseLimit;
		ntp.time_status |= STA_UNSYNC;
	}

	// The phase correction of this second, a part of what remains.
	ntp.tick_length = ntp.tick_length_base;
	s64 delta = shift_right(ntp.time_offset, kShiftPll + (unsigned)ntp.time_constant);
	ntp.time_offset -= delta;
	ntp.tick_length += delta;

	// adjtime slews at most 500 us per second.
	if (ntp.time_adjust) {
		if (ntp.time_adjust > kMaxTickAdj) {
			ntp.time_adjust -= kMaxTickAdj;
			ntp.tick_length += kMaxTickAdjScaled;
		} else if (ntp.time_adjust < -kMaxTickAdj) {
			ntp.time_adjust += kMaxTickAdj;
			ntp.tick_length -= kMaxTickAdjScaled;
		} else {
			ntp.tick_length += (s64)((u64)(ntp.time_adjust * NSEC_PER_USEC / HZ) << kScaleShift);
			ntp.time_adjust = 0;
		}
	}
	return leap;
}

int clock_adjust_validate(const struct kernel_timex *txc)
{
	if (txc->modes & ADJ_ADJTIME) {
		if (!(txc->modes & ADJ_OFFSET))
			return -EINVAL;
		if (!(txc->modes & ADJ_OFFSET_READONLY) && !capable(CAP_SYS_TIME))
			return -EPERM;
	} else {
		if (txc->modes && !capable(CAP_SYS_TIME))
			return -EPERM;
		if ((txc->modes & ADJ_TICK) &&
		    (txc->tick < 900000 / USER_HZ || txc->tick > 1100000 / USER_HZ))
			return -EINVAL;
	}
	if (txc->modes & ADJ_SETOFFSET) {
		if (!capable(CAP_SYS_TIME))
			return -EPERM;
		if (txc->modes & ADJ_NANO) {
			if (txc->time.tv_usec >= NSEC_PER_SEC)
				return -EINVAL;
		} else if (txc->time.tv_usec >= USEC_PER_SEC) {
			return -EINVAL;
		}
	}
	// freq * kPpmScale must not overflow.
	if ((txc->modes & ADJ_FREQUENCY) &&
	    (txc->freq < S64_MIN / kPpmScale || txc->freq > S64_MAX / kPpmScale))
		return -EINVAL;
	return 0;
}

int clock_adjust_apply(struct kernel_timex *txc, const struct timespec64 *wall, s64 wall_secs_now,
                       s32 *tai)
{
	if (txc->modes & ADJ_ADJTIME) {
		s64 previous = ntp.time_adjust;
		if (!(txc->modes & ADJ_OFFSET_READONLY)) {
			ntp.time_adjust = txc->offset;
			ntp_recompute_tick();
		}
		txc->offset = previous;
	} else {
		if (txc->modes)
			ntp_modes_apply(txc, wall_secs_now, tai);
		txc->offset = shift_right(ntp.time_offset * HZ, kScaleShift);
		if (!(ntp.time_status & STA_NANO))
			txc->offset /= NSEC_PER_USEC;
	}

	int result = ntp.time_state;
	if (ntp.time_status & (STA_UNSYNC | STA_CLOCKERR))
		result = TIME_ERROR;

	s64 freq_mag = ntp.time_freq < 0 ? -ntp.time_freq : ntp.time_freq;
	s64 freq = (s64)((((u64)freq_mag >> kPpmScaleInvShift) * (u64)kPpmScaleInv) >> kScaleShift);
	txc->freq = ntp.time_freq < 0 ? -freq : freq;
	txc->maxerror = ntp.time_maxerror;
	txc->esterror = ntp.time_esterror;
	txc->status = ntp.time_status;
	txc->constant = ntp.time_constant;
	txc->precision = 1;
	txc->tolerance = kMaxFreqScaled / kPpmScale;
	txc->tick = ntp.tick_usec;
	txc->tai = *tai;
	txc->ppsfreq = txc->jitter = 0;
	txc->shift = 0;
	txc->stabil = txc->jitcnt = txc->calcnt = txc->errcnt = txc->stbcnt = 0;

	txc->time.tv_sec = wall->tv_sec;
	txc->time.tv_usec = wall->tv_nsec;
	if (!(ntp.time_status & STA_NANO))
		txc->time.tv_usec /= NSEC_PER_USEC;

	// Around a leap second the caller sees 23:59:60 and the TAI offset of
	// the second that follows.
	if (wall->tv_sec >= ntp.next_leap_sec) {
		if (ntp.time_state == TIME_INS && (ntp.time_status & STA_INS)) {
			result = TIME_OOP;
			txc->tai++;
			txc->time.tv_sec--;
		}
		if (ntp.time_state == TIME_DEL && (ntp.time_status & STA_DEL)) {
			result = TIME_WAIT;
			txc->tai--;
			txc->time.tv_sec++;
		}
		if (ntp.time_state == TIME_OOP && wall->tv_sec == ntp.next_leap_sec)
			result = TIME_WAIT;
	}
	return result;
}

int clock_adjust(struct kernel_timex *txc)
{
	int ret = clock_adjust_validate(txc);
	if (ret)
		return ret;

	if (txc->modes & ADJ_SETOFFSET) {
		struct timespec64 delta = {txc->time.tv_sec, txc->time.tv_usec};
		if (!(txc->modes & ADJ_NANO))
			delta.tv_nsec *= NSEC_PER_USEC;
		ret = timekeeping_inject_offset(&delta);
		if (ret)
			return ret;
	}

	struct timespec64 wall;
	getnstimeofday64(&wall);
	// No hardware clock is written back after an adjustment in this build.
	return timekeeping_clock_adjust(txc, &wall);
}

}
