// The tick core: which clock event device serves each CPU as its tick, the
// periodic tick and its handler, one-shot operation of the tick device, the
// CPU that advances jiffies, and suspend, resume and suspend-to-idle of the
// tick devices.
#include <zorva/clockchips.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/interrupt.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/module.h>
#include <zorva/printk.h>
#include <zorva/profile.h>
#include <zorva/spinlock.h>
#include <zorva/timekeeping.h>
#include <asm/irq.h>
#include <asm/ptrace.h>
#include "tick_internal.h"
#include "timekeeping_internal.h"

namespace {

DEFINE_RAW_SPINLOCK(tick_freeze_lock);
unsigned int tick_freeze_depth;

struct tick_device *this_tick_device() { return tick_device_of(smp_processor_id()); }

bool device_functional(const struct clockevent_device *dev)
{
	return !(dev->features & CLOCK_EVT_FEAT_DUMMY);
}

// The per-tick work of the periodic handler.
void tick_periodic(int cpu)
{
	if (tick_do_timer_cpu == cpu) {
		write_seqlock(&jiffies_lock);
		tick_next_period += tick_period;
		jiffies_advance(1);
		write_sequnlock(&jiffies_lock);
		timekeeping_tick_update();
	}
	struct pt_regs *regs = get_irq_regs();
	tick_process_times(regs ? user_mode(regs) : 0);
	profile_tick(CPU_PROFILING);
}

// The device may serve this CPU's tick.
bool check_percpu(struct clockevent_device *curdev, struct clockevent_device *newdev, int cpu)
{
	if (!cpumask_test_cpu((unsigned int)cpu, newdev->cpumask))
		return false;
	if (cpumask_equal(newdev->cpumask, cpumask_of((unsigned int)cpu)))
		return true;
	// A wider device must have its interrupt brought to this CPU.
	if (newdev->irq >= 0 && !irq_can_set_affinity((unsigned int)newdev->irq))
		return false;
	// A CPU-local device is never replaced by a wider one.
	if (curdev && cpumask_equal(curdev->cpumask, cpumask_of((unsigned int)cpu)))
		return false;
	return true;
}

bool check_preferred(struct clockevent_device *curdev, struct clockevent_device *newdev)
{
	if (!(newdev->features & CLOCK_EVT_FEAT_ONESHOT)) {
		if (curdev && (curdev->features & CLOCK_EVT_FEAT_ONESHOT))
			return false;
		if (tick_oneshot_mode_active())
			return false;
	}
	// A CPU-local device wins against a wider one of higher rating.
	return !curdev || newdev->rating > curdev->rating ||
	       !cpumask_equal(curdev->cpumask, newdev->cpumask);
}

void setup_device(struct tick_device *td, struct clockevent_device *newdev, int cpu)
{
	void (*handler)(struct clockevent_device *) = nullptr;
	ktime_t next_event = 0;

	if (!td->evtdev) {
		// The first tick device in the system: its CPU keeps jiffies.
		if (tick_do_timer_cpu == TICK_DO_TIMER_BOOT) {
			tick_do_timer_cpu = tick_nohz_full_cpu((unsigned int)cpu) ? TICK_DO_TIMER_NONE : cpu;
			tick_next_period = ktime_get();
			tick_period = NSEC_PER_SEC / HZ;
		}
		td->mode = TICKDEV_MODE_PERIODIC;
	} else {
		handler = td->evtdev->event_handler;
		next_event = td->evtdev->next_event;
		td->evtdev->event_handler = tick_noop_handler;
	}
	td->evtdev = newdev;
	if (!cpumask_equal(newdev->cpumask, cpumask_of((unsigned int)cpu)))
		irq_set_affinity((unsigned int)newdev->irq, cpumask_of((unsigned int)cpu));

	if (tick_device_uses_broadcast(newdev, cpu))
		return;
	if (td->mode == TICKDEV_MODE_PERIODIC)
		tick_setup_periodic(newdev, 0);
	else
		tick_setup_oneshot(newdev, handler, next_event);
}

} // namespace

extern "C" {

int tick_do_timer_cpu = TICK_DO_TIMER_BOOT;
ktime_t tick_next_period;
ktime_t tick_period;

void tick_handle_periodic(struct clockevent_device *dev)
{
	int cpu = (int)smp_processor_id();
	ktime_t next = dev->next_event;

	tick_periodic(cpu);
	// The CPU switched to high-resolution or tickless mode meanwhile.
	if (dev->event_handler != tick_handle_periodic)
		return;
	if (!clockevent_state_oneshot(dev))
		return;
	for (;;) {
		next += tick_period;
		if (!clockevents_program_event(dev, next, false))
			return;
		// Missed ticks are only made up when time is not counted in
		// jiffies themselves, which would never catch up.
		if (timekeeping_hres_capable())
			tick_periodic(cpu);
	}
}

void tick_setup_periodic(struct clockevent_device *dev, int broadcast)
{
	dev->event_handler = broadcast ? tick_handle_periodic_broadcast : tick_handle_periodic;
	if (!device_functional(dev))
		return;

	if ((dev->features & CLOCK_EVT_FEAT_PERIODIC) && !tick_broadcast_oneshot_active()) {
		clockevents_switch_state(dev, CLOCK_EVT_STATE_PERIODIC);
		return;
	}
	ktime_t next;
	unsigned seq;
	do {
		seq = read_seqbegin(&jiffies_lock);
		next = tick_next_period;
	} while (read_seqretry(&jiffies_lock, seq));
	clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT);
	for (;;) {
		if (!clockevents_program_event(dev, next, false))
			return;
		next += tick_period;
	}
}

bool tick_check_replacement(struct clockevent_device *curdev, struct clockevent_device *newdev)
{
	if (!check_percpu(curdev, newdev, (int)smp_processor_id()))
		return false;
	return check_preferred(curdev, newdev);
}

void tick_check_new_device(struct clockevent_device *newdev)
{
	int cpu = (int)smp_processor_id();
	struct tick_device *td = tick_device_of((unsigned int)cpu);
	struct clockevent_device *curdev = td->evtdev;

	if (!check_percpu(curdev, newdev, cpu) || !check_preferred(curdev, newdev)) {
		tick_install_broadcast_device(newdev);
		return;
	}
	if (!try_module_get(newdev->owner))
		return;
	// The broadcast device, taken over as a tick device, is not handed
	// back to the list.
	if (tick_is_broadcast_device(curdev)) {
		clockevents_shutdown(curdev);
		curdev = nullptr;
	}
	clockevents_exchange_device(curdev, newdev);
	setup_device(td, newdev, cpu);
	if (newdev->features & CLOCK_EVT_FEAT_ONESHOT)
		tick_oneshot_notify();
}

void tick_install_replacement(struct clockevent_device *newdev)
{
	struct tick_device *td = this_tick_device();

	clockevents_exchange_device(td->evtdev, newdev);
	setup_device(td, newdev, (int)smp_processor_id());
	if (newdev->features & CLOCK_EVT_FEAT_ONESHOT)
		tick_oneshot_notify();
}

void tick_do_timer_handover(void)
{
	if (tick_do_timer_cpu == (int)smp_processor_id()) {
		unsigned int cpu = cpumask_next(-1, cpu_online_mask);
		tick_do_timer_cpu = cpu < nr_cpu_ids ? (int)cpu : TICK_DO_TIMER_NONE;
	}
}

void tick_shutdown(unsigned int cpu)
{
	struct tick_device *td = tick_device_of(cpu);
	struct clockevent_device *dev = td->evtdev;

	td->mode = TICKDEV_MODE_PERIODIC;
	if (dev) {
		// The device goes with its dead CPU: no hardware access.
		dev->state_use_accessors = CLOCK_EVT_STATE_DETACHED;
		clockevents_exchange_device(dev, nullptr);
		dev->event_handler = tick_noop_handler;
		td->evtdev = nullptr;
	}
}

int tick_program_event(ktime_t expires, int force)
{
	struct clockevent_device *dev = this_tick_device()->evtdev;

	if (expires == KTIME_MAX) {
		// Nothing to wait for: the device may stop.
		clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT_STOPPED);
		dev->next_event = KTIME_MAX;
		return 0;
	}
	if (clockevent_state_oneshot_stopped(dev))
		clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT);
	return clockevents_program_event(dev, expires, force);
}

void tick_resume_oneshot(void)
{
	struct clockevent_device *dev = this_tick_device()->evtdev;
	clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT);
	clockevents_program_event(dev, ktime_get(), true);
}

void tick_setup_oneshot(struct clockevent_device *newdev,
                        void (*handler)(struct clockevent_device *), ktime_t next_event)
{
	newdev->event_handler = handler;
	clockevents_switch_state(newdev, CLOCK_EVT_STATE_ONESHOT);
	clockevents_program_event(newdev, next_event, true);
}

int tick_switch_to_oneshot(void (*handler)(struct clockevent_device *))
{
	struct tick_device *td = this_tick_device();
	struct clockevent_device *dev = td->evtdev;

	if (!dev || !(dev->features & CLOCK_EVT_FEAT_ONESHOT) || !device_functional(dev)) {
		printk(KERN_INFO "Clockevents: could not switch to one-shot mode:");
		if (!dev)
			printk(KERN_CONT " no tick device\n");
		else if (!device_functional(dev))
			printk(KERN_CONT " %s is not functional.\n", dev->name);
		else
			printk(KERN_CONT " %s does not support one-shot mode.\n", dev->name);
		return -EINVAL;
	}
	td->mode = TICKDEV_MODE_ONESHOT;
	dev->event_handler = handler;
	clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT);
	tick_broadcast_switch_to_oneshot();
	return 0;
}

bool tick_oneshot_mode_active(void)
{
	unsigned long flags;
	local_irq_save(flags);
	bool ret = this_tick_device()->mode == TICKDEV_MODE_ONESHOT;
	local_irq_restore(flags);
	return ret;
}

bool tick_is_oneshot_available(void)
{
	struct clockevent_device *dev = this_tick_device()->evtdev;

	if (!dev || !(dev->features & CLOCK_EVT_FEAT_ONESHOT))
		return false;
	if (!(dev->features & CLOCK_EVT_FEAT_C3STOP))
		return true;
	return tick_broadcast_oneshot_available();
}

void tick_suspend_local(void)
{
	clockevents_shutdown(this_tick_device()->evtdev);
}

void tick_resume_local(void)
{
	struct tick_device *td = this_tick_device();
	bool broadcast = tick_resume_check_broadcast();

	if (td->evtdev->tick_resume)
		td->evtdev->tick_resume(td->evtdev);
	if (broadcast)
		return;
	if (td->mode == TICKDEV_MODE_PERIODIC)
		tick_setup_periodic(td->evtdev, 0);
	else
		tick_resume_oneshot();
}

void tick_suspend(void)
{
	tick_suspend_local();
	tick_broadcast_suspend();
}

void tick_resume(void)
{
	tick_broadcast_resume();
	tick_resume_local();
}

void tick_freeze(void)
{
	raw_spin_lock(&tick_freeze_lock);
	tick_freeze_depth++;
	// The last CPU to freeze stops timekeeping.
	if (tick_freeze_depth == num_online_cpus())
		timekeeping_suspend_hook();
	else
		tick_suspend_local();
	raw_spin_unlock(&tick_freeze_lock);
}

void tick_unfreeze(void)
{
	raw_spin_lock(&tick_freeze_lock);
	if (tick_freeze_depth == num_online_cpus())
		timekeeping_resume_hook();
	else
		tick_resume_local();
	tick_freeze_depth--;
	raw_spin_unlock(&tick_freeze_lock);
}


}
