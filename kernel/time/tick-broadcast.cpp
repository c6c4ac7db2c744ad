// Tick broadcast: for CPUs whose local timer stops in deep idle states, a
// device that keeps running (a global timer, or an hrtimer on a CPU that
// stays awake) carries their tick or their next event and wakes them by
// interrupt. Periodic mode forwards every tick to the CPUs in the broadcast
// mask; one-shot mode wakes each idle CPU of the one-shot mask at its own
// next event.
#include <zorva/clockchips.h>
#include <zorva/bug.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/irqflags.h>
#include <zorva/interrupt.h>
#include <zorva/module.h>
#include <zorva/printk.h>
#include <zorva/spinlock.h>
#include <zorva/timekeeping.h>
#include <asm/smp.h>
#include "tick_internal.h"
#include "timekeeping_internal.h"

namespace {

struct tick_device tick_broadcast_device;
// CPUs whose tick comes from the broadcast device in periodic mode; CPUs
// that asked for broadcast; scratch; idle CPUs whose next event the device
// carries; CPUs the handler already decided to wake; CPUs that must be woken
// by the next broadcast because their event passed.
struct cpumask broadcast_mask, broadcast_on, scratch_mask;
struct cpumask oneshot_mask, pending_mask, force_mask;
bool broadcast_forced;
DEFINE_RAW_SPINLOCK(tick_broadcast_lock);

struct clockevent_device *local_device() { return tick_device_of(smp_processor_id())->evtdev; }

bool hrtimer_based(const struct clockevent_device *bc)
{
	return bc && (bc->features & CLOCK_EVT_FEAT_HRTIMER);
}

bool fit_for_broadcast(struct clockevent_device *curdev, struct clockevent_device *newdev)
{
	if (newdev->features & (CLOCK_EVT_FEAT_DUMMY | CLOCK_EVT_FEAT_PERCPU | CLOCK_EVT_FEAT_C3STOP))
		return false;
	if (tick_broadcast_device.mode == TICKDEV_MODE_ONESHOT &&
	    !(newdev->features & CLOCK_EVT_FEAT_ONESHOT))
		return false;
	return !curdev || newdev->rating > curdev->rating;
}

void broadcast_unavailable(const struct cpumask *mask)
{
	static bool said;
	if (!said) {
		said = true;
		printk(KERN_CRIT "Failed to broadcast timer tick. Some CPUs may be unresponsive.\n");
	}
}

void give_broadcast_function(struct clockevent_device *dev)
{
	if (!dev->broadcast)
		dev->broadcast = arm64_tick_broadcast;
	if (!dev->broadcast)
		dev->broadcast = broadcast_unavailable;
}

void start_periodic(struct clockevent_device *bc)
{
	if (bc)
		tick_setup_periodic(bc, 1);
}

// Delivers to the CPUs of mask: the current CPU runs its handler itself
// (the answer says so), the others get the broadcast interrupt.
bool deliver(const struct cpumask *mask)
{
	struct tick_device *td;
	bool local = false;

	if (cpumask_test_cpu(smp_processor_id(), mask)) {
		struct clockevent_device *bc = tick_broadcast_device.evtdev;
		cpumask_clear_cpu(smp_processor_id(), (struct cpumask *)mask);
		// An hrtimer-based device runs inside hrtimer expiry: the local
		// handler would recurse into it.
		local = !hrtimer_based(bc);
	}
	if (!cpumask_empty(mask)) {
		td = tick_device_of(cpumask_first(mask));
		td->evtdev->broadcast(mask);
	}
	return local;
}

bool do_periodic_broadcast()
{
	cpumask_and(&scratch_mask, cpu_online_mask, &broadcast_mask);
	return deliver(&scratch_mask);
}

void handle_periodic_broadcast(struct clockevent_device *dev)
{
	struct tick_device *td = tick_device_of(smp_processor_id());

	raw_spin_lock(&tick_broadcast_lock);
	if (clockevent_state_shutdown(tick_broadcast_device.evtdev)) {
		raw_spin_unlock(&tick_broadcast_lock);
		return;
	}
	bool local = do_periodic_broadcast();
	if (clockevent_state_oneshot(dev)) {
		ktime_t next = dev->next_event + tick_period;
		clockevents_program_event(dev, next, true);
	}
	raw_spin_unlock(&tick_broadcast_lock);
	if (local)
		td->evtdev->event_handler(td->evtdev);
}

void broadcast_set_event(struct clockevent_device *bc, int cpu, ktime_t expires)
{
	if (!clockevent_state_oneshot(bc))
		clockevents_switch_state(bc, CLOCK_EVT_STATE_ONESHOT);
	clockevents_program_event(bc, expires, true);
	// Move the interrupt to the CPU that needs the event.
	if ((bc->features & CLOCK_EVT_FEAT_DYNIRQ) &&
	    !cpumask_equal(bc->cpumask, cpumask_of((unsigned int)cpu))) {
		bc->cpumask = cpumask_of((unsigned int)cpu);
		irq_set_affinity((unsigned int)bc->irq, bc->cpumask);
	}
}

void handle_oneshot_broadcast(struct clockevent_device *dev)
{
	ktime_t next_event = KTIME_MAX;
	int next_cpu = 0;
	unsigned int cpu;

	raw_spin_lock(&tick_broadcast_lock);
	dev->next_event = KTIME_MAX;
	ktime_t now = ktime_get();
	cpumask_clear(&scratch_mask);
	for_each_cpu(cpu, &oneshot_mask) {
		struct tick_device *td = tick_device_of(cpu);
		if (td->evtdev->next_event <= now) {
			cpumask_set_cpu(cpu, &scratch_mask);
			cpumask_set_cpu(cpu, &pending_mask);
		} else if (td->evtdev->next_event < next_event) {
			next_event = td->evtdev->next_event;
			next_cpu = (int)cpu;
		}
	}
	cpumask_clear_cpu(smp_processor_id(), &pending_mask);
	cpumask_or(&scratch_mask, &scratch_mask, &force_mask);
	cpumask_clear(&force_mask);
	// An offline CPU is never woken.
	if (WARN_ON_ONCE(!cpumask_subset(&scratch_mask, cpu_online_mask)))
		cpumask_and(&scratch_mask, &scratch_mask, cpu_online_mask);
	bool local = deliver(&scratch_mask);
	if (next_event != KTIME_MAX)
		broadcast_set_event(dev, next_cpu, next_event);
	raw_spin_unlock(&tick_broadcast_lock);

	if (local) {
		struct clockevent_device *ld = local_device();
		ld->event_handler(ld);
	}
}

void set_oneshot_for(struct cpumask *mask, ktime_t expires)
{
	unsigned int cpu;
	for_each_cpu(cpu, mask) {
		struct tick_device *td = tick_device_of(cpu);
		if (td->evtdev)
			td->evtdev->next_event = expires;
	}
}

void setup_oneshot_broadcast(struct clockevent_device *bc)
{
	int cpu = (int)smp_processor_id();

	if (!bc)
		return;
	if (bc->event_handler != handle_oneshot_broadcast) {
		bool was_periodic = clockevent_state_periodic(bc);
		bc->event_handler = handle_oneshot_broadcast;
		// The other CPUs of the periodic broadcast move to one-shot.
		cpumask_copy(&scratch_mask, &broadcast_mask);
		cpumask_clear_cpu((unsigned int)cpu, &scratch_mask);
		cpumask_or(&oneshot_mask, &oneshot_mask, &scratch_mask);
		if (was_periodic && !cpumask_empty(&scratch_mask)) {
			clockevents_switch_state(bc, CLOCK_EVT_STATE_ONESHOT);
			ktime_t next = tick_next_period;
			set_oneshot_for(&scratch_mask, next);
			broadcast_set_event(bc, cpu, next);
		} else {
			bc->next_event = KTIME_MAX;
		}
	} else {
		// Periodic broadcast was handed over before the CPU switched.
		cpumask_clear_cpu((unsigned int)cpu, &oneshot_mask);
		cpumask_clear_cpu((unsigned int)cpu, &pending_mask);
	}
}

} // namespace

extern "C" {

void tick_handle_periodic_broadcast(struct clockevent_device *dev)
{
	handle_periodic_broadcast(dev);
}

void tick_broadcast_boot_setup(void)
{
	cpumask_clear(&broadcast_mask);
	cpumask_clear(&broadcast_on);
	cpumask_clear(&scratch_mask);
	cpumask_clear(&oneshot_mask);
	cpumask_clear(&pending_mask);
	cpumask_clear(&force_mask);
}

struct tick_device *tick_broadcast_device_get(void) { return &tick_broadcast_device; }
struct cpumask *tick_broadcast_mask_get(void) { return &broadcast_mask; }
struct cpumask *tick_broadcast_oneshot_mask_get(void) { return &oneshot_mask; }

bool tick_is_broadcast_device(struct clockevent_device *dev)
{
	return dev && tick_broadcast_device.evtdev == dev;
}

bool tick_broadcast_oneshot_active(void)
{
	return tick_broadcast_device.mode == TICKDEV_MODE_ONESHOT;
}

bool tick_broadcast_oneshot_available(void)
{
	struct clockevent_device *bc = tick_broadcast_device.evtdev;
	return bc && (bc->features & CLOCK_EVT_FEAT_ONESHOT);
}

void tick_install_broadcast_device(struct clockevent_device *dev)
{
	struct clockevent_device *cur = tick_broadcast_device.evtdev;

	if (!fit_for_broadcast(cur, dev))
		return;
	if (!try_module_get(dev->owner))
		return;
	clockevents_exchange_device(cur, dev);
	if (cur)
		cur->event_handler = tick_noop_handler;
	tick_broadcast_device.evtdev = dev;
	if (!cpumask_empty(&broadcast_mask))
		start_periodic(dev);
	// A one-shot broadcast device may allow one-shot mode where the local
	// timers stop in deep idle.
	if (dev->features & CLOCK_EVT_FEAT_ONESHOT)
		tick_clock_notify();
}

int tick_broadcast_update_freq(struct clockevent_device *dev, u32 freq)
{
	int ret = -ENODEV;
	if (tick_is_broadcast_device(dev)) {
		raw_spin_lock(&tick_broadcast_lock);
		ret = clockevents_update_freq_locked(dev, freq);
		raw_spin_unlock(&tick_broadcast_lock);
	}
	return ret;
}

int tick_device_uses_broadcast(struct clockevent_device *dev, int cpu)
{
	struct clockevent_device *bc = tick_broadcast_device.evtdev;
	unsigned long flags;
	int ret = 0;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	if (dev->features & CLOCK_EVT_FEAT_DUMMY) {
		// A stand-in device: the tick comes from the broadcast device.
		dev->event_handler = tick_handle_periodic;
		give_broadcast_function(dev);
		cpumask_set_cpu((unsigned int)cpu, &broadcast_mask);
		if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
			start_periodic(bc);
		else
			setup_oneshot_broadcast(bc);
		ret = 1;
	} else {
		if (dev->features & CLOCK_EVT_FEAT_C3STOP)
			give_broadcast_function(dev);
		if (!(dev->features & CLOCK_EVT_FEAT_C3STOP) ||
		    !cpumask_test_cpu((unsigned int)cpu, &broadcast_on))
			cpumask_clear_cpu((unsigned int)cpu, &broadcast_mask);
		else
			cpumask_set_cpu((unsigned int)cpu, &broadcast_mask);

		if (tick_broadcast_device.mode == TICKDEV_MODE_ONESHOT) {
			cpumask_clear_cpu((unsigned int)cpu, &oneshot_mask);
			cpumask_clear_cpu((unsigned int)cpu, &pending_mask);
			cpumask_clear_cpu((unsigned int)cpu, &force_mask);
		} else {
			if (cpumask_empty(&broadcast_mask) && bc)
				clockevents_shutdown(bc);
			ret = bc && !hrtimer_based(bc) &&
			      cpumask_test_cpu((unsigned int)cpu, &broadcast_mask);
		}
	}
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
	return ret;
}

int tick_broadcast_control(enum tick_broadcast_mode mode)
{
	struct clockevent_device *bc, *dev = local_device();
	unsigned int cpu = smp_processor_id();
	unsigned long flags;

	// Only CPUs whose local timer stops in deep idle take part.
	if (!dev || !(dev->features & CLOCK_EVT_FEAT_C3STOP) ||
	    (dev->features & CLOCK_EVT_FEAT_DUMMY))
		return 0;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	bc = tick_broadcast_device.evtdev;
	switch (mode) {
	case TICK_BROADCAST_FORCE:
		broadcast_forced = true;
		[[fallthrough]];
	case TICK_BROADCAST_ON:
		cpumask_set_cpu(cpu, &broadcast_on);
		if (!cpumask_test_and_set_cpu(cpu, &broadcast_mask)) {
			if (bc && !hrtimer_based(bc) &&
			    tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				clockevents_shutdown(dev);
		}
		break;
	case TICK_BROADCAST_OFF:
		if (broadcast_forced)
			break;
		cpumask_clear_cpu(cpu, &broadcast_on);
		if (cpumask_test_and_clear_cpu(cpu, &broadcast_mask)) {
			if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				tick_setup_periodic(dev, 0);
		}
		break;
	}
	if (bc) {
		if (cpumask_empty(&broadcast_mask)) {
			if (!clockevent_state_shutdown(bc))
				clockevents_shutdown(bc);
		} else if (clockevent_state_shutdown(bc)) {
			if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				start_periodic(bc);
			else
				setup_oneshot_broadcast(bc);
		}
	}
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
	return 0;
}

int tick_broadcast_oneshot_control(enum tick_broadcast_state state)
{
	struct clockevent_device *bc, *dev = local_device();
	unsigned int cpu = smp_processor_id();
	int ret = 0;

	if (!dev || !(dev->features & CLOCK_EVT_FEAT_C3STOP))
		return 0;

	raw_spin_lock(&tick_broadcast_lock);
	bc = tick_broadcast_device.evtdev;
	if (!bc) {
		raw_spin_unlock(&tick_broadcast_lock);
		return -EBUSY;
	}

	if (state == TICK_BROADCAST_ENTER) {
		// This CPU carries the hrtimer broadcast and must stay awake.
		if (hrtimer_based(bc) && bc->next_event != KTIME_MAX && bc->bound_on == (int)cpu) {
			ret = -EBUSY;
			goto out;
		}
		if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC) {
			ret = hrtimer_based(bc) ? -EBUSY : 0;
			goto out;
		}
		if (!cpumask_test_and_set_cpu(cpu, &oneshot_mask)) {
			WARN_ON_ONCE(cpumask_test_cpu(cpu, &pending_mask));
			// The local timer stops unless it must carry the hrtimer
			// broadcast or fires before it.
			bool keep_local = hrtimer_based(bc) &&
			                  ((bc->next_event != KTIME_MAX && bc->bound_on == (int)cpu) ||
			                   dev->next_event < bc->next_event);
			if (!keep_local)
				clockevents_switch_state(dev, CLOCK_EVT_STATE_SHUTDOWN);
			if (cpumask_test_cpu(cpu, &force_mask)) {
				ret = -EBUSY;
			} else if (dev->next_event < bc->next_event) {
				broadcast_set_event(bc, (int)cpu, dev->next_event);
				if (hrtimer_based(bc) && bc->bound_on == (int)cpu) {
					cpumask_clear_cpu(cpu, &oneshot_mask);
					ret = -EBUSY;
				}
			}
		}
	} else {
		if (cpumask_test_and_clear_cpu(cpu, &oneshot_mask)) {
			clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT);
			// The broadcast handler already decided to deliver.
			if (cpumask_test_and_clear_cpu(cpu, &pending_mask))
				goto out;
			if (dev->next_event == KTIME_MAX)
				goto out;
			// The event passed: the pending broadcast runs the handler.
			if (dev->next_event <= ktime_get()) {
				cpumask_set_cpu(cpu, &force_mask);
				goto out;
			}
			clockevents_program_event(dev, dev->next_event, true);
		}
	}
out:
	raw_spin_unlock(&tick_broadcast_lock);
	return ret;
}

bool tick_broadcast_expired(void)
{
	return cpumask_test_cpu(smp_processor_id(), &force_mask);
}

void tick_broadcast_irq_entry_check(void)
{
	unsigned int cpu = smp_processor_id();
	if (cpumask_test_cpu(cpu, &oneshot_mask) &&
	    tick_device_of(cpu)->mode == TICKDEV_MODE_ONESHOT) {
		struct clockevent_device *dev = tick_device_of(cpu)->evtdev;
		clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT);
	}
}

void tick_broadcast_switch_to_oneshot(void)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	tick_broadcast_device.mode = TICKDEV_MODE_ONESHOT;
	setup_oneshot_broadcast(tick_broadcast_device.evtdev);
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

void tick_broadcast_suspend(void)
{
	struct clockevent_device *bc = tick_broadcast_device.evtdev;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	if (bc)
		clockevents_shutdown(bc);
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

bool tick_resume_check_broadcast(void)
{
	if (tick_broadcast_device.mode == TICKDEV_MODE_ONESHOT)
		return false;
	return cpumask_test_cpu(smp_processor_id(), &broadcast_mask);
}

void tick_broadcast_resume(void)
{
	struct clockevent_device *bc = tick_broadcast_device.evtdev;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	if (bc) {
		if (bc->tick_resume)
			bc->tick_resume(bc);
		if (!cpumask_empty(&broadcast_mask)) {
			if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				start_periodic(bc);
			else
				setup_oneshot_broadcast(bc);
		}
	}
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

void tick_broadcast_offline(unsigned int cpu)
{
	struct clockevent_device *bc = tick_broadcast_device.evtdev;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	cpumask_clear_cpu(cpu, &oneshot_mask);
	cpumask_clear_cpu(cpu, &pending_mask);
	cpumask_clear_cpu(cpu, &force_mask);
	cpumask_clear_cpu(cpu, &broadcast_mask);
	cpumask_clear_cpu(cpu, &broadcast_on);
	if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC && bc &&
	    cpumask_empty(&broadcast_mask))
		clockevents_shutdown(bc);
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

void tick_broadcast_take_over_from_dead_cpu(int deadcpu)
{
	struct clockevent_device *bc = tick_broadcast_device.evtdev;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	if (hrtimer_based(bc) && bc->bound_on == deadcpu && bc->next_event != KTIME_MAX)
		clockevents_program_event(bc, bc->next_event, true);
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

void tick_broadcast_receive(void)
{
	struct clockevent_device *evt = local_device();
	if (evt && evt->event_handler)
		evt->event_handler(evt);
}

}
