// Wake-up: making a sleeping task runnable again. The waker checks that the
// task sleeps in a state it means to end, waits until the task is off every
// CPU, lets the task's class choose its CPU and queues it there, asking the
// running task to yield when the woken one should run first. Between CPUs
// that share no cache the task is handed over through the target's lock-free
// wake list and a reschedule interrupt instead of taking its run-queue lock.
// Also the deferred wake queues and the small operations that prod a CPU.
#include "sched.h"
#include <zorva/task.h>
#include <zorva/workqueue.h>
#include <zorva/interrupt.h>
#include <zorva/irq_work.h>
#include <zorva/tick.h>
#include <asm/smp.h>

namespace {

// The task had not switched away yet: it only needs to be set running.
__no_lock_analysis bool wake_queued_task(struct task_struct *p, int wake_flags)
{
	struct rq_lock_cookie rf;
	struct rq *rq = task_lock_rq_held(p, &rf);
	bool queued = task_on_rq_queued(p);

	if (queued) {
		rq_clock_update(rq);
		sched_wake_finish(rq, p, wake_flags, &rf);
	}
	rq_unpin_lock(rq, &rf);
	raw_spin_unlock(&rq->lock);
	return queued;
}

void wake_queue_on_cpu(struct task_struct *p, int cpu, int wake_flags)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_lock_cookie rf;

	if (sched_feat(SF_TTWU_QUEUE) && !sched_cpus_share_cache((int)smp_processor_id(), cpu)) {
		p->sched_remote_wakeup = !!(wake_flags & WF_MIGRATED);
		// Only the push that makes the list non-empty interrupts the CPU.
		if (llist_add(&p->wake_entry, &rq->wake_list))
			arm64_send_reschedule(cpu);
		return;
	}
	rq_lock(rq, &rf);
	rq_clock_update(rq);
	sched_wake_activate(rq, p, wake_flags, &rf);
	rq_unlock(rq, &rf);
}

void wake_account_stats(struct task_struct *p, int cpu, int wake_flags)
{
	struct rq *rq = this_rq();
	struct sched_fair_statistics *st = &p->se.statistics;

	if (cpu == (int)smp_processor_id()) {
		rq->ttwu_local++;
		st->nr_wakeups_local++;
	} else {
		st->nr_wakeups_remote++;
		struct sched_domain *sd;
		rcu_read_lock();
		for_each_domain((int)smp_processor_id(), sd) {
			if (cpumask_test_cpu((unsigned int)cpu, sched_domain_span(sd))) {
				sd->ttwu_wake_remote++;
				break;
			}
		}
		rcu_read_unlock();
	}
	if (wake_flags & WF_MIGRATED)
		st->nr_wakeups_migrate++;
	rq->ttwu_count++;
	st->nr_wakeups++;
	if (wake_flags & WF_SYNC)
		st->nr_wakeups_sync++;
}

// A full-tickless CPU that queued a timer on itself while its tick was
// stopped raises this work: the exit of its interrupt re-evaluates the tick.
void tick_reeval(struct irq_work *work) {}

} // namespace

DEFINE_PER_CPU(struct irq_work, tick_reeval_work) = {0, {}, tick_reeval};

extern "C" {

// The CPU a waking, forked or exec-ing task goes to: its class chooses when
// it may run on several, and a choice it may not use falls back.
int sched_select_cpu(struct task_struct *p, int cpu, int sd_flags, int wake_flags)
{
	if (p->nr_cpus_allowed > 1)
		cpu = p->sched_class->select_cpu(p, cpu, sd_flags, wake_flags);
	else if (cpumask_test_cpu(task_cpu(p), &p->cpus_allowed))
		// The one CPU of the mask is the one the task is on.
		cpu = (int)task_cpu(p);
	else
		cpu = (int)cpumask_first(&p->cpus_allowed);
	if (!cpumask_test_cpu(cpu, &p->cpus_allowed) || !cpumask_test_cpu(cpu, cpu_online_mask))
		cpu = select_fallback_rq((int)task_cpu(p), p);
	return cpu;
}

int sched_try_wake_task(struct task_struct *p, unsigned int state, int wake_flags)
{
	unsigned long flags;
	int cpu = 0, success = 0;

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	// Either the waker sees the sleeper's final state, or the sleeper sees
	// its state set running (the switch's barrier after its lock pairs
	// with this one).
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (!(READ_ONCE(p->state) & state))
		goto out;

	success = 1;
	cpu = (int)task_cpu(p);
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	if (READ_ONCE(p->on_rq) && wake_queued_task(p, wake_flags))
		goto stat;

	// Off its queue: wait until its last CPU has finished switching away
	// from it.
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	while (__atomic_load_n(&p->on_cpu, __ATOMIC_ACQUIRE))
		cpu_relax();

	p->sched_contributes_to_load = task_contributes_to_load(p);
	p->state = TASK_WAKING;
	if (p->in_iowait)
		atomic_dec(&task_rq(p)->nr_iowait);

	cpu = sched_select_cpu(p, p->wake_cpu, SD_WAKE_BALANCE, wake_flags);
	if ((int)task_cpu(p) != cpu) {
		wake_flags |= WF_MIGRATED;
		sched_set_task_cpu(p, (unsigned int)cpu);
	}
	wake_queue_on_cpu(p, cpu, wake_flags);
stat:
	if (READ_ONCE(sched_schedstats))
		wake_account_stats(p, cpu, wake_flags);
out:
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
	return success;
}

int wake_up_process(struct task_struct *p) { return sched_try_wake_task(p, TASK_NORMAL, 0); }

int wake_up_task_state(struct task_struct *p, unsigned int state)
{
	return sched_try_wake_task(p, state, 0);
}

void sched_wake_activate(struct rq *rq, struct task_struct *p, int wake_flags, struct rq_lock_cookie *rf)
{
	u32 flags = ENQUEUE_WAKEUP | ENQUEUE_NOCLOCK;

	if (p->sched_contributes_to_load)
		rq->nr_uninterruptible--;
	if (wake_flags & WF_MIGRATED)
		flags |= ENQUEUE_MIGRATED;
	sched_activate_task(rq, p, flags);
	p->on_rq = TASK_ON_RQ_QUEUED;
	if (p->flags & TF_WQ_WORKER)
		wq_hook_worker_wakes(p, cpu_of(rq));
	sched_wake_finish(rq, p, wake_flags, rf);
}

void sched_wake_finish(struct rq *rq, struct task_struct *p, int wake_flags, struct rq_lock_cookie *rf)
{
	sched_check_preempt(rq, p, wake_flags);
	p->state = TASK_RUNNING;
	if (p->sched_class->task_woken) {
		rq_unpin_lock(rq, rf);
		p->sched_class->task_woken(rq, p);
		rq_repin_lock(rq, rf);
	}
	// The idle period that ends here feeds the average idle time (1/8 of
	// the newest sample), bounded by twice the costliest idle balance.
	if (rq->idle_stamp) {
		s64 delta = (s64)(rq_clock(rq) - rq->idle_stamp);
		s64 avg = (s64)rq->avg_idle;
		u64 bound = 2 * rq->max_idle_balance_cost;
		avg += (delta - avg) >> 3;
		rq->avg_idle = (u64)avg > bound ? bound : (u64)avg;
		rq->idle_stamp = 0;
	}
}

// A workqueue worker woken from inside the switch, with this CPU's run-queue
// lock held and pinned.
__no_lock_analysis void sched_wake_local_task(struct task_struct *p, struct rq_lock_cookie *rf)
{
	struct rq *rq = this_rq();

	if (WARN_ON_ONCE(rq != task_rq(p)) || WARN_ON_ONCE(p == current))
		return;
	if (!raw_spin_trylock(&p->pi_lock)) {
		// Safe: the current task keeps this CPU, and nothing was picked
		// yet.
		rq_unpin_lock(rq, rf);
		raw_spin_unlock(&rq->lock);
		raw_spin_lock(&p->pi_lock);
		raw_spin_lock(&rq->lock);
		rq_repin_lock(rq, rf);
	}
	if (!(p->state & TASK_NORMAL))
		goto out;
	if (!task_on_rq_queued(p)) {
		if (p->in_iowait)
			atomic_dec(&rq->nr_iowait);
		sched_activate_task(rq, p, ENQUEUE_WAKEUP | ENQUEUE_NOCLOCK);
		p->on_rq = TASK_ON_RQ_QUEUED;
		if (p->flags & TF_WQ_WORKER)
			wq_hook_worker_wakes(p, cpu_of(rq));
	}
	sched_wake_finish(rq, p, 0, rf);
	if (READ_ONCE(sched_schedstats))
		wake_account_stats(p, (int)smp_processor_id(), 0);
out:
	raw_spin_unlock(&p->pi_lock);
}

// Activates every task other CPUs handed over, newest first, under one
// lock acquisition.
void sched_wake_list_drain(void)
{
	struct rq *rq = this_rq();
	struct llist_node *node = llist_del_all(&rq->wake_list);
	struct rq_lock_cookie rf;

	if (!node)
		return;
	rq_lock_irqsave(rq, &rf);
	rq_clock_update(rq);
	while (node) {
		struct llist_node *next = node->next;
		struct task_struct *p = llist_entry(node, struct task_struct, wake_entry);
		sched_wake_activate(rq, p, p->sched_remote_wakeup ? WF_MIGRATED : 0, &rf);
		node = next;
	}
	rq_unlock_irqrestore(rq, &rf);
}

// A tickless balance kick is pending for this idle CPU (a kick that finds
// the CPU busy is dropped).
static bool nohz_kick_pending(struct rq *rq)
{
	if (!(READ_ONCE(rq->nohz_flags) & NOHZ_BALANCE_KICK))
		return false;
	if (sched_cpu_is_idle(cpu_of(rq)) && !need_resched())
		return true;
	__atomic_fetch_and(&rq->nohz_flags, ~NOHZ_BALANCE_KICK, __ATOMIC_RELAXED);
	return false;
}

// The reschedule interrupt: activate what other CPUs handed over; the
// reschedule itself happens on the way out of the interrupt.
void sched_resched_ipi(void)
{
	struct rq *rq = this_rq();
	bool kick = nohz_kick_pending(rq);

	if (llist_empty(&rq->wake_list) && !kick)
		return;
	hardirq_enter();
	sched_wake_list_drain();
	if (kick) {
		rq->idle_balance = 1;
		softirq_raise_irqoff(SCHED_SOFTIRQ);
	}
	hardirq_exit();
}

// ---- Deferred wake queues ----------------------------------------------------------------

// A task belongs to one queue at a time: the atomic claim of its node makes
// a second append (to this or another queue) a no-op.
void wake_q_append(struct wake_q_head *head, struct task_struct *p)
{
	struct wake_q_node *node = &p->wake_q;
	struct wake_q_node *expected = nullptr;

	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (!__atomic_compare_exchange_n(&node->next, &expected, WAKE_Q_TAIL, false, __ATOMIC_RELAXED,
	                                 __ATOMIC_RELAXED))
		return;
	get_task_struct(p);
	*head->lastp = node;
	head->lastp = &node->next;
}

void wake_q_wake_all(struct wake_q_head *head)
{
	struct wake_q_node *node = head->first;

	while (node != WAKE_Q_TAIL) {
		struct task_struct *p = container_of(node, struct task_struct, wake_q);
		BUG_ON(!p);
		node = node->next;
		// From here p may be queued again; the wake-up's barrier pairs
		// with the append's.
		WRITE_ONCE(p->wake_q.next, nullptr);
		wake_up_process(p);
		put_task_struct(p);
	}
}

// ---- Prodding other CPUs ------------------------------------------------------------------

// A task running on another CPU passes through its kernel exit soon (to
// notice a signal, say).
void kick_process(struct task_struct *p)
{
	preempt_disable();
	int cpu = (int)task_cpu(p);
	if (cpu != (int)smp_processor_id() && task_curr_on_cpu(p))
		arm64_send_reschedule(cpu);
	preempt_enable();
}

// Makes an idle CPU look at its state again (no reschedule is asked).
void sched_wake_if_idle(int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long flags;

	rcu_read_lock();
	if (is_idle_task(READ_ONCE(rq->curr))) {
		raw_spin_lock_irqsave(&rq->lock, flags);
		if (is_idle_task(rq->curr))
			arm64_send_reschedule(cpu);
		raw_spin_unlock_irqrestore(&rq->lock, flags);
	}
	rcu_read_unlock();
}

// A timer was queued on `cpu`: a CPU whose tick may be stopped must look at
// its next event. A full-tickless CPU re-evaluates its tick on the way out
// of an interrupt; an idle CPU leaves its idle loop.
void sched_wake_nohz_cpu(int cpu)
{
	if (!cpu_online(cpu))
		return;
	bool local = cpu == (int)smp_processor_id();
	if (tick_nohz_full_running && tick_nohz_full_cpu((unsigned int)cpu)) {
		if (!local)
			arm64_send_reschedule(cpu);
		else if (tick_stopped_on_this_cpu())
			irq_work_queue(this_cpu_ptr(&tick_reeval_work));
		return;
	}
	if (local)
		return;
	set_tsk_thread_flag(cpu_rq(cpu)->idle, TIF_NEED_RESCHED);
	arm64_send_reschedule(cpu);
}

}
