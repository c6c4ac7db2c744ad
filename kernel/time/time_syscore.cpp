// System suspend and resume of the clocks: timekeeping (frozen at suspend,
// the time asleep injected at resume) and the scheduler clock (standing
// still in between), as system-core operations run on the last CPU with
// interrupts off.
#include <zorva/init.h>
#include <zorva/sched_clock.h>
#include <zorva/syscore_ops.h>
#include <zorva/timekeeping.h>
#include "timekeeping_internal.h"

namespace {

struct syscore_ops timekeeping_syscore_ops = {
	.suspend = timekeeping_suspend_hook,
	.resume = timekeeping_resume_hook,
};

struct syscore_ops sched_clock_syscore_ops = {
	.suspend = sched_clock_suspend,
	.resume = sched_clock_resume,
};

int __init timekeeping_init_ops()
{
	register_syscore_ops(&timekeeping_syscore_ops);
	return 0;
}

int __init sched_clock_syscore_init()
{
	register_syscore_ops(&sched_clock_syscore_ops);
	return 0;
}

} // namespace

device_initcall(timekeeping_init_ops);
device_initcall(sched_clock_syscore_init);
