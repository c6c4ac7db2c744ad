// The scheduler's side of CPU hot-plug and of each CPU's special tasks: the
// idle task and the stop task of a CPU, a run queue joining and leaving its
// root domain, and the hot-plug steps "sched:starting" (on the CPU, with
// interrupts off: its clock and load-average sample time; on the way down
// its tasks are pushed elsewhere) and "sched:active" (it takes new work;
// cpusets, domains and NUMA masks follow).
#include "sched.h"
#include "fair_lb.h"
#include "deadline.h"
#include <zorva/sprintf.h>
#include <zorva/rcupdate.h>
#include <zorva/cpuset.h>
#include <zorva/cpuhotplug.h>
#include <zorva/mm_types.h>
#include <zorva/loadavg.h>
#include <zorva/task.h>
#include <asm/mmu_context.h>

extern "C" {
// CPUs taken down while tasks are frozen (suspend), still to come back.
int sched_cpus_frozen;
}

namespace {

// Stands in for the previous task while a dying CPU is emptied: putting it
// away does nothing, and it outranks nothing (no class pulls for it).
struct task_struct evacuation_prev;

struct task_struct *pick_for_evacuation(struct rq *rq, struct rq_lock_cookie *rf)
{
	evacuation_prev.sched_class = &sched_fake_put_prev;
	evacuation_prev.prio = MAX_PRIO;
	evacuation_prev.policy = SCHED_NORMAL;
again:
	for_each_class(c) {
		struct task_struct *p = c->pick_next(rq, &evacuation_prev, rf);
		if (p == RETRY_TASK)
			goto again;
		if (p)
			return p;
	}
	BUG();
	return nullptr;
}

// Moves every task but the running stopper off the dying CPU's run queue.
__no_lock_analysis void evacuate_rq(struct rq *dead_rq, struct rq_lock_cookie *rf)
{
	struct rq *rq = dead_rq;
	struct task_struct *stop = rq->stop;
	struct rq_lock_cookie orf = *rf;

	// The stopper runs this; the picking below must not stop at it.
	rq->stop = nullptr;
	rq_clock_update(rq);
	for (;;) {
		if (rq->nr_running == 1)
			break;
		struct task_struct *next = pick_for_evacuation(rq, rf);
		BUG_ON(!next || next == rq->idle);
		next->sched_class->put_prev(rq, next);

		rq_unpin_lock(rq, rf);
		raw_spin_unlock(&rq->lock);
		raw_spin_lock(&next->pi_lock);
		raw_spin_lock(&rq->lock);
		rq_repin_lock(rq, rf);
		if (WARN_ON(task_rq(next) != rq || !task_on_rq_queued(next))) {
			raw_spin_unlock(&next->pi_lock);
			continue;
		}
		int dest = select_fallback_rq(dead_rq->cpu, next);
		rq = sched_migrate_queued_task(rq, rf, next, dest);
		if (rq != dead_rq) {
			rq_unlock(rq, rf);
			rq = dead_rq;
			*rf = orf;
			raw_spin_lock(&rq->lock);
			rq_repin_lock(rq, rf);
		}
		raw_spin_unlock(&next->pi_lock);
	}
	rq->stop = stop;
}

// Tasks are not frozen: the cpuset code rebuilds the domains; frozen
// (suspend and resume): one domain over the active CPUs until every CPU
// is back.
void cpuset_cpu_active(void)
{
	if (cpuhp_tasks_frozen) {
		sched_domains_repartition(1, nullptr, nullptr);
		sched_cpus_frozen--;
		if (sched_cpus_frozen)
			return;
		cpuset_force_rebuild();
	}
	cpuset_update_active_cpus();
}

int cpuset_cpu_inactive(unsigned int cpu)
{
	if (!cpuhp_tasks_frozen) {
		if (dl_cpu_bw_busy((int)cpu))
			return -EBUSY;
		cpuset_update_active_cpus();
	} else {
		sched_cpus_frozen++;
		sched_domains_repartition(1, nullptr, nullptr);
	}
	return 0;
}

} // namespace

extern "C" {

// Makes `idle` the idle task of `cpu` (the boot task at start-up, a forked
// one for each other CPU). A task may be set up as idle more than once.
void sched_init_idle_task(struct task_struct *idle, int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long flags;

	raw_spin_lock_irqsave(&idle->pi_lock, flags);
	raw_spin_lock(&rq->lock);
	sched_reset_task_state(0, idle);
	idle->state = TASK_RUNNING;
	idle->se.exec_start = sched_clock();
	idle->flags |= TF_IDLE;
	sched_cpus_allowed_store(idle, cpumask_of(cpu));
	rcu_read_lock();
	sched_place_task_cpu(idle, (unsigned int)cpu);
	rcu_read_unlock();
	rq->curr = rq->idle = idle;
	idle->on_rq = TASK_ON_RQ_QUEUED;
	idle->on_cpu = 1;
	raw_spin_unlock(&rq->lock);
	raw_spin_unlock_irqrestore(&idle->pi_lock, flags);

	idle->preempt_count = 0;
	idle->sched_class = &sched_class_idle;
	vtime_init_idle(idle, cpu);
	snprintf(idle->comm, sizeof(idle->comm), "%s/%d", "swapper", cpu);
}

void sched_install_stop_task(int cpu, struct task_struct *stop)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);
	struct task_struct *old = rq->stop;

	if (stop) {
		// The real-time policy is what it shows to the outside; the
		// class is what runs it first.
		struct sched_param param = {};
		param.sched_priority = MAX_RT_PRIO - 1;
		sched_setscheduler_nocheck(stop, SCHED_FIFO, &param);
		stop->sched_class = &sched_class_stop;
	}
	rq->stop = stop;
	// The old stopper finishes exiting as an ordinary real-time task.
	if (old)
		old->sched_class = &sched_class_rt;
}

void rq_set_online(struct rq *rq)
{
	if (rq->online)
		return;
	cpumask_set_cpu((unsigned int)rq->cpu, &rq->rd->online);
	rq->online = 1;
	for_each_class(c) {
		if (c->rq_online)
			c->rq_online(rq);
	}
}

void rq_set_offline(struct rq *rq)
{
	if (!rq->online)
		return;
	for_each_class(c) {
		if (c->rq_offline)
			c->rq_offline(rq);
	}
	cpumask_clear_cpu((unsigned int)rq->cpu, &rq->rd->online);
	rq->online = 0;
}

int sched_cpu_starting_step(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);

	rq->age_stamp = sched_clock_of_cpu((int)cpu);
	rq->loadavg_sample_at = loadavg_next_sample;
	cfs_update_max_interval();
	return 0;
}

int sched_cpu_activate_step(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_lock_cookie rf;

	set_cpu_active(cpu, true);
	if (READ_ONCE(sched_smp_initialised)) {
		sched_numa_masks_add_cpu(cpu);
		cpuset_cpu_active();
	}
	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		BUG_ON(!cpumask_test_cpu(cpu, &rq->rd->span));
		rq_set_online(rq);
	}
	rq_unlock_irqrestore(rq, &rf);
	cfs_update_max_interval();
	return 0;
}

int sched_cpu_deactivate_step(unsigned int cpu)
{
	set_cpu_active(cpu, false);
	// Nobody may still see the CPU as active: every CPU passes through a
	// switch, and RCU readers finish.
	synchronize_sched();
	synchronize_rcu();
	if (!READ_ONCE(sched_smp_initialised))
		return 0;
	int ret = cpuset_cpu_inactive(cpu);
	if (ret) {
		set_cpu_active(cpu, true);
		return ret;
	}
	sched_numa_masks_remove_cpu(cpu);
	return 0;
}

int sched_cpu_dying_step(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_lock_cookie rf;

	sched_wake_list_drain();
	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		BUG_ON(!cpumask_test_cpu(cpu, &rq->rd->span));
		rq_set_offline(rq);
	}
	evacuate_rq(rq, &rf);
	BUG_ON(rq->nr_running != 1);
	rq_unlock_irqrestore(rq, &rf);

	// Its load-average count goes to the global one (the stopper that runs
	// this is not counted).
	atomic_long_add(sched_loadavg_fold_active(rq, 1), &loadavg_active_tasks);
	cfs_update_max_interval();
	cfs_nohz_exit_idle((int)cpu);
	if (rq_hrtick_active(rq))
		rq_hrtick_cancel(rq);
	return 0;
}

void sched_idle_task_exit(void)
{
	struct mm_struct *mm = current->active_mm;

	BUG_ON(cpu_online(smp_processor_id()));
	if (mm != &init_mm) {
		arm64_mm_switch(mm, &init_mm, current);
		current->active_mm = &init_mm;
	}
	mmdrop(mm);
}

}
