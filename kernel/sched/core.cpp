// The run queues and their primitives: locking a task's run queue (waiting
// out a migration), the run-queue clock, queueing and dequeueing through the
// task's class with the run-delay statistics, the running count, the
// preemption check across classes, asking a CPU to reschedule, moving a
// task's CPU, class-change notifications, balance callbacks and the lock-free
// queries other code reads.
#include "sched.h"
#include "fair.h"
#include <zorva/sched_clock.h>
#include <asm/smp.h>

extern "C" {

u32 sysctl_sched_features = SCHED_FEATURES_DEFAULT;
bool sched_schedstats;
bool sched_running;
DEFINE_PER_CPU_SHARED_ALIGNED(struct rq, runqueues);
struct task_group root_task_group;
struct root_domain default_root_domain;
unsigned int sysctl_sched_migration_cost = 500000;
// Milliseconds over which real-time CPU usage decays by half twice.
unsigned int sysctl_sched_time_avg = 1000;

// ---- Locking ---------------------------------------------------------------------

__no_lock_analysis struct rq *task_lock_rq(struct task_struct *p, struct rq_lock_cookie *rf)
{
	for (;;) {
		raw_spin_lock_irqsave(&p->pi_lock, rf->flags);
		struct rq *rq = task_rq(p);
		raw_spin_lock(&rq->lock);
		if (rq == task_rq(p) && !task_on_rq_migrating(p)) {
			rq_pin_lock(rq, rf);
			return rq;
		}
		raw_spin_unlock(&rq->lock);
		raw_spin_unlock_irqrestore(&p->pi_lock, rf->flags);
		while (task_on_rq_migrating(p))
			cpu_relax();
	}
}

__no_lock_analysis void task_unlock_rq(struct rq *rq, struct task_struct *p, struct rq_lock_cookie *rf)
{
	rq_unpin_lock(rq, rf);
	raw_spin_unlock(&rq->lock);
	raw_spin_unlock_irqrestore(&p->pi_lock, rf->flags);
}

// The caller holds p's pi_lock (interrupts off).
__no_lock_analysis struct rq *task_lock_rq_held(struct task_struct *p, struct rq_lock_cookie *rf)
{
	for (;;) {
		struct rq *rq = task_rq(p);
		raw_spin_lock(&rq->lock);
		if (rq == task_rq(p) && !task_on_rq_migrating(p)) {
			rq_pin_lock(rq, rf);
			return rq;
		}
		raw_spin_unlock(&rq->lock);
		while (task_on_rq_migrating(p))
			cpu_relax();
	}
}

// Two run queues, lower address first, the second as a nested class.
__no_lock_analysis void rq_double_lock(struct rq *rq1, struct rq *rq2)
{
	BUG_ON(!arch_irqs_disabled());
	if (rq1 == rq2) {
		raw_spin_lock(&rq1->lock);
		return;
	}
	if (rq1 > rq2)
		swap(rq1, rq2);
	raw_spin_lock(&rq1->lock);
	raw_spin_lock_nested(&rq2->lock, 1);
}

__no_lock_analysis void rq_double_unlock(struct rq *rq1, struct rq *rq2)
{
	raw_spin_unlock(&rq1->lock);
	if (rq1 != rq2)
		raw_spin_unlock(&rq2->lock);
}

// Takes a second lock while holding this_rq's; 1 when this_rq's lock was
// dropped on the way (what was read under it must be checked again).
__no_lock_analysis int rq_double_lock_balance(struct rq *this_rq, struct rq *busiest)
{
	if (!arch_irqs_disabled()) {
		raw_spin_unlock(&this_rq->lock);
		BUG();
	}
	if (raw_spin_trylock(&busiest->lock))
		return 0;
	if (busiest < this_rq) {
		raw_spin_unlock(&this_rq->lock);
		raw_spin_lock(&busiest->lock);
		raw_spin_lock_nested(&this_rq->lock, 1);
		return 1;
	}
	raw_spin_lock_nested(&busiest->lock, 1);
	return 0;
}

__no_lock_analysis void rq_double_unlock_balance(struct rq *this_rq, struct rq *busiest)
{
	raw_spin_unlock(&busiest->lock);
	lock_set_class(&this_rq->lock.dep_map, this_rq->lock.dep_map.name, this_rq->lock.dep_map.key,
	               0, _RET_IP_);
}

// ---- Clock -------------------------------------------------------------------------

void rq_clock_update(struct rq *rq)
{
	if (rq->clock_update_flags & RQCF_ACT_SKIP)
		return;
	if (sched_feat(SF_WARN_DOUBLE_CLOCK))
		WARN_ONCE(rq->clock_update_flags & RQCF_UPDATED, "rq->clock_update_flags & RQCF_UPDATED");
	rq->clock_update_flags |= RQCF_UPDATED;

	s64 delta = (s64)(sched_clock_read(cpu_of(rq)) - rq->clock);
	if (delta < 0)
		return;
	rq->clock += delta;
	// Interrupt and steal time are not deducted: the task clock moves with
	// the CPU clock.
	rq->clock_task += delta;
}

// Real-time and deadline usage decays by half every half average period.
void rq_rt_avg_decay(struct rq *rq)
{
	u64 period = (u64)max(sysctl_sched_time_avg, 1U) * 1000000 / 2;

	while (rq_clock(rq) - rq->age_stamp > period) {
		rq->age_stamp += period;
		rq->rt_avg /= 2;
	}
}

// ---- Queueing ------------------------------------------------------------------------

void sched_enqueue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	if (!(flags & ENQUEUE_NOCLOCK))
		rq_clock_update(rq);
	if (!(flags & ENQUEUE_RESTORE) && !p->sched_info.last_queued)
		p->sched_info.last_queued = rq_clock(rq);
	p->sched_class->enqueue(rq, p, flags);
}

void sched_dequeue_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	if (!(flags & DEQUEUE_NOCLOCK))
		rq_clock_update(rq);
	if (!(flags & DEQUEUE_SAVE)) {
		u64 queued = p->sched_info.last_queued;
		u64 delta = queued ? rq_clock(rq) - queued : 0;
		p->sched_info.last_queued = 0;
		p->sched_info.run_delay += delta;
		rq->rq_sched_info.run_delay += delta;
	}
	p->sched_class->dequeue(rq, p, flags);
}

// Uninterruptible sleepers (not frozen, not marked no-load) count in the
// load average.
bool task_contributes_to_load(const struct task_struct *p)
{
	long state = READ_ONCE(p->state);

	return (state & TASK_UNINTERRUPTIBLE) && !(p->flags & TF_FROZEN) && !(state & TASK_NOLOAD);
}

void sched_activate_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	if (task_contributes_to_load(p))
		rq->nr_uninterruptible--;
	sched_enqueue_task(rq, p, flags);
}

void sched_deactivate_task(struct rq *rq, struct task_struct *p, u32 flags)
{
	if (task_contributes_to_load(p))
		rq->nr_uninterruptible++;
	sched_dequeue_task(rq, p, flags);
}

// The running count, with the root domain's overload flag set when a CPU
// gets a second task.
void rq_add_nr_running(struct rq *rq, unsigned int count)
{
	unsigned int old = rq->nr_running;

	rq->nr_running = old + count;
	if (old < 2 && rq->nr_running >= 2 && rq->rd && !READ_ONCE(rq->rd->overload))
		WRITE_ONCE(rq->rd->overload, 1);
	sched_update_tick_dependency(rq);
}

void rq_sub_nr_running(struct rq *rq, unsigned int count)
{
	rq->nr_running -= count;
	sched_update_tick_dependency(rq);
}

// Whether this CPU's periodic tick may stop: nothing needs time slicing.
bool sched_tick_stoppable(struct rq *rq)
{
	if (rq->dl.dl_nr_running)
		return false;
	if (rq->rt.rr_nr_queued)
		return rq->rt.rr_nr_queued == 1;
	if (rq->rt.rt_nr_running - rq->rt.rr_nr_queued)
		return true;
	return rq->nr_running <= 1;
}

// A task of a higher class preempts at once, a lower one never; within a
// class the class decides.
void sched_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags)
{
	if (p->sched_class == rq->curr->sched_class) {
		rq->curr->sched_class->check_preempt(rq, p, wake_flags);
	} else {
		for_each_class(c) {
			if (c == rq->curr->sched_class)
				break;
			if (c == p->sched_class) {
				rq_resched_curr(rq);
				break;
			}
		}
	}
	// The switch that follows at once need not read the clock again.
	if (task_on_rq_queued(rq->curr) && need_resched_of(rq->curr))
		rq_clock_skip_update(rq);
}

void rq_resched_curr(struct rq *rq)
{
	struct task_struct *curr = rq->curr;

	lockdep_assert_held(&rq->lock);
	if (need_resched_of(curr))
		return;
	set_tsk_thread_flag(curr, TIF_NEED_RESCHED);
	if (cpu_of(rq) != (int)smp_processor_id())
		arm64_send_reschedule(cpu_of(rq));
}

// Only when the lock is free: a busy CPU will reschedule soon anyway.
void sched_kick_cpu(int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long flags = arch_local_irq_save();

	if (raw_spin_trylock(&rq->lock)) {
		rq_resched_curr(rq);
		raw_spin_unlock(&rq->lock);
	}
	arch_local_irq_restore(flags);
}

// ---- Moving a task's CPU ------------------------------------------------------------------

// The queue pointers are published before the CPU number, so a lock-free
// reader that sees the new CPU also sees the new queues.
void sched_place_task_cpu(struct task_struct *p, unsigned int cpu)
{
	struct task_group *tg = p->sched_task_group;
	struct cfs_rq *next = tg->cfs_rq[cpu];

	avg_task_changed_queue(&p->se, p->se.cfs_rq, next);
	p->se.cfs_rq = next;
	p->se.parent = tg->se[cpu];
	p->rt.queue = tg->rt_rq[cpu];
	p->rt.parent = tg->rt_se[cpu];
	__atomic_thread_fence(__ATOMIC_RELEASE);
	WRITE_ONCE(p->cpu, cpu);
	p->wake_cpu = (int)cpu;
}

void sched_set_task_cpu(struct task_struct *p, unsigned int new_cpu)
{
	long state = READ_ONCE(p->state);

	WARN_ON_ONCE(state != TASK_RUNNING && state != TASK_WAKING && !p->on_rq);
	WARN_ON_ONCE(state == TASK_RUNNING && p->sched_class == &sched_class_fair &&
	             (p->on_rq && !task_on_rq_migrating(p)));
	// The caller holds the task's wake-up lock or its run-queue lock.
	WARN_ON_ONCE(debug_locks && !lockdep_is_held(&p->pi_lock) && !lockdep_is_held(&task_rq(p)->lock));
	WARN_ON_ONCE(!cpu_online(new_cpu));

	if (task_cpu(p) != new_cpu) {
		if (p->sched_class->migrate)
			p->sched_class->migrate(p);
		p->se.nr_migrations++;
	}
	sched_place_task_cpu(p, new_cpu);
}

void sched_cpus_allowed_store(struct task_struct *p, const struct cpumask *mask)
{
	cpumask_copy(&p->cpus_allowed, mask);
	p->nr_cpus_allowed = (int)cpumask_weight(mask);
}

void sched_class_change_notify(struct rq *rq, struct task_struct *p,
                               const struct sched_class_ops *prev_class, int oldprio)
{
	if (prev_class != p->sched_class) {
		if (prev_class->switched_from)
			prev_class->switched_from(rq, p);
		p->sched_class->switched_to(rq, p);
	} else if (oldprio != p->prio || dl_prio(p->prio)) {
		p->sched_class->prio_changed(rq, p, oldprio);
	}
}

// ---- Balance callbacks --------------------------------------------------------------------

void rq_queue_balance_callback(struct rq *rq, struct sched_balance_cb *cb, void (*func)(struct rq *rq))
{
	lockdep_assert_held(&rq->lock);
	if (cb->next)
		return;
	cb->func = func;
	cb->next = rq->balance_callback;
	// The list ends with a node pointing at itself, so that a queued node
	// never has a null next.
	if (!cb->next)
		cb->next = cb;
	rq->balance_callback = cb;
}

void rq_run_balance_callbacks(struct rq *rq)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&rq->lock, flags);
	struct sched_balance_cb *cb = rq->balance_callback;
	rq->balance_callback = nullptr;
	while (cb) {
		struct sched_balance_cb *next = cb->next == cb ? nullptr : cb->next;
		cb->next = nullptr;
		cb->func(rq);
		cb = next;
	}
	raw_spin_unlock_irqrestore(&rq->lock, flags);
}

// ---- Queries (no lock; the values may be stale) --------------------------------------------

bool task_curr_on_cpu(const struct task_struct *p) { return READ_ONCE(cpu_rq(task_cpu(p))->curr) == p; }

bool sched_cpu_is_idle(int cpu)
{
	struct rq *rq = cpu_rq(cpu);

	return READ_ONCE(rq->curr) == rq->idle && !READ_ONCE(rq->nr_running) && llist_empty(&rq->wake_list);
}

bool sched_cpus_share_cache(int a, int b) { return per_cpu(sched_llc_id, a) == per_cpu(sched_llc_id, b); }

struct task_struct *sched_cpu_idle_task(int cpu) { return cpu_rq(cpu)->idle; }
struct task_struct *sched_cpu_curr_task(int cpu) { return READ_ONCE(cpu_rq(cpu)->curr); }

bool single_task_running(void) { return READ_ONCE(this_rq()->nr_running) == 1; }

unsigned long sched_count_running(void)
{
	unsigned long sum = 0;
	unsigned int cpu;

	for_each_online_cpu(cpu)
		sum += READ_ONCE(cpu_rq(cpu)->nr_running);
	return sum;
}

u64 sched_count_context_switches(void)
{
	u64 sum = 0;
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		sum += READ_ONCE(cpu_rq(cpu)->nr_switches);
	return sum;
}

unsigned long sched_count_iowait(void)
{
	unsigned long sum = 0;
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		sum += atomic_read(&cpu_rq(cpu)->nr_iowait);
	return sum;
}

int sched_cpu_iowait_count(int cpu) { return atomic_read(&cpu_rq(cpu)->nr_iowait); }

void sched_iowait_load(unsigned long *nr_waiters, unsigned long *load)
{
	struct rq *rq = this_rq();

	*nr_waiters = atomic_read(&rq->nr_iowait);
	*load = rq->load.weight;
}
}
