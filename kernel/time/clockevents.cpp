// Clock event devices: registration and the offer to the tick layer, the
// device state machine, the conversion between nanoseconds and device ticks
// with its limits, programming the next event, replacement and unbinding,
// suspend and resume, and the sysfs attribute handlers.
#include <zorva/clockchips.h>
#include <zorva/tick.h>
#include <zorva/clocksource.h>
#include <zorva/bug.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/irqflags.h>
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/module.h>
#include <zorva/mutex.h>
#include <zorva/printk.h>
#include <zorva/smp.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>
#include <zorva/timekeeping.h>
#include <asm/memory.h>
#include "tick_internal.h"

namespace {

LIST_HEAD(clockevent_devices);
LIST_HEAD(clockevents_released);
DEFINE_RAW_SPINLOCK(clockevents_lock);
DEFINE_MUTEX(clockevents_mutex);

// Nothing programs times shorter than this.
constexpr u64 kMinDeltaFloorNs = 1000;
constexpr u64 kMaxConfigSecs = 600;

u64 ticks_to_ns(unsigned long latch, struct clockevent_device *evt, bool upper)
{
	if (!evt->mult) {
		evt->mult = 1;
		WARN_ON(1);
	}
	u64 clc = (u64)latch << evt->shift;
	u64 rnd = (u64)evt->mult - 1;
	if ((clc >> evt->shift) != (u64)latch)
		clc = ~0ULL;
	// Round up, so that converting back gives at least latch ticks; above
	// 1 GHz the upper limit is not rounded, to stay within the device.
	if ((~0ULL - clc > rnd) && (!upper || evt->mult <= (1ULL << evt->shift)))
		clc += rnd;
	clc /= evt->mult;
	return clc > kMinDeltaFloorNs ? clc : kMinDeltaFloorNs;
}

int switch_state_hw(struct clockevent_device *dev, enum clock_event_state state)
{
	if (dev->features & CLOCK_EVT_FEAT_DUMMY)
		return 0;
	switch (state) {
	case CLOCK_EVT_STATE_DETACHED:
	case CLOCK_EVT_STATE_SHUTDOWN:
		return dev->set_state_shutdown ? dev->set_state_shutdown(dev) : 0;
	case CLOCK_EVT_STATE_PERIODIC:
		if (!(dev->features & CLOCK_EVT_FEAT_PERIODIC))
			return -ENOSYS;
		return dev->set_state_periodic ? dev->set_state_periodic(dev) : 0;
	case CLOCK_EVT_STATE_ONESHOT:
		if (!(dev->features & CLOCK_EVT_FEAT_ONESHOT))
			return -ENOSYS;
		return dev->set_state_oneshot ? dev->set_state_oneshot(dev) : 0;
	case CLOCK_EVT_STATE_ONESHOT_STOPPED:
		if (WARN_ONCE(!clockevent_state_oneshot(dev), "Current state: %d\n",
		              clockevent_state_get(dev)))
			return -EINVAL;
		return dev->set_state_oneshot_stopped ? dev->set_state_oneshot_stopped(dev) : 0;
	}
	return -ENOSYS;
}

int program_min_delta(struct clockevent_device *dev)
{
	dev->next_event = ktime_get() + (ktime_t)dev->min_delta_ns;
	if (clockevent_state_shutdown(dev))
		return 0;
	dev->retries++;
	u64 clc = (dev->min_delta_ns * dev->mult) >> dev->shift;
	return dev->set_next_event((unsigned long)clc, dev);
}

void configure(struct clockevent_device *dev, u32 freq)
{
	if (!(dev->features & CLOCK_EVT_FEAT_ONESHOT))
		return;
	u64 sec = dev->max_delta_ticks / freq;
	if (!sec)
		sec = 1;
	else if (sec > kMaxConfigSecs && dev->max_delta_ticks > UINT_MAX)
		sec = kMaxConfigSecs;
	clocks_calc_mult_shift(&dev->mult, &dev->shift, NSEC_PER_SEC, freq, (u32)sec);
	dev->min_delta_ns = ticks_to_ns(dev->min_delta_ticks, dev, false);
	dev->max_delta_ns = ticks_to_ns(dev->max_delta_ticks, dev, true);
}

} // namespace

extern "C" int clockevents_update_freq_locked(struct clockevent_device *dev, u32 freq)
{
	configure(dev, freq);
	if (clockevent_state_oneshot(dev))
		return clockevents_program_event(dev, dev->next_event, false);
	if (clockevent_state_periodic(dev))
		return switch_state_hw(dev, CLOCK_EVT_STATE_PERIODIC);
	return 0;
}

namespace {

// Devices parked by an exchange are offered again.
void offer_released()
{
	while (!list_empty(&clockevents_released)) {
		struct clockevent_device *dev =
			list_entry(clockevents_released.next, struct clockevent_device, list);
		list_del(&dev->list);
		list_add(&dev->list, &clockevent_devices);
		tick_check_new_device(dev);
	}
}

// Caller holds clockevents_lock.
int try_unbind(struct clockevent_device *ced, int cpu)
{
	if (clockevent_state_detached(ced)) {
		list_del_init(&ced->list);
		return 0;
	}
	return ced == tick_device_of((unsigned int)cpu)->evtdev ? -EAGAIN : -EBUSY;
}

// The best detached device the tick layer accepts takes the place of ced.
int replace(struct clockevent_device *ced)
{
	struct clockevent_device *dev, *newdev = nullptr;

	list_for_each_entry(dev, &clockevent_devices, list) {
		if (dev == ced || !clockevent_state_detached(dev))
			continue;
		if (!tick_check_replacement(newdev, dev))
			continue;
		if (!try_module_get(dev->owner))
			continue;
		if (newdev)
			module_put(newdev->owner);
		newdev = dev;
	}
	if (!newdev)
		return -EBUSY;
	tick_install_replacement(newdev);
	list_del_init(&ced->list);
	return 0;
}

struct unbind_request {
	struct clockevent_device *ce;
	int res;
};

void unbind_here(void *arg)
{
	auto *req = (struct unbind_request *)arg;
	raw_spin_lock(&clockevents_lock);
	int res = try_unbind(req->ce, (int)smp_processor_id());
	if (res == -EAGAIN)
		res = replace(req->ce);
	req->res = res;
	raw_spin_unlock(&clockevents_lock);
}

// The unbinding runs on the CPU concerned, which alone changes its tick
// device.
int unbind_on(struct clockevent_device *ced, int cpu)
{
	struct unbind_request req = {ced, -ENODEV};
	smp_call_function_single(cpu, unbind_here, &req, 1);
	return req.res;
}

} // namespace

extern "C" {

void tick_noop_handler(struct clockevent_device *dev) {}

u64 clockevent_delta2ns(unsigned long latch, struct clockevent_device *evt)
{
	return ticks_to_ns(latch, evt, false);
}

void clockevents_switch_state(struct clockevent_device *dev, enum clock_event_state state)
{
	if (clockevent_state_get(dev) == state)
		return;
	if ((unsigned int)state > CLOCK_EVT_STATE_ONESHOT_STOPPED)
		return;
	if (switch_state_hw(dev, state))
		return;
	dev->state_use_accessors = state;
	if (clockevent_state_oneshot(dev) && !dev->mult) {
		dev->mult = 1;
		WARN_ON(1);
	}
}

void clockevents_shutdown(struct clockevent_device *dev)
{
	clockevents_switch_state(dev, CLOCK_EVT_STATE_SHUTDOWN);
	dev->next_event = KTIME_MAX;
}

int clockevents_program_event(struct clockevent_device *dev, ktime_t expires, bool force)
{
	if (WARN_ON_ONCE(expires < 0))
		return -ETIME;
	dev->next_event = expires;
	if (clockevent_state_shutdown(dev))
		return 0;
	WARN_ONCE(!clockevent_state_oneshot(dev), "Current state: %d\n", clockevent_state_get(dev));

	if (dev->features & CLOCK_EVT_FEAT_KTIME)
		return dev->set_next_ktime(expires, dev);

	s64 delta = expires - ktime_get();
	if (delta <= 0)
		return force ? program_min_delta(dev) : -ETIME;
	if ((u64)delta > dev->max_delta_ns)
		delta = (s64)dev->max_delta_ns;
	if ((u64)delta < dev->min_delta_ns)
		delta = (s64)dev->min_delta_ns;
	u64 clc = ((u64)delta * dev->mult) >> dev->shift;
	int rc = dev->set_next_event((unsigned long)clc, dev);
	return (rc && force) ? program_min_delta(dev) : rc;
}

void clockevents_register_device(struct clockevent_device *dev)
{
	unsigned long flags;

	dev->state_use_accessors = CLOCK_EVT_STATE_DETACHED;
	if (!dev->cpumask) {
		WARN_ON(num_possible_cpus() > 1);
		dev->cpumask = cpumask_of(smp_processor_id());
	}
	raw_spin_lock_irqsave(&clockevents_lock, flags);
	list_add(&dev->list, &clockevent_devices);
	tick_check_new_device(dev);
	offer_released();
	raw_spin_unlock_irqrestore(&clockevents_lock, flags);
}

void clockevents_config_and_register(struct clockevent_device *dev, u32 freq,
                                     unsigned long min_delta, unsigned long max_delta)
{
	dev->min_delta_ticks = min_delta;
	dev->max_delta_ticks = max_delta;
	configure(dev, freq);
	clockevents_register_device(dev);
}

int clockevents_update_freq(struct clockevent_device *dev, u32 freq)
{
	unsigned long flags;
	local_irq_save(flags);
	int ret = tick_broadcast_update_freq(dev, freq);
	if (ret == -ENODEV)
		ret = clockevents_update_freq_locked(dev, freq);
	local_irq_restore(flags);
	return ret;
}

void clockevents_exchange_device(struct clockevent_device *old, struct clockevent_device *fresh)
{
	if (old) {
		module_put(old->owner);
		clockevents_switch_state(old, CLOCK_EVT_STATE_DETACHED);
		list_del(&old->list);
		list_add(&old->list, &clockevents_released);
	}
	if (fresh) {
		BUG_ON(!clockevent_state_detached(fresh));
		clockevents_shutdown(fresh);
	}
}

void clockevents_suspend_all(void)
{
	struct clockevent_device *dev;
	list_for_each_entry_reverse(dev, &clockevent_devices, list) {
		if (dev->suspend && !clockevent_state_detached(dev))
			dev->suspend(dev);
	}
}

void clockevents_resume_all(void)
{
	struct clockevent_device *dev;
	list_for_each_entry(dev, &clockevent_devices, list) {
		if (dev->resume && !clockevent_state_detached(dev))
			dev->resume(dev);
	}
}

void clockevents_release_dead_cpu(int cpu)
{
	struct clockevent_device *dev, *tmp;
	unsigned long flags;

	raw_spin_lock_irqsave(&clockevents_lock, flags);
	tick_broadcast_offline((unsigned int)cpu);
	tick_shutdown((unsigned int)cpu);
	list_for_each_entry_safe(dev, tmp, &clockevents_released, list)
		list_del(&dev->list);
	list_for_each_entry_safe(dev, tmp, &clockevent_devices, list) {
		if (cpumask_test_cpu((unsigned int)cpu, dev->cpumask) &&
		    cpumask_weight(dev->cpumask) == 1 && !tick_is_broadcast_device(dev)) {
			BUG_ON(!clockevent_state_detached(dev));
			list_del(&dev->list);
		}
	}
	raw_spin_unlock_irqrestore(&clockevents_lock, flags);
}

int clockevents_unbind_device(struct clockevent_device *ced, int cpu)
{
	mutex_lock(&clockevents_mutex);
	int ret = unbind_on(ced, cpu);
	mutex_unlock(&clockevents_mutex);
	return ret;
}

ssize_t clockevents_current_device_show(int cpu, char *buf)
{
	struct tick_device *td = cpu < 0 ? tick_broadcast_device_get() : tick_device_of((unsigned int)cpu);
	unsigned long flags;
	ssize_t n = 0;

	raw_spin_lock_irqsave(&clockevents_lock, flags);
	if (td && td->evtdev)
		n = snprintf(buf, PAGE_SIZE, "%s\n", td->evtdev->name);
	raw_spin_unlock_irqrestore(&clockevents_lock, flags);
	return n;
}

ssize_t clockevents_unbind_device_store(int cpu, const char *buf, size_t count)
{
	char name[CS_NAME_LEN];
	ssize_t ret = clocksource_name_parse(buf, count, name);
	struct clockevent_device *ce = nullptr, *pos;

	if (ret < 0)
		return ret;
	ret = -ENODEV;
	mutex_lock(&clockevents_mutex);
	raw_spin_lock_irq(&clockevents_lock);
	list_for_each_entry(pos, &clockevent_devices, list) {
		if (!strcmp(pos->name, name)) {
			ce = pos;
			ret = try_unbind(ce, cpu);
			break;
		}
	}
	raw_spin_unlock_irq(&clockevents_lock);
	if (ret == -EAGAIN)
		ret = unbind_on(ce, cpu);
	mutex_unlock(&clockevents_mutex);
	return ret ? ret : (ssize_t)count;
}

}
