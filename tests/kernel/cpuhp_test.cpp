// CPU hot-plug states: a state set up with `invoke` runs its start-up
// callback on every CPU online now, and a failure undoes the CPUs done
// before and is returned.
#include "ktest.h"
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>

namespace {

int started, torn_down, fail_on = -1;
unsigned int last_cpu = ~0U;

int startup(unsigned int cpu)
{
	if ((int)cpu == fail_on)
		return -EBUSY;
	started++;
	last_cpu = cpu;
	return 0;
}

int teardown(unsigned int)
{
	torn_down++;
	return 0;
}

void invoke_runs_on_online_cpus(struct ktest *t)
{
	started = torn_down = 0;
	fail_on = -1;
	KT_EXPECT_EQ(t, __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:online", true, startup,
	                                    teardown, false), 0);
	KT_EXPECT_EQ(t, started, (int)cpumask_weight(cpu_online_mask));
	KT_EXPECT(t, cpu_online(last_cpu));
	KT_EXPECT_EQ(t, torn_down, 0);

	// Without `invoke` nothing runs now.
	started = 0;
	KT_EXPECT_EQ(t, __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:later", false, startup,
	                                    teardown, false), 0);
	KT_EXPECT_EQ(t, started, 0);

	// The boot CPU refuses: its error comes back; no CPU was started before
	// it, so none is torn down.
	started = 0;
	fail_on = (int)cpumask_first(cpu_online_mask);
	KT_EXPECT_EQ(t, __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:refused", true, startup,
	                                    teardown, false), -EBUSY);
	KT_EXPECT_EQ(t, started, 0);
	KT_EXPECT_EQ(t, torn_down, 0);
	fail_on = -1;
}

} // namespace

KTEST_SUITE(cpuhp, "cpuhp",
	KTEST_CASE(invoke_runs_on_online_cpus));
