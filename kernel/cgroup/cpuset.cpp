// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/gfp.h>
#include <zorva/cpuset.h>
#include <zorva/cpumask.h>
#include <zorva/sched.h>

extern "C" {

void cpuset_boot_setup(void)
{
	TALVEK_PENDING();
}

// Off: until cpusets exist no task is confined to some nodes.
struct static_key cpusets_enabled_key = STATIC_KEY_INIT_FALSE;

bool cpuset_zone_allowed(struct zone *zone, gfp_t gfp)
{
	TALVEK_PENDING();
	return true;
}

// Null: every node.
nodemask_t *cpuset_current_mems_allowed(void)
{
	TALVEK_PENDING();
	return nullptr;
}

void cpuset_init_current_mems_allowed(void)
{
	TALVEK_PENDING();
}

void cpuset_mems_report(void)
{
	TALVEK_PENDING();
}

// Until cpusets exist every task is in the top set, which holds every CPU.
void cpuset_cpus_allowed(struct task_struct *task, struct cpumask *mask)
{
	TALVEK_PENDING();
	cpumask_copy(mask, cpu_possible_mask);
}

// The top set's CPUs: the task may use every possible CPU.
void cpuset_cpus_allowed_fallback(struct task_struct *task)
{
	TALVEK_PENDING();
	sched_set_cpus_allowed_locked(task, cpu_possible_mask);
}

// With only the top set the domains cover all active CPUs: the scheduler
// rebuilds them itself.
void cpuset_update_active_cpus(void)
{
	TALVEK_PENDING();
	sched_domains_repartition(1, nullptr, nullptr);
}

void cpuset_force_rebuild(void)
{
	TALVEK_PENDING();
}

}

extern "C" void cpuset_smp_setup(void)
{
	TALVEK_PENDING();
}
