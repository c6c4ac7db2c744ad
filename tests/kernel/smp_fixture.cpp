// Starting the secondary CPUs for the suites (see smp_fixture.h).
#include "smp_fixture.h"
#include "sched_fixture.h"
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/gfp.h>
#include <zorva/smp.h>
#include <zorva/task.h>
#include <zorva/percpu.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <asm/processor.h>
#include <asm/smp.h>
#include <asm/frame.h>

namespace {

bool make_idle_task(unsigned int cpu)
{
	if (per_cpu(idle_threads, cpu))
		return true;
	auto *p = (struct task_struct *)alloc_pages_exact(sizeof(struct task_struct),
	                                                   GFP_KERNEL | __GFP_ZERO);
	// Order 1: a 128 KiB block, so the 64 KiB stack is 128 KiB aligned.
	void *stack = (void *)__get_free_pages(GFP_KERNEL, 1);
	if (!p || !stack)
		return false;
	arm64_dup_task_record(p, current);
	p->thread_flags = 0;
	p->addr_limit = KERNEL_DS;
	p->stack = stack;
	task_mark_stack_end(p);
	p->pid = 0;
	p->flags = TF_KTHREAD;
	p->mm = nullptr;
	p->active_mm = nullptr;
	raw_spin_lock_init(&p->pi_lock);
	raw_spin_lock_init(&p->prev_cputime.lock);
	p->wake_q.next = nullptr;
	p->wake_entry.next = nullptr;
	per_cpu(idle_threads, cpu) = p;
	return true;
}

// In a thread of its own: the bring-up sleeps.
int bring_up(void *)
{
	static bool prepared;
	if (!prepared) {
		prepared = true;
		arm64_smp_prepare_cpus(setup_max_cpus);
	}
	int failed = 0;
	unsigned int cpu;
	for_each_present_cpu(cpu) {
		if (cpu_online(cpu))
			continue;
		if (!make_idle_task(cpu) || cpu_up_to(cpu, CPUHP_AP_ONLINE_IDLE))
			failed++;
	}
	return failed;
}

} // namespace

bool ktest_secondaries_up(void)
{
	if (cpumask_equal(cpu_online_mask, cpu_present_mask) && num_present_cpus() > 1)
		return true;
	void *args[] = {nullptr};
	return ktest_run_threads("bringup", bring_up, args, 1) == 1 && num_online_cpus() > 1;
}
