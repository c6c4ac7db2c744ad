// Clock event devices: hardware (or a software stand-in) that raises an
// interrupt at a programmed time. Drivers register one per timer; the tick
// layer takes them as CPU tick devices or as the broadcast device and
// programs them in nanoseconds, converted to device ticks here.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/ktime.h>
#include <zorva/list.h>

struct cpumask;
struct module;

enum clock_event_state {
	CLOCK_EVT_STATE_DETACHED = 0,
	CLOCK_EVT_STATE_SHUTDOWN = 1,
	CLOCK_EVT_STATE_PERIODIC = 2,
	CLOCK_EVT_STATE_ONESHOT = 3,
	CLOCK_EVT_STATE_ONESHOT_STOPPED = 4,
};

#define CLOCK_EVT_FEAT_PERIODIC 0x000001
#define CLOCK_EVT_FEAT_ONESHOT 0x000002
#define CLOCK_EVT_FEAT_KTIME 0x000004
// Stops in deep idle states: the tick must come from a broadcast device.
#define CLOCK_EVT_FEAT_C3STOP 0x000008
#define CLOCK_EVT_FEAT_DUMMY 0x000010
// The interrupt may follow the CPU that needs the next event.
#define CLOCK_EVT_FEAT_DYNIRQ 0x000020
#define CLOCK_EVT_FEAT_PERCPU 0x000040
#define CLOCK_EVT_FEAT_HRTIMER 0x000080

struct clockevent_device {
	void (*event_handler)(struct clockevent_device *dev);
	int (*set_next_event)(unsigned long evt, struct clockevent_device *dev);
	int (*set_next_ktime)(ktime_t expires, struct clockevent_device *dev);
	ktime_t next_event;
	u64 max_delta_ns;
	u64 min_delta_ns;
	u32 mult; // ticks = (ns * mult) >> shift
	u32 shift;
	enum clock_event_state state_use_accessors;
	unsigned int features;
	unsigned long retries;
	int (*set_state_periodic)(struct clockevent_device *dev);
	int (*set_state_oneshot)(struct clockevent_device *dev);
	int (*set_state_oneshot_stopped)(struct clockevent_device *dev);
	int (*set_state_shutdown)(struct clockevent_device *dev);
	int (*tick_resume)(struct clockevent_device *dev);
	void (*broadcast)(const struct cpumask *mask);
	void (*suspend)(struct clockevent_device *dev);
	void (*resume)(struct clockevent_device *dev);
	unsigned long min_delta_ticks;
	unsigned long max_delta_ticks;
	const char *name;
	int rating;
	int irq;
	int bound_on; // the CPU whose hrtimer carries the broadcast, or -1
	const struct cpumask *cpumask;
	struct list_head list;
	struct module *owner;
};

static inline enum clock_event_state clockevent_state_get(const struct clockevent_device *dev)
{
	return dev->state_use_accessors;
}
static inline bool clockevent_state_detached(const struct clockevent_device *dev)
{
	return dev->state_use_accessors == CLOCK_EVT_STATE_DETACHED;
}
static inline bool clockevent_state_shutdown(const struct clockevent_device *dev)
{
	return dev->state_use_accessors == CLOCK_EVT_STATE_SHUTDOWN;
}
static inline bool clockevent_state_periodic(const struct clockevent_device *dev)
{
	return dev->state_use_accessors == CLOCK_EVT_STATE_PERIODIC;
}
static inline bool clockevent_state_oneshot(const struct clockevent_device *dev)
{
	return dev->state_use_accessors == CLOCK_EVT_STATE_ONESHOT;
}
static inline bool clockevent_state_oneshot_stopped(const struct clockevent_device *dev)
{
	return dev->state_use_accessors == CLOCK_EVT_STATE_ONESHOT_STOPPED;
}

__BEGIN_C
void clockevents_register_device(struct clockevent_device *dev);
void clockevents_config_and_register(struct clockevent_device *dev, u32 freq,
                                     unsigned long min_delta, unsigned long max_delta);
// Device ticks to ns, rounded up, at least 1000 ns.
u64 clockevent_delta2ns(unsigned long latch, struct clockevent_device *evt);
int clockevents_update_freq(struct clockevent_device *dev, u32 freq);
void clockevents_switch_state(struct clockevent_device *dev, enum clock_event_state state);
void clockevents_shutdown(struct clockevent_device *dev);
// 0, -ETIME (expired and not forced) or the driver's error.
int clockevents_program_event(struct clockevent_device *dev, ktime_t expires, bool force);
void clockevents_exchange_device(struct clockevent_device *old, struct clockevent_device *fresh);
void clockevents_suspend_all(void);
void clockevents_resume_all(void);
int clockevents_unbind_device(struct clockevent_device *ced, int cpu);

// The clock-event sysfs attributes: "current_device" of a CPU's device
// (cpu -1: the broadcast device) and "unbind_device".
ssize_t clockevents_current_device_show(int cpu, char *buf);
ssize_t clockevents_unbind_device_store(int cpu, const char *buf, size_t count);
__END_C
