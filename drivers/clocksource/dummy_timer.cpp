// The dummy per-CPU timer: a stand-in clock event device on every CPU that
// has no timer of its own, so that the CPU gets its tick from the broadcast
// device.
#include <zorva/clockchips.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/percpu.h>
#include <zorva/init.h>

namespace {

DEFINE_PER_CPU(struct clockevent_device, dummy_timer_evt);

int dummy_timer_starting_cpu(unsigned int cpu)
{
	struct clockevent_device *evt = per_cpu_ptr(&dummy_timer_evt, cpu);

	evt->name = "dummy_timer";
	evt->features = CLOCK_EVT_FEAT_PERIODIC | CLOCK_EVT_FEAT_ONESHOT | CLOCK_EVT_FEAT_DUMMY;
	evt->rating = 100;
	evt->cpumask = cpumask_of(cpu);
	evt->irq = -1;
	clockevents_register_device(evt);
	return 0;
}

int __init dummy_timer_register(void)
{
	return __cpuhp_setup_state(CPUHP_AP_DUMMY_TIMER_STARTING, "clockevents/dummy_timer:starting",
	                           true, dummy_timer_starting_cpu, nullptr, false);
}

} // namespace

early_initcall(dummy_timer_register);
