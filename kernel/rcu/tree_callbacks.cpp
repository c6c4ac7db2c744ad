// The road of one deferred free: call_rcu_sched() and its kin append the
// head to this CPU's segmented list, the tick notices work and raises the
// RCU softirq, whose handler reports this CPU's quiescent state, asks for
// grace periods and invokes the callbacks whose grace period ended, in
// batches. Also the waits built on callbacks (synchronize_sched and kin)
// and the barriers that wait for every callback queued before them.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/irqflags.h>
#include <zorva/interrupt.h>
#include <zorva/bottom_half.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/slab.h>
#include <zorva/tick.h>
#include <zorva/jiffies.h>
#include <zorva/debugobjects.h>
#include <zorva/rcupdate_wait.h>
#include <zorva/rcu_events.h>
#include "tree.h"

// The two states of a head in the object debugger.
#define RCU_HEAD_READY 0
#define RCU_HEAD_QUEUED 1

namespace {

// Marks the head queued; false when it already was (queued twice).
bool rcu_head_queue(struct rcu_head *head)
{
	if (debug_object_activate(head, &rcuhead_debug_descr))
		return false;
	debug_object_active_state(head, &rcuhead_debug_descr, RCU_HEAD_READY, RCU_HEAD_QUEUED);
	return true;
}

void rcu_head_unqueue(struct rcu_head *head)
{
	debug_object_active_state(head, &rcuhead_debug_descr, RCU_HEAD_QUEUED, RCU_HEAD_READY);
	debug_object_deactivate(head, &rcuhead_debug_descr);
}

inline bool this_cpu_is_online(void) { return cpumask_test_cpu(smp_processor_id(), cpu_online_mask); }

// Many callbacks piled up since the last look: make the grace period
// machinery hurry (never from a caller that had interrupts off).
void rcu_call_kick(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp, struct rcu_head *head,
                   unsigned long flags)
{
	if (!rcu_is_watching())
		rcu_raise_softirq();
	if (arch_irqs_disabled_flags(flags) || !this_cpu_is_online())
		return;
	if (rcu_segcblist_n_cbs(&rdp->cblist) <= rdp->qlen_last_fqs_check + qhimark)
		return;
	rcu_cpu_note_gp(rsp, rdp);
	if (!rcu_gp_in_progress(rsp)) {
		struct rcu_node *root = rcu_get_root(rsp);
		raw_spin_lock(&root->lock);
		bool wake = rcu_gp_request(rsp, root, rdp);
		raw_spin_unlock(&root->lock);
		if (wake)
			rcu_gp_thread_wake(rsp);
	} else {
		rdp->blimit = S64_MAX;
		if (rsp->n_force_qs == rdp->n_force_qs_snap &&
		    rcu_segcblist_first_pending(&rdp->cblist) != head)
			rcu_force_qs_funnel(rsp);
		rdp->n_force_qs_snap = rsp->n_force_qs;
		rdp->qlen_last_fqs_check = rcu_segcblist_n_cbs(&rdp->cblist);
	}
}

// Frees a kfree_call_rcu block, or calls the callback.
void rcu_invoke_one(struct rcu_head *head, bool *lazy)
{
	unsigned long offset = (unsigned long)head->func;

	lock_map_acquire_read(&rcu_callback_map);
	if (offset < 4096) {
		kfree((char *)head - offset);
		*lazy = true;
	} else {
		*lazy = false;
		head->func(head);
	}
	lock_map_release(&rcu_callback_map);
}

// Runs up to blimit of this CPU's done callbacks (all of them on the idle
// task when nothing else wants the CPU).
void rcu_invoke_batch(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp)
{
	struct rcu_cb_chain chain;
	unsigned long flags = arch_local_irq_save();
	WARN_ON_ONCE(!this_cpu_is_online());
	s64 bl = rdp->blimit;
	rcu_cb_chain_init(&chain);
	rcu_segcblist_take_done(&rdp->cblist, &chain);
	arch_local_irq_restore(flags);

	s64 invoked = 0;
	while (struct rcu_head *head = rcu_cb_chain_pop(&chain)) {
		bool lazy;
		rcu_head_unqueue(head);
		rcu_invoke_one(head, &lazy);
		if (lazy)
			chain.len_lazy--;
		invoked++;
		if (invoked >= bl && (need_resched() || !is_idle_task(current)))
			break;
	}

	flags = arch_local_irq_save();
	// chain.len went down by one per pop: what was invoked comes off len.
	rcu_segcblist_put_done_back(&rdp->cblist, &chain);
	smp_mb();
	rdp->n_cbs_invoked += (u64)invoked;
	rcu_segcblist_put_counts(&rdp->cblist, &chain);
	s64 n = rcu_segcblist_n_cbs(&rdp->cblist);
	if (rdp->blimit == S64_MAX && n <= qlowmark)
		rdp->blimit = blimit;
	if (n == 0 && rdp->qlen_last_fqs_check != 0) {
		rdp->qlen_last_fqs_check = 0;
		rdp->n_force_qs_snap = rsp->n_force_qs;
	} else if (n < rdp->qlen_last_fqs_check - qhimark) {
		rdp->qlen_last_fqs_check = n;
	}
	WARN_ON_ONCE(rcu_segcblist_empty(&rdp->cblist) != (n == 0));
	arch_local_irq_restore(flags);
	if (rcu_segcblist_has_done(&rdp->cblist))
		rcu_raise_softirq();
}

// This CPU's quiescent state, noted by the tick or a context switch,
// reported up the tree.
__no_lock_analysis void rcu_report_qs_cpu(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp)
{
	struct rcu_node *rnp = rdp->leaf;
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	if (rdp->qs.b.needs_qs || rdp->gp_num != rnp->gp_num || rnp->gp_num == rnp->gp_done || rdp->gp_wrap) {
		// The quiescent state belongs to an older grace period.
		rdp->qs.b.needs_qs = true;
		rdp->qs_ctr_snap = READ_ONCE(rdp->eqs->qs_ctr);
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		return;
	}
	if (!(rnp->qsmask & rdp->leaf_bit)) {
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		return;
	}
	rdp->core_needs_qs = false;
	bool wake = rcu_cbs_accelerate(rsp, rnp, rdp);
	rcu_report_qs_node(rdp->leaf_bit, rsp, rnp, rnp->gp_num, flags);
	if (wake)
		rcu_gp_thread_wake(rsp);
}

void rcu_core_flavor(struct rcu_flavor_state *rsp)
{
	struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);

	WARN_ON_ONCE(!rdp->been_online);
	rcu_cpu_note_gp(rsp, rdp);
	if (rdp->core_needs_qs && !rdp->qs.b.needs_qs)
		rcu_report_qs_cpu(rsp, rdp);

	unsigned long flags = arch_local_irq_save();
	if (cpu_needs_another_gp(rsp, rdp)) {
		struct rcu_node *root = rcu_get_root(rsp);
		raw_spin_lock(&root->lock);
		bool wake = rcu_gp_request(rsp, root, rdp);
		raw_spin_unlock(&root->lock);
		arch_local_irq_restore(flags);
		if (wake)
			rcu_gp_thread_wake(rsp);
	} else {
		arch_local_irq_restore(flags);
	}

	if (rcu_segcblist_has_done(&rdp->cblist) && rcu_scheduler_fully_active)
		rcu_invoke_batch(rsp, rdp);
	if (rcu_nocb_need_deferred_wakeup(rdp))
		rcu_nocb_deferred_wakeup(rdp);
}

// An empty function that stands in for a callback queued twice: the
// second queueing leaks it rather than run it twice.
void rcu_leak_callback(struct rcu_head *head)
{
}

} // namespace

extern "C" {

void rcu_leaked_callback(struct rcu_head *head) { rcu_leak_callback(head); }

// ---- Segments and grace-period numbers ----

bool rcu_cbs_accelerate(struct rcu_flavor_state *rsp, struct rcu_node *rnp, struct rcu_cpu_data *rdp)
{
	if (!rcu_segcblist_has_pending(&rdp->cblist))
		return false;
	if (rcu_segcblist_assign_gp(&rdp->cblist, rcu_cbs_target_gp(rsp, rnp)))
		return rcu_gp_future_request(rnp, rdp, nullptr);
	return false;
}

bool rcu_cbs_advance(struct rcu_flavor_state *rsp, struct rcu_node *rnp, struct rcu_cpu_data *rdp)
{
	if (!rcu_segcblist_has_pending(&rdp->cblist))
		return false;
	rcu_segcblist_promote(&rdp->cblist, rnp->gp_done);
	return rcu_cbs_accelerate(rsp, rnp, rdp);
}

// ---- Queueing ----

void __call_rcu(struct rcu_head *head, rcu_callback_t func, struct rcu_flavor_state *rsp, int cpu, bool lazy)
{
	WARN_ON_ONCE((unsigned long)head & 7);
	if (!rcu_head_queue(head)) {
		static bool reported;
		if (!reported) {
			reported = true;
			printk("__call_rcu(): Double-freed CB %p->%pF()!!!\n", head, (void *)head->func);
			WARN_ON(1);
		}
		WRITE_ONCE(head->func, rcu_leak_callback);
		return;
	}
	head->func = func;
	head->next = nullptr;

	unsigned long flags = arch_local_irq_save();
	struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);
	if (!rcu_segcblist_is_enabled(&rdp->cblist) || cpu != -1) {
		if (cpu != -1)
			rdp = per_cpu_ptr(rsp->rda, cpu);
		if (rdp->leaf) {
			if (rcu_is_nocb_cpu(rdp->cpu)) {
				rcu_nocb_queue(rdp, head, &head->next, 1, lazy ? 1 : 0, flags);
			} else {
				// An offline CPU's list: the callback cannot run there.
				WARN_ON_ONCE(1);
			}
			arch_local_irq_restore(flags);
			return;
		}
		BUG_ON(cpu != -1);
		WARN_ON_ONCE(!rcu_is_watching());
		if (rcu_segcblist_empty(&rdp->cblist))
			rcu_segcblist_reset(&rdp->cblist);
	}
	rcu_segcblist_append(&rdp->cblist, head, lazy);
	rcu_call_kick(rsp, rdp, head, flags);
	arch_local_irq_restore(flags);
}

void call_rcu_sched(struct rcu_head *head, rcu_callback_t func) { __call_rcu(head, func, &rcu_sched_state, -1, false); }
void call_rcu_bh(struct rcu_head *head, rcu_callback_t func) { __call_rcu(head, func, &rcu_bh_state, -1, false); }
// This kernel is not preemptible: ordinary RCU is the sched flavour.
void call_rcu(struct rcu_head *head, rcu_callback_t func) { __call_rcu(head, func, &rcu_sched_state, -1, false); }
void kfree_call_rcu(struct rcu_head *head, rcu_callback_t offset) { __call_rcu(head, offset, &rcu_sched_state, -1, true); }

void rcu_raise_softirq(void)
{
	if (this_cpu_is_online())
		softirq_raise(RCU_SOFTIRQ);
}

// ---- The tick and the softirq ----

bool rcu_cpu_has_work(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp)
{
	struct rcu_node *rnp = rdp->leaf;

	rdp->n_pending[RCU_PENDING_CHECKS]++;
	rcu_stall_check(rsp, rdp);
	if (tick_nohz_full_cpu(rdp->cpu) &&
	    (!rcu_gp_in_progress(rsp) || time_before(jiffies, READ_ONCE(rsp->gp_start) + HZ)))
		return false;
	if (rcu_scheduler_fully_active && rdp->core_needs_qs && rdp->qs.b.needs_qs &&
	    rdp->qs_ctr_snap == READ_ONCE(rdp->eqs->qs_ctr)) {
		rdp->n_pending[RCU_PENDING_CORE_NEEDS_QS]++;
	} else if (rdp->core_needs_qs && !rdp->qs.b.needs_qs) {
		rdp->n_pending[RCU_PENDING_REPORT_QS]++;
		return true;
	}
	if (rcu_segcblist_has_done(&rdp->cblist)) {
		rdp->n_pending[RCU_PENDING_CB_READY]++;
		return true;
	}
	unsigned long flags = arch_local_irq_save();
	bool needs_gp = cpu_needs_another_gp(rsp, rdp);
	arch_local_irq_restore(flags);
	if (needs_gp) {
		rdp->n_pending[RCU_PENDING_CPU_NEEDS_GP]++;
		return true;
	}
	if (READ_ONCE(rnp->gp_done) != rdp->gp_done) {
		rdp->n_pending[RCU_PENDING_GP_COMPLETED]++;
		return true;
	}
	if (READ_ONCE(rnp->gp_num) != rdp->gp_num || READ_ONCE(rdp->gp_wrap)) {
		rdp->n_pending[RCU_PENDING_GP_STARTED]++;
		return true;
	}
	if (rcu_nocb_need_deferred_wakeup(rdp)) {
		rdp->n_pending[RCU_PENDING_NOCB_DEFER_WAKEUP]++;
		return true;
	}
	rdp->n_pending[RCU_PENDING_NEED_NOTHING]++;
	return false;
}

void rcu_tick_check(int user)
{
	trace_rcu_utilization("Start scheduler-tick");
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		this_cpu_ptr(rsp->rda)->ticks_this_gp++;
	if (user || rcu_tick_from_idle()) {
		rcu_sched_qs();
		rcu_bh_qs();
	} else if (!softirq_count()) {
		rcu_bh_qs();
	}
	rcu_stall_tick_dump();
	bool work = false;
	for_each_rcu_flavor(rsp)
		if (rcu_cpu_has_work(rsp, this_cpu_ptr(rsp->rda)))
			work = true;
	if (work)
		rcu_raise_softirq();
	if (user)
		rcu_all_qs();
	trace_rcu_utilization("End scheduler-tick");
}

void rcu_softirq_handler(struct softirq_action *unused)
{
	if (!this_cpu_is_online())
		return;
	trace_rcu_utilization("Start RCU core");
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		rcu_core_flavor(rsp);
	trace_rcu_utilization("End RCU core");
}

unsigned long rcu_flavor_callback_count(struct rcu_flavor_state *rsp)
{
	unsigned long n = 0;
	int cpu;
	for_each_possible_cpu(cpu) {
		struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
		n += (unsigned long)rcu_segcblist_n_cbs(&rdp->cblist) +
		     (unsigned long)__atomic_load_n(&rdp->nocb_q_count, __ATOMIC_RELAXED);
	}
	return n;
}

// ---- Waiting for a grace period ----

void rcu_flavor_synchronize(struct rcu_flavor_state *rsp)
{
	might_sleep();
	if (num_online_cpus() <= 1)
		return;
	if (rcu_gp_is_expedited()) {
		synchronize_sched_expedited();
		return;
	}
	if (rsp == &rcu_bh_state)
		wait_rcu_gp(call_rcu_bh);
	else
		wait_rcu_gp(call_rcu_sched);
}

void synchronize_sched(void)
{
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_bh_lock_map) || lock_is_held(&rcu_lock_map) ||
	                     lock_is_held(&rcu_sched_lock_map),
	                 "Illegal synchronize_sched() in RCU-sched read-side critical section");
	rcu_flavor_synchronize(&rcu_sched_state);
}

void synchronize_rcu_bh(void)
{
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_bh_lock_map) || lock_is_held(&rcu_lock_map) ||
	                     lock_is_held(&rcu_sched_lock_map),
	                 "Illegal synchronize_rcu_bh() in RCU-bh read-side critical section");
	rcu_flavor_synchronize(&rcu_bh_state);
}

void synchronize_rcu(void) { synchronize_sched(); }

unsigned long get_state_synchronize_sched(void)
{
	smp_mb();
	return (unsigned long)READ_ONCE(rcu_sched_state.gp_num);
}

unsigned long get_state_synchronize_rcu(void) { return get_state_synchronize_sched(); }

void cond_synchronize_sched(unsigned long cookie)
{
	u64 done = __atomic_load_n(&rcu_sched_state.gp_done, __ATOMIC_ACQUIRE);
	// A grace period that ended after the one numbered by the cookie began
	// lies wholly after the cookie was taken.
	if (rcu_num_before((u64)cookie, done))
		return;
	synchronize_sched();
}

void cond_synchronize_rcu(unsigned long cookie) { cond_synchronize_sched(cookie); }

}

// ---- Barriers ----

namespace {

void rcu_barrier_callback(struct rcu_head *head)
{
	struct rcu_cpu_data *rdp = container_of(head, struct rcu_cpu_data, barrier_head);
	struct rcu_flavor_state *rsp = rdp->rsp;
	if (__atomic_sub_fetch(&rsp->barrier_cpu_count, 1, __ATOMIC_SEQ_CST) == 0)
		complete(&rsp->barrier_completion);
}

// Runs on the CPU whose callbacks the barrier follows: its barrier head
// joins the end of its newest non-empty segment.
void rcu_barrier_on_cpu(void *arg)
{
	struct rcu_flavor_state *rsp = (struct rcu_flavor_state *)arg;
	struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);

	rdp->barrier_head.func = rcu_barrier_callback;
	debug_object_activate(&rdp->barrier_head, &rcuhead_debug_descr);
	debug_object_active_state(&rdp->barrier_head, &rcuhead_debug_descr, RCU_HEAD_READY, RCU_HEAD_QUEUED);
	if (rcu_segcblist_append_last_segment(&rdp->cblist, &rdp->barrier_head, false))
		__atomic_add_fetch(&rsp->barrier_cpu_count, 1, __ATOMIC_SEQ_CST);
	else
		rcu_head_unqueue(&rdp->barrier_head);
}

} // namespace

extern "C" {

void rcu_flavor_barrier(struct rcu_flavor_state *rsp)
{
	u64 s = rcu_seq_snap(&rsp->barrier_sequence);

	mutex_lock(&rsp->barrier_mutex);
	if (rcu_seq_done(&rsp->barrier_sequence, s)) {
		smp_mb();
		mutex_unlock(&rsp->barrier_mutex);
		return;
	}
	rcu_seq_start(&rsp->barrier_sequence);
	init_completion(&rsp->barrier_completion);
	__atomic_store_n(&rsp->barrier_cpu_count, 1, __ATOMIC_SEQ_CST);
	cpus_read_lock();
	int cpu;
	for_each_possible_cpu(cpu) {
		if (!cpumask_test_cpu(cpu, cpu_online_mask) && !rcu_is_nocb_cpu(cpu))
			continue;
		struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
		if (rcu_is_nocb_cpu(cpu)) {
			if (rcu_nocb_has_callbacks(rsp, cpu)) {
				__atomic_add_fetch(&rsp->barrier_cpu_count, 1, __ATOMIC_SEQ_CST);
				__call_rcu(&rdp->barrier_head, rcu_barrier_callback, rsp, cpu, false);
			}
		} else if (rcu_segcblist_n_cbs(&rdp->cblist)) {
			smp_call_function_single(cpu, rcu_barrier_on_cpu, rsp, 1);
		}
	}
	cpus_read_unlock();
	if (__atomic_sub_fetch(&rsp->barrier_cpu_count, 1, __ATOMIC_SEQ_CST) == 0)
		complete(&rsp->barrier_completion);
	wait_for_completion(&rsp->barrier_completion);
	rcu_seq_end(&rsp->barrier_sequence);
	mutex_unlock(&rsp->barrier_mutex);
}

void rcu_barrier_sched(void) { rcu_flavor_barrier(&rcu_sched_state); }
void rcu_barrier(void) { rcu_flavor_barrier(&rcu_sched_state); }
void rcu_barrier_bh(void) { rcu_flavor_barrier(&rcu_bh_state); }

}
