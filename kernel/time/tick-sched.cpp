// Tickless operation and the scheduler tick: the per-CPU tick hrtimer of
// high-resolution mode and the one-shot handler of low-resolution tickless
// mode; stopping the tick when a CPU idles (programming its next real event
// instead) and restarting it; keeping jiffies right while the timekeeping
// CPU sleeps; idle and I/O-wait time accounting; the dependencies that keep
// the tick running; full dynticks; and the histogram of system sleeps.
#include <zorva/tick.h>
#include <zorva/bitmap.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/clockchips.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/init.h>
#include <zorva/interrupt.h>
#include <zorva/irq_work.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/kstrtox.h>
#include <zorva/nmi.h>
#include <zorva/printk.h>
#include <zorva/profile.h>
#include <zorva/rcupdate.h>
#include <zorva/sched.h>
#include <zorva/loadavg.h>
#include <zorva/cputime.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/timekeeping.h>
#include <asm/irq.h>
#include <asm/ptrace.h>
#include <asm/smp.h>
#include "tick_internal.h"
#include "timekeeping_internal.h"

namespace {

// Monotonic time of the last jiffies update (under jiffies_lock).
ktime_t last_jiffies_update;
bool tick_nohz_enabled = true;
int sched_skew_tick;

struct cpumask nohz_full_mask;
struct cpumask housekeeping;
bool nohz_full_requested;
unsigned long tick_dep_global;

constexpr int kSleepBuckets = 32;
unsigned int sleep_time_bin[kSleepBuckets];

struct tick_sched *this_ts() { return tick_sched_of(smp_processor_id()); }

// Advances jiffies for every tick period since the last update.
void update_jiffies64(ktime_t now)
{
	if (now - READ_ONCE(last_jiffies_update) < tick_period)
		return;

	write_seqlock(&jiffies_lock);
	ktime_t delta = now - last_jiffies_update;
	if (delta < tick_period) {
		write_sequnlock(&jiffies_lock);
		return;
	}
	unsigned long ticks = 1;
	delta -= tick_period;
	last_jiffies_update += tick_period;
	if (delta >= tick_period) {
		u64 more = (u64)(delta / tick_period);
		ticks += more;
		last_jiffies_update += (ktime_t)more * tick_period;
	}
	jiffies_advance(ticks);
	tick_next_period = last_jiffies_update + tick_period;
	write_sequnlock(&jiffies_lock);
	timekeeping_tick_update();
}

ktime_t jiffy_update_init()
{
	write_seqlock(&jiffies_lock);
	if (last_jiffies_update == 0)
		last_jiffies_update = tick_next_period;
	ktime_t period = last_jiffies_update;
	write_sequnlock(&jiffies_lock);
	return period;
}

// The timekeeping duty: taken when nobody holds it (except by a full
// dynticks CPU), done by the holder.
void sched_do_timer(ktime_t now)
{
	int cpu = (int)smp_processor_id();
	if (tick_do_timer_cpu == TICK_DO_TIMER_NONE && !tick_nohz_full_cpu((unsigned int)cpu))
		tick_do_timer_cpu = cpu;
	if (tick_do_timer_cpu == cpu)
		update_jiffies64(now);
}

void sched_handle(struct tick_sched *ts, struct pt_regs *regs)
{
	if (!regs) {
		ts->next_tick = 0;
		return;
	}
	if (ts->tick_stopped) {
		softlockup_touch_sched();
		if (is_idle_task(current))
			ts->idle_jiffies++;
		// The next stop decision reprograms.
		ts->next_tick = 0;
	}
	tick_process_times(user_mode(regs));
	profile_tick(CPU_PROFILING);
}

enum hrtimer_restart sched_timer_fn(struct hrtimer *timer)
{
	struct tick_sched *ts = container_of(timer, struct tick_sched, sched_timer);
	ktime_t now = ktime_get();

	sched_do_timer(now);
	sched_handle(ts, get_irq_regs());
	// A stopped tick is not re-armed.
	if (ts->tick_stopped)
		return HRTIMER_NORESTART;
	hrtimer_forward(timer, now, tick_period);
	return HRTIMER_RESTART;
}

// The tick device's handler in low-resolution tickless mode.
void nohz_handler(struct clockevent_device *dev)
{
	struct tick_sched *ts = this_ts();
	ktime_t now = ktime_get();

	dev->next_event = KTIME_MAX;
	sched_do_timer(now);
	sched_handle(ts, get_irq_regs());
	if (ts->tick_stopped)
		return;
	hrtimer_forward(&ts->sched_timer, now, tick_period);
	tick_program_event(hrtimer_get_expires(&ts->sched_timer), 1);
}

void nohz_activate(struct tick_sched *ts, enum tick_nohz_mode mode)
{
	if (!tick_nohz_enabled)
		return;
	ts->nohz_mode = mode;
	if (!tick_nohz_active) {
		tick_nohz_active = true;
		wheel_migration_update(true);
	}
}

void switch_to_nohz_lowres()
{
	struct tick_sched *ts = this_ts();

	if (!tick_nohz_enabled)
		return;
	if (tick_switch_to_oneshot(nohz_handler))
		return;
	hrtimer_init(&ts->sched_timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	hrtimer_set_expires(&ts->sched_timer, jiffy_update_init());
	hrtimer_forward(&ts->sched_timer, ktime_get(), tick_period);
	tick_program_event(hrtimer_get_expires(&ts->sched_timer), 1);
	nohz_activate(ts, NOHZ_MODE_LOWRES);
}

void update_time_stats(int cpu, struct tick_sched *ts, ktime_t now, u64 *last_update_time)
{
	if (ts->idle_active) {
		ktime_t delta = now - ts->idle_entrytime;
		if (sched_cpu_iowait_count(cpu) > 0)
			ts->iowait_sleeptime += delta;
		else
			ts->idle_sleeptime += delta;
		ts->idle_entrytime = now;
	}
	if (last_update_time)
		*last_update_time = (u64)ktime_to_us(now);
}

void stop_idle(struct tick_sched *ts, ktime_t now)
{
	update_time_stats((int)smp_processor_id(), ts, now, nullptr);
	ts->idle_active = 0;
}

ktime_t start_idle(struct tick_sched *ts)
{
	ktime_t now = ktime_get();
	ts->idle_entrytime = now;
	ts->idle_active = 1;
	return now;
}

void update_jiffies_from_irq(ktime_t now)
{
	unsigned long flags;
	this_ts()->idle_waketime = now;
	local_irq_save(flags);
	update_jiffies64(now);
	local_irq_restore(flags);
	touch_softlockup_watchdog();
}

bool can_stop_idle_tick(int cpu, struct tick_sched *ts)
{
	if (!cpu_online((unsigned int)cpu)) {
		// A CPU on its way out keeps ticking and hands on the duty.
		if (cpu == tick_do_timer_cpu)
			tick_do_timer_cpu = TICK_DO_TIMER_NONE;
		ts->next_tick = 0;
		return false;
	}
	if (ts->nohz_mode == NOHZ_MODE_INACTIVE) {
		ts->sleep_length = TICK_NSEC;
		return false;
	}
	if (need_resched())
		return false;
	unsigned int pending = softirq_pending_mask();
	if (pending) {
		static int reported;
		if (reported < 10 && (pending & ~(1U << RCU_SOFTIRQ))) {
			printk(KERN_WARNING "NOHZ: local_softirq_pending %02x\n", pending);
			reported++;
		}
		return false;
	}
	if (tick_nohz_full_running) {
		// Full dynticks needs a CPU that keeps the time.
		if (tick_do_timer_cpu == cpu || tick_do_timer_cpu == TICK_DO_TIMER_NONE)
			return false;
	}
	return true;
}

void nohz_restart(struct tick_sched *ts, ktime_t now)
{
	hrtimer_cancel(&ts->sched_timer);
	hrtimer_set_expires(&ts->sched_timer, ts->last_tick);
	hrtimer_forward(&ts->sched_timer, now, tick_period);
	if (ts->nohz_mode == NOHZ_MODE_HIGHRES)
		hrtimer_start_range_ns(&ts->sched_timer, hrtimer_get_expires(&ts->sched_timer), 0,
		                       HRTIMER_MODE_ABS_PINNED);
	else
		tick_program_event(hrtimer_get_expires(&ts->sched_timer), 1);
	ts->next_tick = 0;
}

void restart_sched_tick(struct tick_sched *ts, ktime_t now)
{
	update_jiffies64(now);
	cfs_cpu_load_nohz_stop();
	sched_loadavg_nohz_exit();
	wheel_leave_idle();
	touch_softlockup_watchdog();
	ts->tick_stopped = 0;
	ts->idle_exittime = now;
	nohz_restart(ts, now);
}

void tick_stopped_hook(int success, int dependency)
{
	// The "tick_stop" trace event belongs here once tracing exists.
	(void)success;
	(void)dependency;
}

int first_dependency(unsigned long mask)
{
	for (int bit = TICK_DEP_BIT_POSIX_TIMER; bit <= TICK_DEP_BIT_CLOCK_UNSTABLE; bit++) {
		if (mask & (1UL << bit))
			return 1 << bit;
	}
	return 0;
}

bool can_stop_full_tick(int cpu, struct tick_sched *ts)
{
	if (!cpu_online((unsigned int)cpu))
		return false;
	int dep = first_dependency(READ_ONCE(tick_dep_global) | READ_ONCE(ts->tick_dep_mask));
	if (dep) {
		tick_stopped_hook(0, dep);
		return false;
	}
	return true;
}

void full_update_tick(struct tick_sched *ts)
{
	int cpu = (int)smp_processor_id();

	if (!tick_nohz_full_cpu((unsigned int)cpu))
		return;
	if (!ts->tick_stopped && ts->nohz_mode == NOHZ_MODE_INACTIVE)
		return;
	if (can_stop_full_tick(cpu, ts))
		tick_stop_sched_tick(ts, ktime_get(), cpu);
	else if (ts->tick_stopped)
		restart_sched_tick(ts, ktime_get());
}

void idle_enter_locked(struct tick_sched *ts)
{
	int cpu = (int)smp_processor_id();
	ktime_t now = start_idle(ts);

	if (!can_stop_idle_tick(cpu, ts))
		return;
	bool was_stopped = ts->tick_stopped;
	ts->idle_calls++;
	ktime_t expires = tick_stop_sched_tick(ts, now, cpu);
	if (expires > 0) {
		ts->idle_sleeps++;
		ts->idle_expires = expires;
	}
	if (!was_stopped && ts->tick_stopped) {
		ts->idle_jiffies = ts->last_jiffies;
		cfs_nohz_enter_idle(cpu);
	}
}

// Kicks a CPU so that it re-evaluates its tick: itself through irq_work.
struct irq_work nohz_full_kick;

void nohz_full_kick_func(struct irq_work *work)
{
	// The interrupt exit re-evaluates the tick.
}

void kick_full_cpus()
{
	if (!tick_nohz_full_running)
		return;
	// Other CPUs are reached by their reschedule interrupt once they run.
	if (cpumask_test_cpu(smp_processor_id(), &nohz_full_mask))
		irq_work_queue(&nohz_full_kick);
}

int __init nohz_setup(char *str)
{
	return kstrtobool(str, &tick_nohz_enabled) == 0;
}

int __init skew_tick_setup(char *str)
{
	get_option(&str, &sched_skew_tick);
	return 0;
}

int __init nohz_full_setup(char *str)
{
	cpumask_clear(&nohz_full_mask);
	if (bitmap_parselist(str, cpumask_bits(&nohz_full_mask), (int)nr_cpu_ids) < 0) {
		printk(KERN_WARNING "NO_HZ: Incorrect nohz_full cpumask\n");
		cpumask_clear(&nohz_full_mask);
		return 1;
	}
	nohz_full_requested = true;
	return 1;
}

} // namespace

__setup("nohz=", nohz_setup);
__setup("skew_tick=", skew_tick_setup);
__setup("nohz_full=", nohz_full_setup);

extern "C" {

bool tick_nohz_active;
bool tick_nohz_full_running;
struct cpumask *housekeeping_mask = &housekeeping;

ktime_t tick_stop_sched_tick(struct tick_sched *ts, ktime_t now, int cpu)
{
	struct clockevent_device *dev = tick_device_of((unsigned int)cpu)->evtdev;
	u64 basemono, next_tick, next_rcu = KTIME_MAX, delta, expires;
	unsigned long basejiff;
	unsigned seq;
	ktime_t tick;

	do {
		seq = read_seqbegin(&jiffies_lock);
		basemono = (u64)last_jiffies_update;
		basejiff = jiffies;
	} while (read_seqretry(&jiffies_lock, seq));
	ts->last_jiffies = basejiff;

	if (rcu_cpu_needs_tick(basemono, &next_rcu) || irq_work_keeps_tick()) {
		next_tick = basemono + TICK_NSEC;
	} else {
		u64 next_tmr = wheel_next_event(basejiff, basemono);
		ts->next_timer = next_tmr;
		next_tick = next_rcu < next_tmr ? next_rcu : next_tmr;
	}

	// An event within the next tick period: keep ticking.
	delta = next_tick - basemono;
	if (delta <= (u64)TICK_NSEC) {
		wheel_leave_idle();
		if (!ts->tick_stopped) {
			tick = 0;
			goto out;
		}
	}

	// The timekeeping CPU gives up its duty and sleeps no longer than the
	// clock source allows; others sleep until their next event.
	delta = timekeeping_max_idle_ns();
	if (cpu == tick_do_timer_cpu) {
		tick_do_timer_cpu = TICK_DO_TIMER_NONE;
		ts->do_timer_last = 1;
	} else if (tick_do_timer_cpu != TICK_DO_TIMER_NONE) {
		delta = KTIME_MAX;
		ts->do_timer_last = 0;
	} else if (!ts->do_timer_last) {
		delta = KTIME_MAX;
	}
	if (!ts->inidle) {
		u64 limit = sched_tick_max_deferment();
		if (limit < delta)
			delta = limit;
	}
	expires = delta < (u64)KTIME_MAX - basemono ? basemono + delta : (u64)KTIME_MAX;
	if (next_tick < expires)
		expires = next_tick;
	tick = (ktime_t)expires;

	// The same expiry as last time: the device is already programmed.
	if (ts->tick_stopped && tick == ts->next_tick) {
		if (tick == KTIME_MAX || ts->next_tick == hrtimer_get_expires(&ts->sched_timer))
			goto out;
		static bool said;
		if (!said) {
			said = true;
			WARN_ON_ONCE(1);
			printk("basemono: %llu ts->next_tick: %llu dev->next_event: %llu timer->active: %d "
			       "timer->expires: %llu\n",
			       basemono, (u64)ts->next_tick, (u64)dev->next_event,
			       hrtimer_active(&ts->sched_timer), (u64)hrtimer_get_expires(&ts->sched_timer));
		}
	}

	if (!ts->tick_stopped) {
		sched_loadavg_nohz_enter();
		cfs_cpu_load_nohz_start();
		ts->last_tick = hrtimer_get_expires(&ts->sched_timer);
		ts->tick_stopped = 1;
		tick_stopped_hook(1, 0);
	}
	ts->next_tick = tick;

	if (tick == KTIME_MAX) {
		// Nothing to wake for: the low-resolution device stops itself on
		// the next program request.
		if (ts->nohz_mode == NOHZ_MODE_HIGHRES)
			hrtimer_cancel(&ts->sched_timer);
		goto out;
	}
	hrtimer_set_expires(&ts->sched_timer, tick);
	if (ts->nohz_mode == NOHZ_MODE_HIGHRES)
		hrtimer_start_range_ns(&ts->sched_timer, tick, 0, HRTIMER_MODE_ABS_PINNED);
	else
		tick_program_event(tick, 1);
out:
	ts->sleep_length = dev->next_event - now;
	return tick;
}

void tick_jiffies_update(ktime_t now)
{
	update_jiffies64(now);
}

int tick_check_oneshot_change(int allow_nohz)
{
	struct tick_sched *ts = this_ts();

	if (!test_and_clear_bit(0, &ts->check_clocks))
		return 0;
	if (ts->nohz_mode != NOHZ_MODE_INACTIVE)
		return 0;
	if (!timekeeping_hres_capable() || !tick_is_oneshot_available())
		return 0;
	if (!allow_nohz)
		return 1;
	switch_to_nohz_lowres();
	return 0;
}

void tick_oneshot_notify(void)
{
	set_bit(0, &this_ts()->check_clocks);
}

void tick_clock_notify(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		set_bit(0, &tick_sched_of(cpu)->check_clocks);
}

void tick_setup_sched_timer(void)
{
	struct tick_sched *ts = this_ts();
	ktime_t now = ktime_get();

	hrtimer_init(&ts->sched_timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	ts->sched_timer.function = sched_timer_fn;
	hrtimer_set_expires(&ts->sched_timer, jiffy_update_init());
	// Spread the CPUs' ticks over half a tick period.
	if (sched_skew_tick) {
		u64 offset = (u64)(tick_period >> 1) / num_possible_cpus();
		hrtimer_add_expires_ns(&ts->sched_timer, offset * smp_processor_id());
	}
	hrtimer_forward(&ts->sched_timer, now, tick_period);
	hrtimer_start_range_ns(&ts->sched_timer, hrtimer_get_expires(&ts->sched_timer), 0,
	                       HRTIMER_MODE_ABS_PINNED);
	nohz_activate(ts, NOHZ_MODE_HIGHRES);
}

void tick_cancel_sched_timer(int cpu)
{
	struct tick_sched *ts = tick_sched_of((unsigned int)cpu);
	if (ts->sched_timer.base)
		hrtimer_cancel(&ts->sched_timer);
	memset(ts, 0, sizeof(*ts));
}

void tick_idle_enter(void)
{
	WARN_ON_ONCE(irqs_disabled());
	local_irq_disable();
	struct tick_sched *ts = this_ts();
	ts->inidle = 1;
	idle_enter_locked(ts);
	local_irq_enable();
}

void tick_idle_exit(void)
{
	struct tick_sched *ts;
	ktime_t now = 0;

	local_irq_disable();
	ts = this_ts();
	WARN_ON_ONCE(!ts->inidle);
	ts->inidle = 0;
	if (ts->idle_active || ts->tick_stopped)
		now = ktime_get();
	if (ts->idle_active)
		stop_idle(ts, now);
	if (ts->tick_stopped) {
		restart_sched_tick(ts, now);
		unsigned long ticks = jiffies - ts->idle_jiffies;
		if (ticks && ticks < (unsigned long)LONG_MAX)
			cputime_charge_idle_ticks(ticks);
	}
	local_irq_enable();
}

void tick_irq_enter_hook(void)
{
	struct tick_sched *ts = this_ts();

	tick_broadcast_irq_entry_check();
	if (!ts->idle_active && !ts->tick_stopped)
		return;
	ktime_t now = ktime_get();
	if (ts->idle_active)
		stop_idle(ts, now);
	if (ts->tick_stopped)
		update_jiffies_from_irq(now);
}

void tick_nohz_irq_exit_hook(void)
{
	struct tick_sched *ts = this_ts();
	if (ts->inidle)
		idle_enter_locked(ts);
	else
		full_update_tick(ts);
}

void tick_task_switch_hook(void)
{
	unsigned long flags;

	if (!tick_nohz_full_cpu(smp_processor_id()))
		return;
	local_irq_save(flags);
	struct tick_sched *ts = this_ts();
	if (ts->tick_stopped && first_dependency(READ_ONCE(tick_dep_global)))
		kick_full_cpus();
	local_irq_restore(flags);
}

bool tick_stopped_on_this_cpu(void)
{
	return this_ts()->tick_stopped;
}

bool tick_nohz_full_cpu(unsigned int cpu)
{
	return tick_nohz_full_running && cpumask_test_cpu(cpu, &nohz_full_mask);
}

u64 get_cpu_idle_time_us(int cpu, u64 *last_update_time)
{
	struct tick_sched *ts = tick_sched_of((unsigned int)cpu);
	ktime_t idle;

	if (!tick_nohz_active)
		return (u64)-1;
	ktime_t now = ktime_get();
	if (last_update_time) {
		update_time_stats(cpu, ts, now, last_update_time);
		idle = ts->idle_sleeptime;
	} else if (ts->idle_active && !sched_cpu_iowait_count(cpu)) {
		idle = ts->idle_sleeptime + (now - ts->idle_entrytime);
	} else {
		idle = ts->idle_sleeptime;
	}
	return (u64)ktime_to_us(idle);
}

u64 get_cpu_iowait_time_us(int cpu, u64 *last_update_time)
{
	struct tick_sched *ts = tick_sched_of((unsigned int)cpu);
	ktime_t iowait;

	if (!tick_nohz_active)
		return (u64)-1;
	ktime_t now = ktime_get();
	if (last_update_time) {
		update_time_stats(cpu, ts, now, last_update_time);
		iowait = ts->iowait_sleeptime;
	} else if (ts->idle_active && sched_cpu_iowait_count(cpu) > 0) {
		iowait = ts->iowait_sleeptime + (now - ts->idle_entrytime);
	} else {
		iowait = ts->iowait_sleeptime;
	}
	return (u64)ktime_to_us(iowait);
}

void tick_dep_set_global(enum tick_dep_bits bit)
{
	unsigned long prev = __atomic_fetch_or(&tick_dep_global, 1UL << bit, __ATOMIC_SEQ_CST);
	if (!prev)
		kick_full_cpus();
}

void tick_dep_clear_global(enum tick_dep_bits bit)
{
	__atomic_fetch_and(&tick_dep_global, ~(1UL << bit), __ATOMIC_SEQ_CST);
}

void tick_dep_set_cpu(int cpu, enum tick_dep_bits bit)
{
	struct tick_sched *ts = tick_sched_of((unsigned int)cpu);
	unsigned long prev = __atomic_fetch_or(&ts->tick_dep_mask, 1UL << bit, __ATOMIC_SEQ_CST);
	if (prev || !tick_nohz_full_cpu((unsigned int)cpu))
		return;
	if (cpu == (int)smp_processor_id()) {
		irq_work_queue(&nohz_full_kick);
	} else if (!WARN_ON_ONCE(preempt_count() & NMI_MASK)) {
		sched_wake_nohz_cpu(cpu);
	}
}

void tick_dep_clear_cpu(int cpu, enum tick_dep_bits bit)
{
	__atomic_fetch_and(&tick_sched_of((unsigned int)cpu)->tick_dep_mask, ~(1UL << bit),
	                   __ATOMIC_SEQ_CST);
}

void tick_sleep_time_account(const struct timespec64 *t)
{
	int bucket = fls((u32)t->tv_sec);
	if (bucket > kSleepBuckets - 1)
		bucket = kSleepBuckets - 1;
	sleep_time_bin[bucket]++;
}

unsigned int tick_sleep_time_bucket(int bucket)
{
	return bucket >= 0 && bucket < kSleepBuckets ? sleep_time_bin[bucket] : 0;
}

size_t tick_sleep_time_show(char *buf, size_t size)
{
	size_t n = (size_t)snprintf(buf, size, "      time (secs)        count\n"
	                                       "------------------------------\n");
	for (int b = 0; b < kSleepBuckets && n < size; b++) {
		if (!sleep_time_bin[b])
			continue;
		unsigned int lower = b ? 1U << (b - 1) : 0;
		unsigned int upper = b < 32 ? (unsigned int)(1ULL << b) : 0;
		n += (size_t)snprintf(buf + n, size - n, "%10u - %-10u %4u\n", lower, upper,
		                      sleep_time_bin[b]);
	}
	return n < size ? n : size - 1;
}

// Full dynticks at start-up, after "nohz_full=" was parsed.
void __init tick_nohz_full_setup(void)
{
	if (!nohz_full_requested)
		return;
	if (!arm64_irq_work_has_interrupt()) {
		printk(KERN_WARNING "NO_HZ: Can't run full dynticks because arch doesn't support irq "
		       "work self-IPIs\n");
		cpumask_clear(&nohz_full_mask);
		cpumask_copy(&housekeeping, cpu_possible_mask);
		return;
	}
	int cpu = (int)smp_processor_id();
	if (cpumask_test_cpu((unsigned int)cpu, &nohz_full_mask)) {
		printk(KERN_WARNING "NO_HZ: Clearing %d from nohz_full range for timekeeping\n", cpu);
		cpumask_clear_cpu((unsigned int)cpu, &nohz_full_mask);
	}
	cpumask_andnot(&housekeeping, cpu_possible_mask, &nohz_full_mask);
	nohz_full_kick.func = nohz_full_kick_func;
	tick_nohz_full_running = true;
	printk(KERN_INFO "NO_HZ: Full dynticks CPUs: %*pbl.\n", (int)nr_cpu_ids,
	       cpumask_bits(&nohz_full_mask));
	WARN_ON(cpumask_empty(&housekeeping));
}

void __init tick_boot_setup(void)
{
	cpumask_copy(&housekeeping, cpu_possible_mask);
	tick_broadcast_boot_setup();
	tick_nohz_full_setup();
}

}
