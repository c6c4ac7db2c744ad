// The timekeeping core: the timekeeper record with its monotonic and raw
// readers of the current clock source, the clock readers for every context,
// setting and stepping the wall clock, switching clock sources, and the
// start-up from the persistent and boot clocks. Writers hold timekeeper_lock
// with interrupts off and bump the sequence count; the per-tick accumulation
// is in timekeeping_accumulate.cpp, suspend in timekeeping_suspend.cpp.
#include <zorva/timekeeping.h>
#include <zorva/clocksource.h>
#include <zorva/jiffies.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/module.h>
#include <zorva/notifier.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/loadavg.h>
#include <zorva/start.h>
#include <zorva/stop_machine.h>
#include <zorva/string.h>
#include <zorva/timex.h>
#include <asm/sysreg.h>
#include <asm/vdso.h>
#include "timekeeping_internal.h"
#include "ntp_internal.h"
#include "tick_internal.h"

namespace {

// Length of one NTP interval, one tick.
constexpr u64 kNtpIntervalNs = TICK_NSEC;
constexpr unsigned kNtpScaleShift = 32;

// Reads a fixed counter value: the readers' clock before start-up, and the
// fast readers' clock while timekeeping is suspended.
u64 cycles_at_suspend;
u64 suspended_clock_read(struct clocksource *cs) { return cycles_at_suspend; }
struct clocksource suspended_clock = {
	.read = suspended_clock_read,
};

// Two copies of a reader behind a latch, for readers in any context.
struct fast_reader {
	seqcount_t seq;
	struct clock_reader base[2];
};

fast_reader fast_mono = {{0}, {{.clock = &suspended_clock}, {.clock = &suspended_clock}}};
fast_reader fast_raw = {{0}, {{.clock = &suspended_clock}, {.clock = &suspended_clock}}};

struct raw_notifier_head pvclock_gtod_chain = RAW_NOTIFIER_INIT(pvclock_gtod_chain);
bool persistent_clock_exists;

inline u64 reader_cycles_to_ns(const struct clock_reader *r, u64 cycles)
{
	u64 delta = (cycles - r->cycle_last) & r->mask;
	return (delta * r->mult + r->nsec) >> r->shift;
}

inline u64 reader_ns(const struct clock_reader *r)
{
	return reader_cycles_to_ns(r, r->clock->read(r->clock));
}

inline struct timekeeper_record *tk_live() { return &tk_core.timekeeper; }

void fast_reader_update(fast_reader *fr, const struct clock_reader *r)
{
	// Odd: readers take copy 1 while copy 0 changes; even: the reverse.
	__atomic_store_n(&fr->seq.sequence, fr->seq.sequence + 1, __ATOMIC_RELAXED);
	smp_wmb();
	fr->base[0] = *r;
	__atomic_store_n(&fr->seq.sequence, fr->seq.sequence + 1, __ATOMIC_RELAXED);
	smp_wmb();
	fr->base[1] = fr->base[0];
}

u64 fast_reader_ns(fast_reader *fr)
{
	unsigned seq;
	u64 now;
	do {
		seq = __atomic_load_n(&fr->seq.sequence, __ATOMIC_ACQUIRE);
		const struct clock_reader *r = &fr->base[seq & 1];
		now = (u64)r->base + reader_ns(r);
		smp_rmb();
	} while (__atomic_load_n(&fr->seq.sequence, __ATOMIC_RELAXED) != seq);
	return now;
}

struct timespec64 tk_wall(const struct timekeeper_record *tk)
{
	return {tk->wall_sec, (s64)(tk->mono.nsec >> tk->mono.shift)};
}

void tk_wall_set(struct timekeeper_record *tk, const struct timespec64 *ts)
{
	tk->wall_sec = ts->tv_sec;
	tk->mono.nsec = (u64)ts->tv_nsec << tk->mono.shift;
}

// Carries whole seconds of a reader's shifted nanoseconds into *sec.
void reader_carry(struct clock_reader *r, s64 *sec)
{
	u64 ns_per_sec = (u64)NSEC_PER_SEC << r->shift;
	while (r->nsec >= ns_per_sec) {
		r->nsec -= ns_per_sec;
		(*sec)++;
	}
}

void tk_wall_add(struct timekeeper_record *tk, const struct timespec64 *ts)
{
	tk->wall_sec += ts->tv_sec;
	tk->mono.nsec += (u64)ts->tv_nsec << tk->mono.shift;
	reader_carry(&tk->mono, &tk->wall_sec);
}

void tk_update_derived(struct timekeeper_record *tk)
{
	s64 seconds = tk->wall_sec + tk->wall_to_monotonic.tv_sec;
	u32 nsec = (u32)tk->wall_to_monotonic.tv_nsec;

	tk->mono.base = seconds * NSEC_PER_SEC + nsec;
	nsec += (u32)(tk->mono.nsec >> tk->mono.shift);
	if (nsec >= NSEC_PER_SEC)
		seconds++;
	tk->mono_sec = seconds;
	tk->raw.base = tk->raw_sec * NSEC_PER_SEC;
}

// Swaps in a new clock source with all other CPUs stopped.
int clocksource_swap(void *data)
{
	struct timekeeper_record *tk = tk_live();
	struct clocksource *fresh = (struct clocksource *)data;
	unsigned long flags;

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	timekeeping_forward(tk);
	if (try_module_get(fresh->owner)) {
		if (!fresh->enable || fresh->enable(fresh) == 0) {
			struct clocksource *old = tk->mono.clock;
			timekeeping_install_clocksource(tk, fresh);
			if (old->disable)
				old->disable(old);
			module_put(old->owner);
		} else {
			module_put(fresh->owner);
		}
	}
	timekeeping_publish(tk, TK_CLEAR_NTP | TK_MIRROR | TK_CLOCK_WAS_SET);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	return 0;
}

// A value read at start-up from a platform clock: valid, or 0 with the
// warning.
void boot_time_checked(struct timespec64 *ts, const char *what)
{
	if (timespec64_valid_strict(ts))
		return;
	printk(KERN_WARNING "WARNING: %s returned invalid value!\n"
	       "         Check your CMOS/BIOS settings.\n", what);
	ts->tv_sec = 0;
	ts->tv_nsec = 0;
}

} // namespace

extern "C" {

struct timekeeper_record shadow_timekeeper;

struct timekeeper_core tk_core = {
	{0}, {.mono = {.clock = &suspended_clock}, .raw = {.clock = &suspended_clock}},
};
DEFINE_RAW_SPINLOCK(timekeeper_lock);
bool timekeeping_suspended;
DEFINE_SEQLOCK(jiffies_lock);

void jiffies_advance(unsigned long ticks)
{
	jiffies_64 = jiffies_64 + ticks;
	sched_loadavg_update(ticks);
}

void timekeeping_fast_readers_halt(const struct timekeeper_record *tk)
{
	struct clock_reader halted = tk->mono;
	cycles_at_suspend = halted.clock->read(halted.clock);
	halted.clock = &suspended_clock;
	fast_reader_update(&fast_mono, &halted);
	halted = tk->raw;
	halted.clock = &suspended_clock;
	fast_reader_update(&fast_raw, &halted);
}

void timekeeping_install_clocksource(struct timekeeper_record *tk, struct clocksource *clock)
{
	struct clocksource *old = tk->mono.clock;

	tk->cs_was_changed_seq++;
	tk->mono.clock = clock;
	tk->mono.mask = clock->mask;
	tk->mono.cycle_last = clock->read(clock);
	tk->raw.clock = clock;
	tk->raw.mask = clock->mask;
	tk->raw.cycle_last = tk->mono.cycle_last;

	// Cycles in one NTP interval, rounded to the nearest.
	u64 ntp_interval = kNtpIntervalNs << clock->shift;
	u64 interval = (ntp_interval + clock->mult / 2) / clock->mult;
	if (!interval)
		interval = 1;
	tk->cycle_interval = interval;
	tk->xtime_interval = interval * clock->mult;
	tk->xtime_remainder = (s64)(ntp_interval - tk->xtime_interval);
	tk->raw_interval = interval * clock->mult;

	if (old && old != &suspended_clock) {
		int shift_change = (int)clock->shift - (int)old->shift;
		if (shift_change < 0) {
			tk->mono.nsec >>= -shift_change;
			tk->raw.nsec >>= -shift_change;
		} else {
			tk->mono.nsec <<= shift_change;
			tk->raw.nsec <<= shift_change;
		}
	}
	tk->mono.shift = clock->shift;
	tk->raw.shift = clock->shift;
	tk->ntp_error = 0;
	tk->ntp_error_shift = kNtpScaleShift - clock->shift;
	tk->ntp_tick = ntp_interval << tk->ntp_error_shift;
	tk->mono.mult = clock->mult;
	tk->raw.mult = clock->mult;
	tk->ntp_err_mult = 0;
}

void timekeeping_forward(struct timekeeper_record *tk)
{
	u64 now = tk->mono.clock->read(tk->mono.clock);
	u64 delta = (now - tk->mono.cycle_last) & tk->mono.mask;

	tk->mono.cycle_last = now;
	tk->raw.cycle_last = now;
	tk->mono.nsec += delta * tk->mono.mult;
	tk->raw.nsec += delta * tk->raw.mult;
	reader_carry(&tk->mono, &tk->wall_sec);
	reader_carry(&tk->raw, &tk->raw_sec);
}

void timekeeping_update_leap_state(struct timekeeper_record *tk)
{
	tk->next_leap_ktime = ntp_next_leap_get();
	if (tk->next_leap_ktime != KTIME_MAX)
		tk->next_leap_ktime -= tk->offs_real;
}

void timekeeping_publish(struct timekeeper_record *tk, unsigned int action)
{
	if (action & TK_CLEAR_NTP) {
		tk->ntp_error = 0;
		ntp_reset();
	}
	timekeeping_update_leap_state(tk);
	tk_update_derived(tk);
	arm64_vdso_update_time(tk);
	raw_notifier_call_chain(&pvclock_gtod_chain, (action & TK_CLOCK_WAS_SET) ? 1 : 0, tk);
	fast_reader_update(&fast_mono, &tk->mono);
	fast_reader_update(&fast_raw, &tk->raw);
	if (action & TK_CLOCK_WAS_SET)
		tk->clock_was_set_seq++;
	if (action & TK_MIRROR)
		memcpy(&shadow_timekeeper, &tk_core.timekeeper, sizeof(shadow_timekeeper));
}

void timekeeping_set_wall_to_mono(struct timekeeper_record *tk, struct timespec64 wtm)
{
	struct timespec64 real;
	set_normalized_timespec(&real, -tk->wall_to_monotonic.tv_sec, -tk->wall_to_monotonic.tv_nsec);
	WARN_ON_ONCE(tk->offs_real != timespec64_to_ktime(real));
	tk->wall_to_monotonic = wtm;
	set_normalized_timespec(&real, -wtm.tv_sec, -wtm.tv_nsec);
	tk->offs_real = timespec64_to_ktime(real);
	tk->offs_tai = tk->offs_real + ktime_set(tk->tai_sec, 0);
}

void timekeeping_set_tai_offset(struct timekeeper_record *tk, s32 tai_sec)
{
	tk->tai_sec = tai_sec;
	tk->offs_tai = tk->offs_real + ktime_set(tai_sec, 0);
}

void timekeeping_wall_read(const struct timekeeper_record *tk, struct timespec64 *ts)
{
	ts->tv_sec = tk->wall_sec;
	ts->tv_nsec = 0;
	u64 ns = reader_ns(&tk->mono);
	ts->tv_sec += (s64)(ns / NSEC_PER_SEC);
	ts->tv_nsec = (s64)(ns % NSEC_PER_SEC);
}

void timekeeping_inject_sleep(struct timekeeper_record *tk, const struct timespec64 *delta)
{
	if (!timespec64_valid_strict(delta)) {
		printk(KERN_WARNING "__timekeeping_inject_sleeptime: Invalid sleep delta value!\n");
		return;
	}
	tk_wall_add(tk, delta);
	timekeeping_set_wall_to_mono(tk, timespec64_sub(tk->wall_to_monotonic, *delta));
	tk->offs_boot += timespec64_to_ktime(*delta);
	tick_sleep_time_account(delta);
}

// Readers.

ktime_t ktime_get(void)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	ktime_t base;
	u64 nsecs;

	WARN_ON(timekeeping_suspended);
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		base = tk->mono.base;
		nsecs = reader_ns(&tk->mono);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return base + (ktime_t)nsecs;
}

ktime_t ktime_get_with_offset(enum tk_offsets offs)
{
	const struct timekeeper_record *tk = tk_live();
	const ktime_t *offset = offs == TK_OFFS_BOOT ? &tk->offs_boot
	                        : offs == TK_OFFS_TAI ? &tk->offs_tai
	                                              : &tk->offs_real;
	unsigned seq;
	ktime_t base;
	u64 nsecs;

	WARN_ON(timekeeping_suspended);
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		base = tk->mono.base + *offset;
		nsecs = reader_ns(&tk->mono);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return base + (ktime_t)nsecs;
}

ktime_t ktime_mono_to_any(ktime_t tmono, enum tk_offsets offs)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	ktime_t offset;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		offset = offs == TK_OFFS_BOOT ? tk->offs_boot
		         : offs == TK_OFFS_TAI ? tk->offs_tai
		                               : tk->offs_real;
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return tmono + offset;
}

ktime_t ktime_get_raw(void)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	ktime_t base;
	u64 nsecs;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		base = tk->raw.base;
		nsecs = reader_ns(&tk->raw);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return base + (ktime_t)nsecs;
}

void ktime_get_ts64(struct timespec64 *ts)
{
	const struct timekeeper_record *tk = tk_live();
	struct timespec64 tomono;
	unsigned seq;
	s64 sec;
	u64 nsec;

	WARN_ON(timekeeping_suspended);
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		sec = tk->wall_sec;
		nsec = reader_ns(&tk->mono);
		tomono = tk->wall_to_monotonic;
	} while (read_seqcount_retry(&tk_core.seq, seq));
	set_normalized_timespec(ts, sec + tomono.tv_sec, (s64)nsec + tomono.tv_nsec);
}

s64 ktime_get_seconds(void)
{
	WARN_ON(timekeeping_suspended);
	return READ_ONCE(tk_live()->mono_sec);
}

s64 ktime_get_real_seconds(void)
{
	return READ_ONCE(tk_live()->wall_sec);
}

unsigned long get_seconds(void)
{
	return (unsigned long)READ_ONCE(tk_live()->wall_sec);
}

s64 ktime_get_real_seconds_unlocked(void)
{
	return READ_ONCE(tk_live()->wall_sec);
}

int __getnstimeofday64(struct timespec64 *ts)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	s64 sec;
	u64 nsecs;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		sec = tk->wall_sec;
		nsecs = reader_ns(&tk->mono);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	ts->tv_sec = sec + (s64)(nsecs / NSEC_PER_SEC);
	ts->tv_nsec = (s64)(nsecs % NSEC_PER_SEC);
	return timekeeping_suspended ? -EAGAIN : 0;
}

void getnstimeofday64(struct timespec64 *ts)
{
	WARN_ON(__getnstimeofday64(ts));
}

void do_gettimeofday(struct timeval64 *tv)
{
	struct timespec64 now;
	getnstimeofday64(&now);
	tv->tv_sec = now.tv_sec;
	tv->tv_usec = now.tv_nsec / NSEC_PER_USEC;
}

struct timespec64 current_kernel_time64(void)
{
	const struct timekeeper_record *tk = tk_live();
	struct timespec64 now;
	unsigned seq;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		now = tk_wall(tk);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return now;
}

struct timespec64 get_monotonic_coarse64(void)
{
	const struct timekeeper_record *tk = tk_live();
	struct timespec64 now, mono;
	unsigned seq;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		now = tk_wall(tk);
		mono = tk->wall_to_monotonic;
	} while (read_seqcount_retry(&tk_core.seq, seq));
	set_normalized_timespec(&now, now.tv_sec + mono.tv_sec, now.tv_nsec + mono.tv_nsec);
	return now;
}

void getrawmonotonic64(struct timespec64 *ts)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	s64 sec;
	u64 nsecs;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		sec = tk->raw_sec;
		nsecs = reader_ns(&tk->raw);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	ts->tv_sec = sec + (s64)(nsecs / NSEC_PER_SEC);
	ts->tv_nsec = (s64)(nsecs % NSEC_PER_SEC);
}

void getboottime64(struct timespec64 *ts)
{
	const struct timekeeper_record *tk = tk_live();
	*ts = ktime_to_timespec64(tk->offs_real - tk->offs_boot);
}

u64 ktime_get_mono_fast_ns(void)
{
	return fast_reader_ns(&fast_mono);
}

u64 ktime_get_raw_fast_ns(void)
{
	return fast_reader_ns(&fast_raw);
}

u64 ktime_get_boot_fast_ns(void)
{
	return ktime_get_mono_fast_ns() + (u64)READ_ONCE(tk_live()->offs_boot);
}

u32 ktime_get_resolution_ns(void)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	u32 nsecs;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		nsecs = tk->mono.mult >> tk->mono.shift;
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return nsecs;
}

void timekeeping_coarse_time_unlocked(struct timespec64 *ts)
{
	*ts = tk_wall(tk_live());
}

ktime_t ktime_get_and_offsets(unsigned int *cwsseq, ktime_t *offs_real, ktime_t *offs_boot,
                              ktime_t *offs_tai)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	ktime_t base;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		base = tk->mono.base + (ktime_t)reader_ns(&tk->mono);
		if (*cwsseq != tk->clock_was_set_seq) {
			*cwsseq = tk->clock_was_set_seq;
			*offs_real = tk->offs_real;
			*offs_boot = tk->offs_boot;
			*offs_tai = tk->offs_tai;
		}
		// From a pending leap second on, the real clock is a second back.
		if (base >= tk->next_leap_ktime)
			*offs_real = tk->offs_real - ktime_set(1, 0);
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return base;
}

u64 timekeeping_max_idle_ns(void)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	u64 ns;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		ns = tk->mono.clock->max_idle_ns;
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return ns;
}

bool timekeeping_hres_capable(void)
{
	const struct timekeeper_record *tk = tk_live();
	unsigned seq;
	bool ret;
	do {
		seq = read_seqcount_begin(&tk_core.seq);
		ret = tk->mono.clock->flags & CLOCK_SOURCE_VALID_FOR_HRES;
	} while (read_seqcount_retry(&tk_core.seq, seq));
	return ret;
}

// Writers.

int do_settimeofday64(const struct timespec64 *ts)
{
	struct timekeeper_record *tk = tk_live();
	unsigned long flags;
	int ret = 0;

	if (!timespec64_valid_strict(ts))
		return -EINVAL;

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	timekeeping_forward(tk);
	struct timespec64 delta = timespec64_sub(*ts, tk_wall(tk));
	// A time before the moment the system booted cannot be set.
	if (timespec64_compare(&tk->wall_to_monotonic, &delta) > 0) {
		ret = -EINVAL;
	} else {
		timekeeping_set_wall_to_mono(tk, timespec64_sub(tk->wall_to_monotonic, delta));
		tk_wall_set(tk, ts);
	}
	timekeeping_publish(tk, TK_CLEAR_NTP | TK_MIRROR | TK_CLOCK_WAS_SET);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	clock_set_notify();
	return ret;
}

int timekeeping_inject_offset(const struct timespec64 *ts)
{
	struct timekeeper_record *tk = tk_live();
	unsigned long flags;
	int ret = 0;

	if (ts->tv_nsec < 0 || ts->tv_nsec >= NSEC_PER_SEC)
		return -EINVAL;

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	timekeeping_forward(tk);
	struct timespec64 moved = timespec64_add(tk_wall(tk), *ts);
	if (timespec64_compare(&tk->wall_to_monotonic, ts) > 0 || !timespec64_valid_strict(&moved)) {
		ret = -EINVAL;
	} else {
		tk_wall_add(tk, ts);
		timekeeping_set_wall_to_mono(tk, timespec64_sub(tk->wall_to_monotonic, *ts));
	}
	timekeeping_publish(tk, TK_CLEAR_NTP | TK_MIRROR | TK_CLOCK_WAS_SET);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	clock_set_notify();
	return ret;
}

void timekeeping_add_sleep_time(const struct timespec64 *delta)
{
	struct timekeeper_record *tk = tk_live();
	unsigned long flags;

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	timekeeping_forward(tk);
	timekeeping_inject_sleep(tk, delta);
	timekeeping_publish(tk, TK_CLEAR_NTP | TK_MIRROR | TK_CLOCK_WAS_SET);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	clock_set_notify();
}

int timekeeping_clock_adjust(struct kernel_timex *txc, const struct timespec64 *wall)
{
	struct timekeeper_record *tk = tk_live();
	unsigned long flags;

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	s32 tai = tk->tai_sec;
	s32 old_tai = tai;
	int ret = clock_adjust_apply(txc, wall, tk->wall_sec, &tai);
	if (tai != old_tai) {
		timekeeping_set_tai_offset(tk, tai);
		timekeeping_publish(tk, TK_MIRROR | TK_CLOCK_WAS_SET);
	}
	timekeeping_update_leap_state(tk);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	if (tai != old_tai)
		clock_set_notify();
	return ret;
}

int pvclock_gtod_register_notifier(struct notifier_entry *nb)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	int ret = raw_notifier_chain_register(&pvclock_gtod_chain, nb);
	raw_notifier_call_chain(&pvclock_gtod_chain, 1, tk_live());
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	return ret;
}

int pvclock_gtod_unregister_notifier(struct notifier_entry *nb)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	int ret = raw_notifier_chain_unregister(&pvclock_gtod_chain, nb);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
	return ret;
}

bool timekeeping_has_persistent_clock(void)
{
	return persistent_clock_exists;
}

void timekeeping_persistent_clock_seen(void)
{
	persistent_clock_exists = true;
}

void persistent_clock_read(struct timespec64 *ts)
{
	ts->tv_sec = 0;
	ts->tv_nsec = 0;
}

void boot_clock_read(struct timespec64 *ts)
{
	ts->tv_sec = 0;
	ts->tv_nsec = 0;
}

int timekeeping_switch_clocksource(struct clocksource *clock)
{
	struct timekeeper_record *tk = tk_live();

	if (tk->mono.clock == clock)
		return 0;
	stop_machine(clocksource_swap, clock, nullptr);
	tick_clock_notify();
	return tk->mono.clock == clock ? 0 : -1;
}

void __init timekeeping_boot_setup(void)
{
	struct timekeeper_record *tk = tk_live();
	struct timespec64 now, boot, wtm;
	unsigned long flags;

	persistent_clock_read(&now);
	boot_time_checked(&now, "Persistent clock");
	if (now.tv_sec || now.tv_nsec)
		persistent_clock_exists = true;
	boot_clock_read(&boot);
	boot_time_checked(&boot, "Boot clock");

	raw_spin_lock_irqsave(&timekeeper_lock, flags);
	write_seqcount_begin(&tk_core.seq);
	ntp_reset();
	struct clocksource *clock = clocksource_default_clock();
	if (clock->enable)
		clock->enable(clock);
	timekeeping_install_clocksource(tk, clock);
	tk_wall_set(tk, &now);
	tk->raw_sec = 0;
	if (!boot.tv_sec && !boot.tv_nsec)
		boot = tk_wall(tk);
	set_normalized_timespec(&wtm, -boot.tv_sec, -boot.tv_nsec);
	timekeeping_set_wall_to_mono(tk, wtm);
	timekeeping_publish(tk, TK_MIRROR | TK_CLOCK_WAS_SET);
	write_seqcount_end(&tk_core.seq);
	raw_spin_unlock_irqrestore(&timekeeper_lock, flags);
}

}
