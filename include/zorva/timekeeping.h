// The system clocks: monotonic, raw monotonic, wall clock (real time), boot
// time and TAI, read from the current clock source; and the calls that set
// and step the wall clock.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/ktime.h>
#include <zorva/time64.h>

struct notifier_entry;
struct clocksource;

// Offsets of the other clocks from monotonic time.
enum tk_offsets {
	TK_OFFS_REAL = 0,
	TK_OFFS_BOOT = 1,
	TK_OFFS_TAI = 2,
};

// One clock read, seen as every clock at once.
struct system_time_snapshot {
	u64 cycles;
	ktime_t real;
	ktime_t raw;
	unsigned int clock_was_set_seq;
	u8 cs_was_changed_seq;
};

// A device time matched with the system clocks.
struct system_device_crosststamp {
	ktime_t device;
	ktime_t sys_realtime;
	ktime_t sys_monoraw;
};

// What a driver's cross-timestamp callback reports: the system counter
// value read together with its device time, and the clock source it belongs
// to.
struct system_counterval {
	u64 cycles;
	struct clocksource *cs;
};

__BEGIN_C
// Readers. Those marked (warns) warn when called while timekeeping is
// suspended.
ktime_t ktime_get(void);                              // (warns)
ktime_t ktime_get_with_offset(enum tk_offsets offs);  // (warns)
ktime_t ktime_mono_to_any(ktime_t tmono, enum tk_offsets offs);
ktime_t ktime_get_raw(void);
void ktime_get_ts64(struct timespec64 *ts);           // (warns)
s64 ktime_get_seconds(void);                          // (warns)
s64 ktime_get_real_seconds(void);
unsigned long get_seconds(void);
// 0, or -EAGAIN while timekeeping is suspended (the time is filled in).
int __getnstimeofday64(struct timespec64 *ts);
void getnstimeofday64(struct timespec64 *ts);
void do_gettimeofday(struct timeval64 *tv);
struct timespec64 current_kernel_time64(void);
struct timespec64 get_monotonic_coarse64(void);
void getrawmonotonic64(struct timespec64 *ts);
void getboottime64(struct timespec64 *ts);
// Lock-free readers for any context, non-maskable interrupts included.
u64 ktime_get_mono_fast_ns(void);
u64 ktime_get_raw_fast_ns(void);
u64 ktime_get_boot_fast_ns(void);
u32 ktime_get_resolution_ns(void);
void ktime_get_snapshot(struct system_time_snapshot *snapshot); // (warns)
int get_device_system_crosststamp(int (*get_time_fn)(ktime_t *device_time,
                                                     struct system_counterval *system_counter,
                                                     void *ctx),
                                  void *ctx, struct system_time_snapshot *history,
                                  struct system_device_crosststamp *xtstamp);
// Wall time without the sequence count, for the kernel debugger.
void timekeeping_coarse_time_unlocked(struct timespec64 *ts);

// Writers: 0 or -EINVAL.
int do_settimeofday64(const struct timespec64 *ts);
int timekeeping_inject_offset(const struct timespec64 *ts);
// Listeners told of every timekeeper update (raw notifier chain).
int pvclock_gtod_register_notifier(struct notifier_entry *nb);
int pvclock_gtod_unregister_notifier(struct notifier_entry *nb);
// For the RTC class: time spent in suspend measured elsewhere.
void timekeeping_add_sleep_time(const struct timespec64 *delta);
bool timekeeping_sleep_already_injected(void);
bool timekeeping_has_persistent_clock(void);

// The platform's clocks read at start-up and around suspend; this system
// has neither, and both read 0 s 0 ns.
void persistent_clock_read(struct timespec64 *ts);
void boot_clock_read(struct timespec64 *ts);
// The timekeeper from the persistent and boot clocks, at start-up.
void timekeeping_boot_setup(void);
__END_C

static inline ktime_t ktime_get_real(void) { return ktime_get_with_offset(TK_OFFS_REAL); }
static inline ktime_t ktime_get_boottime(void) { return ktime_get_with_offset(TK_OFFS_BOOT); }
static inline ktime_t ktime_get_clocktai(void) { return ktime_get_with_offset(TK_OFFS_TAI); }
static inline u64 ktime_get_ns(void) { return (u64)ktime_get(); }
static inline u64 ktime_get_real_ns(void) { return (u64)ktime_get_real(); }
