// Stop-machine: the function runs on the CPUs asked for (the first online
// CPU when none are named) with interrupts off, and a failure is the
// result. Before the stoppers exist, only the calling CPU runs and the
// function runs there directly.
#include "ktest.h"
#include <zorva/stop_machine.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/irqflags.h>
#include <zorva/string.h>

namespace {

struct stop_check {
	int ran_on[CONFIG_NR_CPUS];
	int ret;
};

int stop_fn(void *arg)
{
	auto *c = (struct stop_check *)arg;
	c->ran_on[smp_processor_id()]++;
	if (!arch_irqs_disabled())
		return -EINVAL;
	return c->ret;
}

void runs_where_asked(struct ktest *t)
{
	static struct stop_check c;
	memset(&c, 0, sizeof(c));
	KT_EXPECT_EQ(t, stop_machine(stop_fn, &c, nullptr), 0);
	unsigned int first = cpumask_first(cpu_online_mask);
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		KT_EXPECT_EQ(t, c.ran_on[cpu], cpu == first ? 1 : 0);

	// Every online CPU; one failure is the result.
	memset(&c, 0, sizeof(c));
	c.ret = -EBUSY;
	KT_EXPECT_EQ(t, stop_machine(stop_fn, &c, cpu_online_mask), -EBUSY);
	for_each_online_cpu(cpu)
		KT_EXPECT_EQ(t, c.ran_on[cpu], 1);
}

} // namespace

KTEST_SUITE_IN_THREADS(stop_machine, "stop_machine",
	KTEST_CASE(runs_where_asked));
