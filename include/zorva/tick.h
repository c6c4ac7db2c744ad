// The tick: each CPU's periodic timer interrupt (jiffies, process time, the
// scheduler tick) and its suspension while the CPU idles. What the idle
// loop, the interrupt entry and exit, the scheduler and the CPU-idle drivers
// call.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/ktime.h>

struct clockevent_device;
struct cpumask;

enum tick_device_mode {
	TICKDEV_MODE_PERIODIC = 0,
	TICKDEV_MODE_ONESHOT = 1,
};

// A CPU's tick device (or the broadcast device).
struct tick_device {
	struct clockevent_device *evtdev;
	enum tick_device_mode mode;
};

// Reasons that keep a CPU's tick running.
enum tick_dep_bits {
	TICK_DEP_BIT_POSIX_TIMER = 0,
	TICK_DEP_BIT_PERF_EVENTS = 1,
	TICK_DEP_BIT_SCHED = 2,
	TICK_DEP_BIT_CLOCK_UNSTABLE = 3,
};

// tick_broadcast_control modes.
enum tick_broadcast_mode {
	TICK_BROADCAST_OFF = 0,
	TICK_BROADCAST_ON = 1,
	TICK_BROADCAST_FORCE = 2,
};

// tick_broadcast_oneshot_control states.
enum tick_broadcast_state {
	TICK_BROADCAST_EXIT = 0,
	TICK_BROADCAST_ENTER = 1,
};

__BEGIN_C
// The idle loop: at the top of each pass (the tick may stop) and at its
// end (a stopped tick restarts and the idle period is accounted).
void tick_idle_enter(void);
void tick_idle_exit(void);
// Whether this CPU's wake-up was delegated to the broadcast device and its
// event has already passed (the idle loop then polls).
bool tick_broadcast_expired(void);
// Interrupt entry and exit on an idle CPU: catch the tick up, and let it
// stop again afterwards.
void tick_irq_enter_hook(void);
void tick_nohz_irq_exit_hook(void);
// The scheduler's task-switch hook (full dynticks).
void tick_task_switch_hook(void);
// Whether this CPU's periodic tick is stopped now.
bool tick_stopped_on_this_cpu(void);

// Idle and I/O-wait time of a CPU in microseconds, or -1 while tickless
// operation is off; with last_update_time, brought up to now.
u64 get_cpu_idle_time_us(int cpu, u64 *last_update_time);
u64 get_cpu_iowait_time_us(int cpu, u64 *last_update_time);

// Dependencies that keep the tick running.
void tick_dep_set_global(enum tick_dep_bits bit);
void tick_dep_clear_global(enum tick_dep_bits bit);
void tick_dep_set_cpu(int cpu, enum tick_dep_bits bit);
void tick_dep_clear_cpu(int cpu, enum tick_dep_bits bit);

// Broadcast for CPUs whose timer stops in deep idle states.
int tick_broadcast_control(enum tick_broadcast_mode mode);
// 0 when the CPU may enter (or has left) a state in which its timer stops,
// -EBUSY when it must not.
int tick_broadcast_oneshot_control(enum tick_broadcast_state state);
// The timer broadcast interrupt (IPI 4) arrived: run this CPU's tick.
void tick_broadcast_receive(void);
// Suspend-to-idle, on each CPU.
void tick_freeze(void);
void tick_unfreeze(void);

// CPU hot-unplug: the dying CPU hands on the jiffies duty; after its death
// its broadcast event moves here.
void tick_do_timer_handover(void);
void tick_broadcast_take_over_from_dead_cpu(int cpu);

// Full dynticks ("nohz_full="): whether any CPU runs without a tick while
// busy, and which.
extern bool tick_nohz_full_running;
bool tick_nohz_full_cpu(unsigned int cpu);
// CPUs that keep doing the system's periodic work.
extern struct cpumask *housekeeping_mask;
// The broadcast masks and full dynticks, at start-up.
void tick_boot_setup(void);
// The clock-event devices of a dead CPU are released.
void clockevents_release_dead_cpu(int cpu);
__END_C
