// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>

extern "C" {

void cpuhp_mark_boot_cpu(void)
{
	TALVEK_PENDING();
}

void cpuhp_boot_cpu_state_setup(void)
{
	TALVEK_PENDING();
}

// Set while the current hotplug operation is part of suspend or resume.
u8 cpuhp_tasks_frozen;

bool cpu_online(unsigned int cpu)
{
	return cpumask_test_cpu(cpu, cpu_online_mask);
}

// The state machine that runs the callbacks as CPUs come and go is not built;
// what `invoke` asks for happens here, on the CPUs online now, undone on the
// first failure as the state machine would.
int __cpuhp_setup_state(enum cpuhp_state state, const char *name, bool invoke,
                        int (*startup)(unsigned int cpu), int (*teardown)(unsigned int cpu),
                        bool multi_instance)
{
	TALVEK_PENDING();
	if (!invoke || !startup)
		return 0;
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		int ret = startup(cpu);
		if (ret) {
			unsigned int done;
			for_each_online_cpu(done) {
				if (done == cpu)
					break;
				if (teardown)
					teardown(done);
			}
			return ret;
		}
	}
	return 0;
}

// The boot CPU is possible and online from the start; CPU bring-up and
// hot-plug record the others as they come and go.
struct cpumask __cpu_possible_mask = {{1UL}};
struct cpumask __cpu_online_mask = {{1UL}};
struct cpumask __cpu_present_mask = {{1UL}};

}

// Makes every later CPU up or down request fail until re-enabled.
extern "C" void cpu_hotplug_disable(void)
{
	TALVEK_PENDING();
}

extern "C" void cpus_read_lock(void)
{
	TALVEK_PENDING();
}

extern "C" void cpus_read_unlock(void)
{
	TALVEK_PENDING();
}

extern "C" void cpuhp_ap_reached_idle(int state)
{
	TALVEK_PENDING();
}

extern "C" void cpuhp_ap_report_dead(void)
{
	TALVEK_PENDING();
}

// No CPU but the boot CPU runs until the bring-up exists.
extern "C" int cpus_offline_secondary(int primary)
{
	TALVEK_PENDING();
	return 0;
}
