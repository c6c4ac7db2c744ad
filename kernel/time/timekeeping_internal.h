// The timekeeper record and what the parts of the time code ask of each
// other: the per-tick update, jiffies, the hrtimer offsets, clock-source
// switching, and the discipline's locked adjustment.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/ktime.h>
#include <zorva/seqlock.h>
#include <zorva/spinlock.h>
#include <zorva/timekeeping.h>

struct clocksource;
struct kernel_timex;

// One clock kind read from the clock source.
struct clock_reader {
	struct clocksource *clock;
	u64 mask;
	u64 cycle_last;  // counter at the last accumulation
	u32 mult;        // NTP-adjusted for the monotonic reader
	u32 shift;
	u64 nsec;        // nanoseconds within the second, << shift
	ktime_t base;    // monotonic (or raw) time at the last accumulation
};

struct timekeeper_record {
	struct clock_reader mono;
	struct clock_reader raw;
	s64 wall_sec;                       // the sub-second part is mono.nsec
	s64 mono_sec;
	struct timespec64 wall_to_monotonic; // never positive
	ktime_t offs_real;                  // wall - monotonic
	ktime_t offs_boot;                  // boot - monotonic (time suspended)
	ktime_t offs_tai;                   // TAI - monotonic
	s32 tai_sec;                        // TAI - UTC
	unsigned int clock_was_set_seq;
	u8 cs_was_changed_seq;
	ktime_t next_leap_ktime;
	s64 raw_sec;
	u64 cycle_interval;                 // cycles in one tick
	u64 xtime_interval;                 // shifted ns per cycle_interval
	s64 xtime_remainder;                // shifted ns the rounding loses
	u64 raw_interval;
	u64 ntp_tick;                       // NTP tick length, ns << 32
	s64 ntp_error;                      // NTP time - clock time, ns << 32
	u32 ntp_error_shift;
	u32 ntp_err_mult;                   // 1 while mult carries +1 for the error
};

// Flags of timekeeping_publish.
#define TK_CLEAR_NTP 1
#define TK_MIRROR 2
#define TK_CLOCK_WAS_SET 4

__BEGIN_C
// The live record behind its sequence count; writers hold timekeeper_lock.
struct timekeeper_core {
	seqcount_t seq;
	struct timekeeper_record timekeeper;
};
extern struct timekeeper_core tk_core;
// The copy the per-tick update works on before publishing it.
extern struct timekeeper_record shadow_timekeeper;
extern raw_spinlock_t timekeeper_lock;
extern bool timekeeping_suspended;

// The jiffies sequence lock: jiffies and the tick's next period.
extern seqlock_t jiffies_lock;

// Shared by the timekeeping files, all with the lock held.
void timekeeping_forward(struct timekeeper_record *tk);
void timekeeping_publish(struct timekeeper_record *tk, unsigned int action);
void timekeeping_set_wall_to_mono(struct timekeeper_record *tk, struct timespec64 wtm);
void timekeeping_set_tai_offset(struct timekeeper_record *tk, s32 tai_sec);
void timekeeping_update_leap_state(struct timekeeper_record *tk);
void timekeeping_install_clocksource(struct timekeeper_record *tk, struct clocksource *clock);
void timekeeping_inject_sleep(struct timekeeper_record *tk, const struct timespec64 *delta);
// Points the any-context readers at the counter value of this moment.
void timekeeping_fast_readers_halt(const struct timekeeper_record *tk);
void timekeeping_persistent_clock_seen(void);
// The wall time from the clock source (lock or sequence count held).
void timekeeping_wall_read(const struct timekeeper_record *tk, struct timespec64 *ts);

// Called on every tick by the CPU that advances jiffies.
void timekeeping_tick_update(void);
// Adds ticks to jiffies; the caller holds jiffies_lock for writing.
void jiffies_advance(unsigned long ticks);
// Monotonic time now, refreshing the caller's offsets when the clock was
// set since its sequence.
ktime_t ktime_get_and_offsets(unsigned int *cwsseq, ktime_t *offs_real, ktime_t *offs_boot,
                              ktime_t *offs_tai);
// 0 when the clock source is in use afterwards, else -1.
int timekeeping_switch_clocksource(struct clocksource *clock);
u64 timekeeping_max_idle_ns(void);
bool timekeeping_hres_capable(void);
s64 ktime_get_real_seconds_unlocked(void);
// The discipline's part of clock_adjust under the timekeeper lock.
int timekeeping_clock_adjust(struct kernel_timex *txc, const struct timespec64 *wall);
// System suspend and resume.
int timekeeping_suspend_hook(void);
void timekeeping_resume_hook(void);

// Clock sources: the default (jiffies) one and the suspend walk.
struct clocksource *clocksource_default_clock(void);
extern struct clocksource clocksource_jiffies;
void clocksource_suspend_all(void);
void clocksource_resume_all(void);
// The file-system-level start-up step: the clock-source choice may run.
int clocksource_done_booting(void);
__END_C
