// The scheduler across the secondary CPUs (see sched_smp_fixture.h).
#include "sched_smp_fixture.h"
#include "sched_fixture.h"
#include "smp_fixture.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/jiffies.h>
#include <zorva/cpuhotplug.h>
#include "../../kernel/sched/sched.h"

namespace {

bool ready;
struct cpumask startup_allowed;

int smp_start_fn(void *)
{
	sched_smp_start();
	cpumask_copy(&startup_allowed, &current->cpus_allowed);
	return 0;
}

// Without it the start-up task's mask is the non-isolated CPUs.
void startup_mask_default(void)
{
	cpumask_andnot(&startup_allowed, cpu_possible_mask, cpu_isolated_map);
}

} // namespace

bool sched_smp_ready(struct cpumask *startup_mask)
{
	if (!ready) {
		if (!ktest_secondaries_up())
			return false;
		unsigned int cpu;
		for_each_online_cpu(cpu) {
			if (!cpu_active(cpu))
				sched_cpu_activate_step(cpu);
		}
		// The first kernel thread may have done it at boot already.
		void *args[1] = {nullptr};
		if (!READ_ONCE(sched_smp_initialised) && ktest_run_threads("smp-start", smp_start_fn, args, 1) != 1)
			return false;
		if (cpumask_empty(&startup_allowed))
			startup_mask_default();
		ready = true;
	}
	if (startup_mask)
		cpumask_copy(startup_mask, &startup_allowed);
	return true;
}

bool sched_smp_wait_done(struct ktest_thread *th, int n, unsigned long timeout)
{
	unsigned long end = jiffies + timeout;
	for (;;) {
		bool all = true;
		for (int i = 0; i < n; i++)
			if (!READ_ONCE(th[i].done) || READ_ONCE(th[i].task->on_cpu))
				all = false;
		if (all)
			return true;
		if (time_after(jiffies, end))
			return false;
		if (READ_ONCE(this_rq()->nr_running))
			schedule_preempt_off();
		else
			cpu_relax();
	}
}
