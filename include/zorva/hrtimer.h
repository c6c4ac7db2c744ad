// High-resolution timers: a callback at a time in nanoseconds on one of four
// clocks (monotonic, real, boot, TAI). Each CPU keeps its timers in
// time-ordered queues, one per clock, and programs its clock event device
// for the earliest; until it has switched to high-resolution mode the
// periodic tick runs them, one tick late at most.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/ktime.h>
#include <zorva/seqlock.h>
#include <zorva/spinlock.h>
#include <zorva/timerqueue.h>

struct hrtimer_clock_queue;
struct hrtimer_cpu_record;
struct task_struct;

// Clock ids.
#define CLOCK_REALTIME 0
#define CLOCK_MONOTONIC 1
#define CLOCK_BOOTTIME 7
#define CLOCK_TAI 11
#define MAX_CLOCKS 16

enum hrtimer_mode {
	HRTIMER_MODE_ABS = 0x0,
	HRTIMER_MODE_REL = 0x1,
	HRTIMER_MODE_PINNED = 0x2,
	HRTIMER_MODE_ABS_PINNED = 0x2,
	HRTIMER_MODE_REL_PINNED = 0x3,
};

// What a callback returns.
enum hrtimer_restart {
	HRTIMER_NORESTART = 0,
	HRTIMER_RESTART = 1,
};

#define HRTIMER_STATE_INACTIVE 0x00
#define HRTIMER_STATE_ENQUEUED 0x01

struct hrtimer {
	struct timerqueue_node node; // expires: the hard expiry
	ktime_t softexpires;         // earliest time the callback may run
	enum hrtimer_restart (*function)(struct hrtimer *timer);
	struct hrtimer_clock_queue *base;
	u8 state;
};

// A timer that wakes a sleeping task; task is cleared when it fires.
struct hrtimer_wake_record {
	struct hrtimer timer;
	struct task_struct *task;
};

#define HRTIMER_MAX_CLOCK_BASES 4

enum hrtimer_queue_index {
	HRTIMER_BASE_MONOTONIC = 0,
	HRTIMER_BASE_REALTIME = 1,
	HRTIMER_BASE_BOOTTIME = 2,
	HRTIMER_BASE_TAI = 3,
};

struct hrtimer_clock_queue {
	struct hrtimer_cpu_record *cpu_base;
	int index;
	int clockid;
	struct timerqueue_head active;
	ktime_t (*get_time)(void);
	ktime_t offset; // this clock - monotonic time
};

struct hrtimer_cpu_record {
	raw_spinlock_t lock;
	seqcount_t seq;
	struct hrtimer *running;
	unsigned int cpu;
	unsigned int active_bases;
	unsigned int clock_was_set_seq;
	bool migration_enabled;
	bool nohz_active;
	unsigned int in_hrtirq : 1, hres_active : 1, hang_detected : 1;
	ktime_t expires_next;
	struct hrtimer *next_timer;
	unsigned int nr_events;
	unsigned int nr_retries;
	unsigned int nr_hangs;
	unsigned int max_hang_time;
	struct hrtimer_clock_queue clock_base[HRTIMER_MAX_CLOCK_BASES];
} __attribute__((aligned(64)));

static inline void hrtimer_set_expires_range_ns(struct hrtimer *timer, ktime_t time, u64 delta)
{
	timer->softexpires = time;
	timer->node.expires = ktime_add_safe(time, (ktime_t)delta);
}
static inline void hrtimer_set_expires(struct hrtimer *timer, ktime_t time)
{
	timer->node.expires = time;
	timer->softexpires = time;
}
static inline void hrtimer_add_expires_ns(struct hrtimer *timer, u64 ns)
{
	timer->node.expires = ktime_add_safe(timer->node.expires, (ktime_t)ns);
	timer->softexpires = ktime_add_safe(timer->softexpires, (ktime_t)ns);
}
static inline ktime_t hrtimer_get_expires(const struct hrtimer *timer) { return timer->node.expires; }
static inline ktime_t hrtimer_get_softexpires(const struct hrtimer *timer) { return timer->softexpires; }
static inline bool hrtimer_is_queued(const struct hrtimer *timer)
{
	return timer->state & HRTIMER_STATE_ENQUEUED;
}

__BEGIN_C
// 10,000,000 until the first CPU switches to high resolution, then 1.
extern unsigned int hrtimer_resolution;

void hrtimer_init(struct hrtimer *timer, int clock_id, enum hrtimer_mode mode);
void hrtimer_init_on_stack(struct hrtimer *timer, int clock_id, enum hrtimer_mode mode);
void destroy_hrtimer_on_stack(struct hrtimer *timer);
void hrtimer_start_range_ns(struct hrtimer *timer, ktime_t tim, u64 range_ns,
                            enum hrtimer_mode mode);
// 0: neither queued nor running; 1: dequeued; -1: the callback runs now.
int hrtimer_try_to_cancel(struct hrtimer *timer);
int hrtimer_cancel(struct hrtimer *timer);
// Moves the expiry past now by whole intervals; how many.
u64 hrtimer_forward(struct hrtimer *timer, ktime_t now, ktime_t interval);
ktime_t __hrtimer_get_remaining(const struct hrtimer *timer);
bool hrtimer_active(const struct hrtimer *timer);
void hrtimer_init_sleeper(struct hrtimer_wake_record *sl, struct task_struct *task);

// Sleeping on a high-resolution timer (the caller set its task state):
// 0 when the time ran out, -EINTR when woken earlier.
int schedule_hrtimeout_range(ktime_t *expires, u64 delta, enum hrtimer_mode mode);
int schedule_hrtimeout(ktime_t *expires, enum hrtimer_mode mode);
int schedule_hrtimeout_clock(ktime_t *expires, u64 delta, enum hrtimer_mode mode, int clock_id);
// The nanosleep of the hrtimer clocks: 0, -ERESTARTNOHAND,
// -ERESTART_RESTARTBLOCK or -EFAULT.
long hrtimer_sleep(const struct timespec64 *rqtp, enum hrtimer_mode mode, int clock_id);
struct restart_block;
// Copies the remaining time of an interrupted nanosleep out as its restart
// record says: -ERESTART_RESTARTBLOCK or -EFAULT.
long nanosleep_remaining_copyout(struct restart_block *restart, struct timespec64 *ts);
// Resumes an interrupted relative nanosleep until its stored expiry.
long hrtimer_sleep_restart(struct restart_block *restart);

// CPU hot-plug: a CPU's queues before it comes up; a dead CPU's timers
// moved to this CPU.
int hrtimer_cpu_prepare(unsigned int cpu);
int hrtimer_cpu_dead(unsigned int cpu);

// After the wall clock, the TAI offset or a leap second changed: every
// CPU reprograms for the moved clocks. The later form may be used where
// sleeping is not allowed.
void clock_set_notify(void);
void clock_set_notify_later(void);
// After system resume, with interrupts off.
void hrtimers_resume(void);
// The boot CPU's queues, at start-up.
void boot_cpu_timer_bases_setup(void);
__END_C

static inline void hrtimer_start(struct hrtimer *timer, ktime_t tim, enum hrtimer_mode mode)
{
	hrtimer_start_range_ns(timer, tim, 0, mode);
}

static inline u64 hrtimer_forward_now(struct hrtimer *timer, ktime_t interval)
{
	return hrtimer_forward(timer, timer->base->get_time(), interval);
}

static inline void hrtimer_restart(struct hrtimer *timer)
{
	hrtimer_start_range_ns(timer, timer->softexpires,
	                       (u64)(timer->node.expires - timer->softexpires), HRTIMER_MODE_ABS);
}
