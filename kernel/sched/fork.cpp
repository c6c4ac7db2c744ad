// The scheduler's side of a task's life: a copied task record becomes a
// schedulable task (state that must not be inherited is reset, a
// reset-on-fork request applied, the class chosen), is woken for the first
// time on a CPU chosen for a fork, and runs its first code after the switch
// that started it. Also the CPU re-selection at exec.
#include "sched.h"
#include "fair.h"
#include "deadline.h"
#include <zorva/errno.h>
#include <zorva/stop_machine.h>
#include <zorva/task.h>

extern "C" {

void sched_reset_task_state(unsigned long clone_flags, struct task_struct *p)
{
	p->on_rq = 0;

	p->se.on_rq = 0;
	p->se.exec_start = 0;
	p->se.sum_exec_runtime = 0;
	p->se.slice_start_runtime = 0;
	p->se.nr_migrations = 0;
	p->se.vruntime = 0;
	INIT_LIST_HEAD(&p->se.cfs_tasks_link);
	p->se.cfs_rq = nullptr;
	__builtin_memset(&p->se.statistics, 0, sizeof(p->se.statistics));

	RB_CLEAR_NODE(&p->dl.tree_node);
	dl_entity_timers_init(&p->dl);
	dl_clear_params(p);

	INIT_LIST_HEAD(&p->rt.run_link);
	p->rt.watchdog_ticks = 0;
	p->rt.slice_left = (u32)sched_rr_timeslice;
	p->rt.on_queue = 0;
	p->rt.on_list = 0;
	plist_node_init(&p->pushable_tasks, MAX_PRIO);
	RB_CLEAR_NODE(&p->pushable_dl_tasks);

	INIT_HASH_CHAIN_HEAD(&p->preempt_notifiers);
	// A thread sharing the address space shares its preferred node.
	p->numa_preferred_nid = (clone_flags & CLONE_VM) ? current->numa_preferred_nid : -1;
}

int sched_fork_task(unsigned long clone_flags, struct task_struct *p)
{
	unsigned long flags;

	preempt_disable();
	unsigned int cpu = smp_processor_id();
	sched_reset_task_state(clone_flags, p);
	// No wake-up or signal can queue the task until its first wake-up.
	p->state = TASK_NEW;
	// A priority the parent holds through a lock is not inherited.
	p->prio = current->normal_prio;

	if (p->sched_reset_on_fork) {
		if (dl_policy(p->policy) || rt_policy(p->policy)) {
			p->policy = SCHED_NORMAL;
			p->static_prio = NICE_TO_PRIO(0);
			p->rt_priority = 0;
		} else if (PRIO_TO_NICE(p->static_prio) < 0) {
			p->static_prio = NICE_TO_PRIO(0);
		}
		p->prio = p->normal_prio = p->static_prio;
		sched_set_load_weight(p);
		// It applies to one generation.
		p->sched_reset_on_fork = 0;
	}

	if (dl_prio(p->prio)) {
		preempt_enable();
		return -EAGAIN;
	}
	p->sched_class = rt_prio(p->prio) ? &sched_class_rt : &sched_class_fair;
	avg_init_entity(&p->se);

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	sched_place_task_cpu(p, cpu);
	if (p->sched_class->fork)
		p->sched_class->fork(p);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);

	__builtin_memset(&p->sched_info, 0, sizeof(p->sched_info));
	p->on_cpu = 0;
	// The count a task has inside the switch it first runs from.
	p->preempt_count = 2;
	preempt_enable();
	return 0;
}

__no_lock_analysis void sched_wake_new_task(struct task_struct *p)
{
	struct rq_lock_cookie rf;

	raw_spin_lock_irqsave(&p->pi_lock, rf.flags);
	p->state = TASK_RUNNING;
	sched_place_task_cpu(p, (unsigned int)sched_select_cpu(p, (int)task_cpu(p), SD_FORK_BALANCE, 0));
	struct rq *rq = task_lock_rq_held(p, &rf);
	rq_clock_update(rq);
	avg_new_task_util(&p->se);
	sched_activate_task(rq, p, ENQUEUE_NOCLOCK);
	p->on_rq = TASK_ON_RQ_QUEUED;
	sched_check_preempt(rq, p, WF_FORK);
	if (p->sched_class->task_woken) {
		rq_unpin_lock(rq, &rf);
		p->sched_class->task_woken(rq, p);
		rq_repin_lock(rq, &rf);
	}
	task_unlock_rq(rq, p, &rf);
}

// The first code of a new task, entered from its fork return with
// interrupts disabled and the run-queue lock held on its behalf.
void sched_tail_after_fork(struct task_struct *prev)
{
	struct rq *rq = sched_finish_switch(prev);

	if (rq->balance_callback)
		rq_run_balance_callbacks(rq);
	// Releasing the lock dropped one of the two levels it started with.
	preempt_count_sub(1);
}

// Before exec loads a program: the class may choose another CPU, where the
// task continues the exec after its CPU's stopper moved it.
void sched_exec_balance(void)
{
	struct task_struct *p = current;
	unsigned long flags;

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	int dest = p->sched_class->select_cpu(p, (int)task_cpu(p), SD_EXEC_BALANCE, 0);
	if (dest == (int)smp_processor_id() || !cpu_online((unsigned int)dest)) {
		raw_spin_unlock_irqrestore(&p->pi_lock, flags);
		return;
	}
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
	struct migration_arg arg = {p, dest};
	cpu_stop_run_one((int)task_cpu(p), sched_migration_stop_fn, &arg);
}

}
