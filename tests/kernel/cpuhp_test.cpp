// CPU hot-plug states: registration (numbers, names, the dynamic ranges,
// running the start-up on the CPUs already up and undoing it when one
// fails), multi-instance states, fault injection, and the refusals of up
// and down requests. Taking real CPUs down and up is the smp suite's.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/list.h>
#include <zorva/sprintf.h>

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

void invoke_runs_on_cpus_already_up(struct ktest *t)
{
	started = torn_down = 0;
	fail_on = -1;
	int state = __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:online", true, startup, teardown,
	                                false);
	KT_EXPECT(t, state >= CPUHP_AP_ONLINE_DYN && state <= CPUHP_AP_ONLINE_DYN_END);
	KT_EXPECT_EQ(t, started, (int)num_online_cpus());
	KT_EXPECT(t, cpu_online(last_cpu));
	KT_EXPECT_STREQ(t, cpuhp_state_name(state), "ktest:online");

	// Removal with `invoke` runs the tear-down where the start-up ran.
	__cpuhp_remove_state((enum cpuhp_state)state, true);
	KT_EXPECT_EQ(t, torn_down, (int)num_online_cpus());
	KT_EXPECT(t, cpuhp_state_name(state) == nullptr);

	// Without `invoke` nothing runs now.
	started = 0;
	state = __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:later", false, startup, teardown,
	                            false);
	KT_EXPECT(t, state > 0);
	KT_EXPECT_EQ(t, started, 0);
	__cpuhp_remove_state((enum cpuhp_state)state, false);

	// The boot CPU refuses: the error comes back, no CPU before it is torn
	// down, and the row is free again.
	started = torn_down = 0;
	fail_on = (int)cpumask_first(cpu_online_mask);
	KT_EXPECT_EQ(t, __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:refused", true, startup,
	                                    teardown, false), -EBUSY);
	KT_EXPECT_EQ(t, started, 0);
	KT_EXPECT_EQ(t, torn_down, 0);
	fail_on = -1;
	for (int s = CPUHP_AP_ONLINE_DYN; s <= CPUHP_AP_ONLINE_DYN_END; s++)
		if (cpuhp_state_name(s))
			KT_EXPECT(t, strcmp(cpuhp_state_name(s), "ktest:refused"));
}

void bad_registrations(struct ktest *t)
{
	const int bad[] = {CPUHP_OFFLINE, CPUHP_ONLINE, 300, -5};
	for (int s : bad)
		KT_EXPECT_EQ(t, __cpuhp_setup_state((enum cpuhp_state)s, "ktest:bad", false, startup,
		                                    nullptr, false), -EINVAL);
	KT_EXPECT_EQ(t, __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, nullptr, false, startup, nullptr,
	                                    false), -EINVAL);
	// A named row is busy.
	KT_EXPECT_EQ(t, __cpuhp_setup_state(CPUHP_AP_SMPCFD_DYING, "ktest:busy", false, startup,
	                                    nullptr, false), -EBUSY);
	KT_EXPECT_STREQ(t, cpuhp_state_name(CPUHP_AP_SMPCFD_DYING), "smpcfd:dying");
}

// The dynamic online range hands out the free rows in order and then
// warns and refuses; a prepare-range request gets its number and calls
// nothing.
void dynamic_ranges_run_out(struct ktest *t)
{
	int got[CPUHP_AP_ONLINE_DYN_END - CPUHP_AP_ONLINE_DYN + 1];
	int n = 0, free_rows = 0;
	for (int s = CPUHP_AP_ONLINE_DYN; s <= CPUHP_AP_ONLINE_DYN_END; s++)
		free_rows += !cpuhp_state_name(s);

	ktest_log::start();
	int ret;
	while ((ret = __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:dyn", false, startup, nullptr,
	                                  false)) > 0) {
		if (n && ret <= got[n - 1])
			ktest_fail(t, __FILE__, __LINE__, "%d after %d", ret, got[n - 1]);
		got[n++] = ret;
		if (n > (int)ARRAY_SIZE(got))
			break;
	}
	ktest_log::stop();
	KT_EXPECT_EQ(t, ret, -ENOSPC);
	KT_EXPECT_EQ(t, n, free_rows);
	KT_EXPECT(t, ktest_log::contains("No more dynamic states available for CPU hotplug\n"));
	for (int i = 0; i < n; i++)
		__cpuhp_remove_state((enum cpuhp_state)got[i], false);

	started = 0;
	int prep = __cpuhp_setup_state(CPUHP_BP_PREPARE_DYN, "ktest:prep", true, startup, teardown,
	                               false);
	KT_EXPECT(t, prep >= CPUHP_BP_PREPARE_DYN && prep <= CPUHP_BP_PREPARE_DYN_END);
	KT_EXPECT_EQ(t, started, 0);
	__cpuhp_remove_state((enum cpuhp_state)prep, false);
}

struct instance {
	struct hash_chain_node node;
	int id;
	int up;
};

int instance_fail_id = -1;

int instance_startup(unsigned int, struct hash_chain_node *node)
{
	struct instance *in = container_of(node, struct instance, node);
	if (in->id == instance_fail_id)
		return -EIO;
	in->up++;
	return 0;
}

int instance_teardown(unsigned int, struct hash_chain_node *node)
{
	container_of(node, struct instance, node)->up--;
	return 0;
}

void multi_instance_states(struct ktest *t)
{
	struct instance in[3] = {{{}, 0, 0}, {{}, 1, 0}, {{}, 2, 0}};
	int state = cpuhp_setup_state_multi(CPUHP_AP_ONLINE_DYN, "ktest:multi", instance_startup,
	                                    instance_teardown);
	KT_EXPECT(t, state > 0);
	if (state <= 0)
		return;
	auto st = (enum cpuhp_state)state;

	KT_EXPECT_EQ(t, __cpuhp_state_add_instance(st, &in[0].node, true), 0);
	KT_EXPECT_EQ(t, __cpuhp_state_add_instance(st, &in[1].node, true), 0);
	KT_EXPECT_EQ(t, in[0].up, (int)num_online_cpus());
	instance_fail_id = 2;
	KT_EXPECT_EQ(t, __cpuhp_state_add_instance(st, &in[2].node, true), -EIO);
	instance_fail_id = -1;
	KT_EXPECT_EQ(t, in[2].up, 0);

	// A single-instance state has no instances.
	KT_EXPECT_EQ(t, __cpuhp_state_add_instance(CPUHP_AP_SMPCFD_DYING, &in[2].node, false),
	             -EINVAL);

	// Removing the state with instances left warns and frees the row.
	ktest_log::start();
	__cpuhp_remove_state(st, true);
	ktest_log::stop();
	char msg[64];
	snprintf(msg, sizeof(msg), "Error: Removing state %d which has instances left.\n", state);
	KT_EXPECT(t, ktest_log::contains(msg));
	KT_EXPECT(t, cpuhp_state_name(state) == nullptr);
	KT_EXPECT_EQ(t, in[0].up, (int)num_online_cpus());
}

void fault_injection_targets(struct ktest *t)
{
	unsigned int cpu = cpumask_first(cpu_online_mask);
	const struct {
		int state;
		int ret;
	} cases[] = {
		{100, -EINVAL},			// an atomic state
		{300, -EINVAL},
		{-5, -EINVAL},
		{CPUHP_AP_ONLINE, -EINVAL},	// no callbacks
		{CPUHP_SMPCFD_PREPARE, 0},
		{CPUHP_AP_SMPBOOT_THREADS, 0},
	};
	for (const auto &c : cases)
		KT_EXPECT_EQ(t, cpuhp_set_fail(cpu, c.state), c.ret);
	KT_EXPECT_EQ(t, cpuhp_set_fail(cpu, -1), 0);
}

void refused_requests(struct ktest *t)
{
	unsigned int cpu = cpumask_first(cpu_online_mask);
	if (num_online_cpus() == 1)
		KT_EXPECT_EQ(t, cpu_down(cpu), -EBUSY);

	// Already online: nothing to do.
	KT_EXPECT_EQ(t, cpu_up(cpu), 0);
	KT_EXPECT_EQ(t, cpuhp_cpu_state(cpu), CPUHP_ONLINE);

	ktest_log::start();
	KT_EXPECT_EQ(t, cpu_up(CONFIG_NR_CPUS - 1), -EINVAL);
	ktest_log::stop();
	char msg[96];
	snprintf(msg, sizeof(msg),
	         "can't online cpu %d because it is not configured as may-hotadd at boot time\n",
	         CONFIG_NR_CPUS - 1);
	KT_EXPECT(t, ktest_log::contains(msg));

	cpu_hotplug_disable();
	KT_EXPECT_EQ(t, cpu_up(cpu), -EBUSY);
	cpu_hotplug_enable();

	// An enable without a disable warns once and keeps the count at zero.
	ktest_log::start();
	cpu_hotplug_enable();
	cpu_hotplug_enable();
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("Unbalanced cpu hotplug enable\n"), 1);
	KT_EXPECT_EQ(t, cpu_up(cpu), 0);
}

void state_names(struct ktest *t)
{
	KT_EXPECT_STREQ(t, cpuhp_state_name(CPUHP_OFFLINE), "offline");
	KT_EXPECT_STREQ(t, cpuhp_state_name(CPUHP_ONLINE), "online");
	KT_EXPECT_STREQ(t, cpuhp_state_name(CPUHP_BRINGUP_CPU), "cpu:bringup");
	KT_EXPECT_STREQ(t, cpuhp_state_name(CPUHP_TEARDOWN_CPU), "cpu:teardown");
	KT_EXPECT(t, cpuhp_state_name(CPUHP_AP_ONLINE_IDLE) == nullptr);
}

} // namespace

KTEST_SUITE_IN_THREADS(cpuhp, "cpuhp",
	KTEST_CASE(invoke_runs_on_cpus_already_up),
	KTEST_CASE(bad_registrations),
	KTEST_CASE(dynamic_ranges_run_out),
	KTEST_CASE(multi_instance_states),
	KTEST_CASE(fault_injection_targets),
	KTEST_CASE(refused_requests),
	KTEST_CASE(state_names));
