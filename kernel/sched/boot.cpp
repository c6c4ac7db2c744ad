// Scheduler start-up: once on the boot CPU before interrupts are enabled
// (every run queue is initialised and the running boot task becomes CPU 0's
// idle task, so that switching works from then on), once as an early
// initcall, and once after the secondary CPUs are up. Also the idle tasks of
// the other CPUs and the scheduler's boot options.
#include "sched.h"
#include "fair.h"
#include "rt.h"
#include "deadline.h"
#include "fair_lb.h"
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/err.h>
#include <zorva/gfp.h>
#include <zorva/slab.h>
#include <zorva/mm_types.h>
#include <zorva/topology.h>
#include <zorva/jiffies.h>
#include <zorva/wait_bit.h>
#include <zorva/loadavg.h>
#include <zorva/mutex.h>
#include <asm/topology.h>

extern "C" {

// Each CPU's idle task, for the CPU bring-up code.
DEFINE_PER_CPU(struct task_struct *, idle_threads);
// The scheduler has been set up for all boot-time CPUs.
bool sched_smp_initialised;
struct kmem_cache *task_group_cache;
LIST_HEAD(task_groups);

}

namespace {

// "schedstats=" is parsed before the scheduler starts and applied at its end.
bool schedstats_requested;

int __init schedstats_setup(char *value)
{
	if (value && !strcmp(value, "enable")) {
		schedstats_requested = true;
		return 1;
	}
	if (value && !strcmp(value, "disable")) {
		schedstats_requested = false;
		return 1;
	}
	printk(KERN_WARNING "Unable to parse schedstats=\n");
	return 0;
}

void __init rq_init(struct rq *rq, int cpu)
{
	raw_spin_lock_init(&rq->lock);
	rq->loadavg_sample_at = jiffies + LOADAVG_FREQ;
	rq->nr_running = 0;
	rq->loadavg_active = 0;
	cfs_rq_init(&rq->cfs);
	rq->cfs.rq = rq;
	rq->cfs.tg = &root_task_group;
	rt_rq_init(&rq->rt);
	rq->rt.rt_runtime = def_rt_budget.runtime_ns;
	dl_rq_init(&rq->dl);
	INIT_LIST_HEAD(&rq->leaf_cfs_rq_list);
	rq->tmp_alone_branch = &rq->leaf_cfs_rq_list;
	INIT_LIST_HEAD(&rq->cfs_tasks);

	// The root group's queues on this CPU are the run queue's own, with no
	// group entity above them.
	root_task_group.cfs_rq[cpu] = &rq->cfs;
	root_task_group.se[cpu] = nullptr;
	rt_group_init_entry(&root_task_group, &rq->rt, nullptr, cpu, nullptr);

	for (unsigned long &load : rq->cpu_load)
		load = 0;
	rq->sd = nullptr;
	rq->cpu_capacity = rq->cpu_capacity_orig = SCHED_CAPACITY_SCALE;
	rq->balance_callback = nullptr;
	rq->active_balance = 0;
	rq->next_balance = jiffies;
	rq->push_cpu = 0;
	rq->cpu = cpu;
	rq->online = 0;
	rq->idle_stamp = 0;
	rq->avg_idle = 2ULL * sysctl_sched_migration_cost;
	rq->max_idle_balance_cost = sysctl_sched_migration_cost;
	per_cpu(sched_llc_id, cpu) = cpu;
	rq->last_load_update_tick = jiffies;
	rq->nohz_flags = 0;
	rq->last_sched_tick = 0;
	rq_hrtick_init(rq);
	init_llist_head(&rq->wake_list);
	atomic_set(&rq->nr_iowait, 0);
	rq->rd = nullptr;
	sched_rq_set_root(rq, &default_root_domain);
}

} // namespace

__setup("schedstats=", schedstats_setup);

extern "C" {

void __init sched_boot_setup(void)
{
	int this_cpu = (int)smp_processor_id();
	unsigned int cpu;

	sched_clock_start();
	bit_wait_table_init();

	// The root group's four per-CPU pointer arrays, cut from one block.
	void **ptrs = (void **)kzalloc(4 * nr_cpu_ids * sizeof(void *), GFP_NOWAIT);
	BUG_ON(!ptrs);
	root_task_group.se = (struct sched_fair_entity **)ptrs;
	root_task_group.cfs_rq = (struct cfs_rq **)(ptrs + nr_cpu_ids);
	root_task_group.rt_se = (struct rt_entity **)(ptrs + 2 * nr_cpu_ids);
	root_task_group.rt_rq = (struct rt_rq **)(ptrs + 3 * nr_cpu_ids);

	// The default real-time and deadline bandwidth from the sysctls; the
	// root group's budget starts the same.
	rt_budget_init(&def_rt_budget, rt_global_period(), rt_global_runtime());
	dl_budget_init(&def_dl_budget, rt_global_period(), rt_global_runtime());
	BUG_ON(default_root_domain_init());
	rt_budget_init(&root_task_group.rt_budget, rt_global_period(), rt_global_runtime());

	task_group_cache = kmem_cache_create("task_group", sizeof(struct task_group), 128, 0, nullptr);
	INIT_LIST_HEAD(&root_task_group.list);
	list_add(&root_task_group.list, &task_groups);
	INIT_LIST_HEAD(&root_task_group.children);
	INIT_LIST_HEAD(&root_task_group.siblings);
	root_task_group.shares = NICE_0_LOAD;
	atomic_long_set(&root_task_group.load_avg, 0);

	for_each_possible_cpu(cpu)
		rq_init(cpu_rq(cpu), (int)cpu);

	// The boot task: the kernel's address space is borrowed, and it
	// becomes this CPU's idle task.
	struct task_struct *boot = current;
	boot->sched_task_group = &root_task_group;
	sched_set_load_weight(boot);
	mmgrab(&init_mm);
	sched_init_idle_task(boot, this_cpu);

	loadavg_next_sample = jiffies + LOADAVG_FREQ;
	if (!cpu_isolated_map)
		zalloc_cpumask_var(&cpu_isolated_map, GFP_NOWAIT);
	per_cpu(idle_threads, this_cpu) = boot;
	this_rq()->age_stamp = sched_clock_of_cpu(this_cpu);
	fair_boot_setup();
	cfs_tunables_rescale();

	WRITE_ONCE(sched_schedstats, schedstats_requested);
	WRITE_ONCE(sched_running, true);
}

static int __init sched_migration_early_init(void)
{
	this_rq()->loadavg_sample_at = loadavg_next_sample;
	cfs_update_max_interval();
	return 0;
}

// The idle tasks of the other CPUs, before any of them starts.
void idle_threads_fork(void)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		if (cpu == smp_processor_id() || per_cpu(idle_threads, cpu))
			continue;
		struct task_struct *idle = idle_task_fork((int)cpu);
		if (IS_ERR(idle))
			printk(KERN_ERR "SMP: idle_task_fork() failed for CPU %u\n", cpu);
		else
			per_cpu(idle_threads, cpu) = idle;
	}
}

// Once every boot-time CPU is up: the start-up task may run on every CPU,
// and the tunables scale to the CPU count.
void sched_smp_start(void)
{
	cpumask_var_t non_isolated;

	sched_numa_init();
	BUG_ON(!zalloc_cpumask_var(&non_isolated, GFP_KERNEL));
	sched_domains_init(cpu_active_mask);
	cpumask_andnot(non_isolated, cpu_possible_mask, cpu_isolated_map);
	if (cpumask_empty(non_isolated))
		cpumask_set_cpu(smp_processor_id(), non_isolated);
	if (sched_change_allowed_cpus(current, non_isolated, false) < 0)
		BUG();
	free_cpumask_var(non_isolated);
	cfs_tunables_rescale();
	rt_balance_init();
	dl_balance_init();
	if (cpumask_weight(topology_sibling_cpumask(0)) > 1)
		WRITE_ONCE(sched_smt_active, 1);
	WRITE_ONCE(sched_smp_initialised, true);
}

}

early_initcall(sched_migration_early_init);

namespace {

int __init nohlt_setup(char *value)
{
	idle_poll_force_count = 1;
	return 1;
}

int __init hlt_setup(char *value)
{
	idle_poll_force_count = 0;
	return 1;
}

} // namespace

__setup("nohlt", nohlt_setup);
__setup("hlt", hlt_setup);
