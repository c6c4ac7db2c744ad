// Cross-CPU function calls and stop-machine, on every CPU online: a call to
// this CPU runs at once with interrupts off, a call to a CPU that is not
// online fails and never runs, calls to one, some and all CPUs run once on
// each target, and asynchronous records are reusable after their run. The
// suite runs on four CPUs.
#include "ktest.h"
#include "smp_fixture.h"
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/errno.h>
#include <zorva/irqflags.h>
#include <zorva/sched.h>
#include <asm/sysreg.h>

namespace {

// Per CPU: how often the function ran there, and whether interrupts were
// off each time.
int runs[CONFIG_NR_CPUS];
int runs_irqs_on;

void count_run(void *)
{
	__atomic_add_fetch(&runs[smp_processor_id()], 1, __ATOMIC_SEQ_CST);
	if (!arch_irqs_disabled())
		__atomic_add_fetch(&runs_irqs_on, 1, __ATOMIC_SEQ_CST);
}

void reset_runs()
{
	memset(runs, 0, sizeof(runs));
	runs_irqs_on = 0;
}

int total_runs()
{
	int n = 0;
	for (int r : runs)
		n += r;
	return n;
}

// The CPUs of the mask ran exactly once each, nowhere else, interrupts off.
void expect_ran_on(struct ktest *t, const struct cpumask *mask)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		if (runs[cpu] != (cpumask_test_cpu(cpu, mask) ? 1 : 0))
			ktest_fail(t, __FILE__, __LINE__, "CPU%u ran %d times", cpu, runs[cpu]);
	KT_EXPECT_EQ(t, runs_irqs_on, 0);
}

void single_call_to_this_cpu(struct ktest *t)
{
	for (int wait = 0; wait <= 1; wait++) {
		reset_runs();
		preempt_disable();
		unsigned int me = smp_processor_id();
		KT_EXPECT_EQ(t, smp_call_function_single((int)me, count_run, nullptr, wait), 0);
		// Even without waiting it has run by now.
		KT_EXPECT_EQ(t, runs[me], 1);
		preempt_enable();
		KT_EXPECT_EQ(t, runs_irqs_on, 0);
	}
}

void calls_to_cpus_not_online(struct ktest *t)
{
	reset_runs();
	unsigned int offline = nr_cpu_ids;
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (!cpu_online(cpu))
			offline = cpu;
	const int targets[] = {(int)offline, (int)nr_cpu_ids, CONFIG_NR_CPUS + 5, -1};
	for (int cpu : targets)
		for (int wait = 0; wait <= 1; wait++)
			KT_EXPECT_EQ(t, smp_call_function_single(cpu, count_run, nullptr, wait), -ENXIO);
	KT_EXPECT_EQ(t, total_runs(), 0);
}

void many_calls(struct ktest *t)
{
	reset_runs();
	preempt_disable();
	unsigned int me = smp_processor_id();
	// Only the caller in the mask: nothing runs, not even here.
	smp_call_function_many(cpumask_of(me), count_run, nullptr, true);
	KT_EXPECT_EQ(t, total_runs(), 0);

	// All others.
	smp_call_function_many(cpu_online_mask, count_run, nullptr, true);
	preempt_enable();
	static struct cpumask others;
	cpumask_copy(&others, cpu_online_mask);
	cpumask_clear_cpu(me, &others);
	expect_ran_on(t, &others);

	// All, the caller last.
	reset_runs();
	KT_EXPECT_EQ(t, on_each_cpu(count_run, nullptr, 1), 0);
	expect_ran_on(t, cpu_online_mask);
}

bool odd_cpu(int cpu, void *) { return cpu & 1; }

void some_cpus(struct ktest *t)
{
	static struct cpumask odd;
	cpumask_clear(&odd);
	unsigned int cpu;
	for_each_online_cpu(cpu)
		if (cpu & 1)
			cpumask_set_cpu(cpu, &odd);

	reset_runs();
	on_each_cpu_cond(odd_cpu, count_run, nullptr, true, GFP_KERNEL);
	expect_ran_on(t, &odd);

	reset_runs();
	on_each_cpu_mask(&odd, count_run, nullptr, true);
	expect_ran_on(t, &odd);

	// One CPU of the mask, this one when it is in it.
	reset_runs();
	preempt_disable();
	unsigned int me = smp_processor_id();
	KT_EXPECT_EQ(t, smp_call_function_any(cpu_online_mask, count_run, nullptr, 1), 0);
	KT_EXPECT_EQ(t, runs[me], 1);
	preempt_enable();
	KT_EXPECT_EQ(t, total_runs(), 1);
}

void async_record_reused(struct ktest *t)
{
	static struct call_single_data csd;
	csd.func = count_run;
	csd.info = nullptr;
	reset_runs();
	unsigned int target = 0, cpu;
	for_each_online_cpu(cpu)
		target = cpu;
	for (int i = 0; i < 3; i++) {
		KT_EXPECT_EQ(t, smp_call_function_single_async((int)target, &csd), 0);
		// Free again once it ran.
		while (__atomic_load_n(&csd.flags, __ATOMIC_ACQUIRE) & CSD_FLAG_LOCK)
			cpu_relax();
	}
	KT_EXPECT_EQ(t, runs[target], 3);
}

} // namespace

void secondaries_run(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	KT_EXPECT_EQ(t, num_online_cpus(), num_present_cpus());
}

KTEST_SUITE(smp_call, "smp_call",
	KTEST_CASE(secondaries_run),
	KTEST_CASE(single_call_to_this_cpu),
	KTEST_CASE(calls_to_cpus_not_online),
	KTEST_CASE(many_calls),
	KTEST_CASE(some_cpus),
	KTEST_CASE(async_record_reused));
