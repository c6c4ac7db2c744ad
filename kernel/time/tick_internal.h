// What the parts of the time code ask of each other around the tick: the
// per-CPU tick devices and tickless records, the periodic and one-shot tick
// set-up, the broadcast service, and the hooks between the timer wheel, the
// hrtimer queues, timekeeping and the tickless logic.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/ktime.h>
#include <zorva/hrtimer.h>
#include <zorva/tick.h>
#include <zorva/time64.h>

struct clockevent_device;
struct cpumask;

enum tick_nohz_mode {
	NOHZ_MODE_INACTIVE = 0,
	NOHZ_MODE_LOWRES = 1,
	NOHZ_MODE_HIGHRES = 2,
};

// A CPU's tickless record.
struct tick_sched {
	struct hrtimer sched_timer;   // emulates the tick in high-resolution mode
	unsigned long check_clocks;   // bit 0: one-shot mode may have become possible
	enum tick_nohz_mode nohz_mode;
	unsigned int inidle : 1;
	unsigned int tick_stopped : 1;
	unsigned int idle_active : 1;
	unsigned int do_timer_last : 1;
	ktime_t last_tick;
	ktime_t next_tick;
	unsigned long idle_jiffies;
	unsigned long idle_calls;
	unsigned long idle_sleeps;
	ktime_t idle_entrytime;
	ktime_t idle_waketime;
	ktime_t idle_exittime;
	ktime_t idle_sleeptime;
	ktime_t iowait_sleeptime;
	ktime_t sleep_length;
	unsigned long last_jiffies;
	u64 next_timer;
	ktime_t idle_expires;
	unsigned long tick_dep_mask;
};

// The timekeeping CPU: the one that advances jiffies.
#define TICK_DO_TIMER_NONE -1
#define TICK_DO_TIMER_BOOT -2

__BEGIN_C
extern int tick_do_timer_cpu;
// Some CPU runs tickless (low- or high-resolution mode).
extern bool tick_nohz_active;
// Monotonic time of the next periodic tick (under jiffies_lock).
extern ktime_t tick_next_period;
extern ktime_t tick_period;

// Per-CPU records.
struct tick_device *tick_device_of(unsigned int cpu);
struct tick_sched *tick_sched_of(unsigned int cpu);
struct hrtimer_cpu_record *hrtimer_cpu_of(unsigned int cpu);

// Tick core.
void tick_check_new_device(struct clockevent_device *dev);
bool tick_check_replacement(struct clockevent_device *curdev, struct clockevent_device *newdev);
void tick_install_replacement(struct clockevent_device *dev);
void tick_handle_periodic(struct clockevent_device *dev);
void tick_handle_periodic_broadcast(struct clockevent_device *dev);
// A new frequency for a device, with the caller holding its lock.
int clockevents_update_freq_locked(struct clockevent_device *dev, u32 freq);
void tick_setup_periodic(struct clockevent_device *dev, int broadcast);
int tick_switch_to_oneshot(void (*handler)(struct clockevent_device *));
void tick_setup_oneshot(struct clockevent_device *newdev,
                        void (*handler)(struct clockevent_device *), ktime_t next_event);
int tick_program_event(ktime_t expires, int force);
void tick_resume_oneshot(void);
bool tick_is_oneshot_available(void);
bool tick_oneshot_mode_active(void);
void tick_suspend_local(void);
void tick_resume_local(void);
void tick_suspend(void);
void tick_resume(void);
void tick_shutdown(unsigned int cpu);
bool tick_is_broadcast_device(struct clockevent_device *dev);
void tick_noop_handler(struct clockevent_device *dev);

// Broadcast.
void tick_broadcast_boot_setup(void);
void tick_install_broadcast_device(struct clockevent_device *dev);
int tick_device_uses_broadcast(struct clockevent_device *dev, int cpu);
void tick_broadcast_irq_entry_check(void);
void tick_broadcast_switch_to_oneshot(void);
bool tick_broadcast_oneshot_active(void);
bool tick_broadcast_oneshot_available(void);
int tick_broadcast_update_freq(struct clockevent_device *dev, u32 freq);
void tick_broadcast_suspend(void);
bool tick_resume_check_broadcast(void);
void tick_broadcast_resume(void);
void tick_broadcast_offline(unsigned int cpu);
struct tick_device *tick_broadcast_device_get(void);
struct cpumask *tick_broadcast_mask_get(void);
struct cpumask *tick_broadcast_oneshot_mask_get(void);

// Tickless logic.
void tick_nohz_full_setup(void);
// Stops this CPU's tick until its next event; the expiry chosen (0: the
// tick keeps running).
ktime_t tick_stop_sched_tick(struct tick_sched *ts, ktime_t now, int cpu);
int tick_check_oneshot_change(int allow_nohz);
void tick_oneshot_notify(void);
void tick_clock_notify(void);
void tick_setup_sched_timer(void);
void tick_cancel_sched_timer(int cpu);
void tick_sleep_time_account(const struct timespec64 *t);
// The per-tick work of the jiffies update (timekeeping CPU only).
void tick_jiffies_update(ktime_t now);
// The sleep-time histogram: counts per whole-second bit length.
unsigned int tick_sleep_time_bucket(int bucket);
// The debugfs "sleep_time" text into buf; its length.
size_t tick_sleep_time_show(char *buf, size_t size);

// Timer wheel and hrtimer hooks of the tick.
void tick_process_times(int user_tick);
u64 wheel_next_event(unsigned long basej, u64 basem);
void wheel_leave_idle(void);
void wheel_migration_update(bool update_nohz);
void hrtimer_tick_interrupt(struct clockevent_device *dev);
void hrtimer_tick_poll(void);
u64 hrtimer_next_event_lowres(void);
__END_C
