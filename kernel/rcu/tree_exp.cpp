// Expedited grace periods of the sched flavour: instead of waiting for CPUs
// to pass quiescent states on their own, every CPU that might be inside a
// read-side section gets a cross-CPU call that has it report at once.
// Concurrent callers share one expedited grace period through a funnel
// over the rcu_node tree and a sequence counter, and wait on per-node wait
// queues indexed by the counter.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/irqflags.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/jiffies.h>
#include <zorva/workqueue.h>
#include <zorva/rcupdate_wait.h>
#include "tree.h"

namespace {

// Statistics slots of rcu_cpu_data.exp_workdone.
enum { EXP_DONE_AT_WAIT, EXP_DONE_IN_FUNNEL, EXP_DONE_AT_NODE, EXP_DONE_AT_MUTEX };

typedef void (*rcu_exp_handler_t)(void *info);

// A CPU pass and wait handed to a workqueue, on the caller's stack.
struct rcu_exp_request {
	struct work_item rew_work;
	struct rcu_flavor_state *rsp;
	rcu_exp_handler_t handler;
	u64 s;
};

bool rcu_exp_done_check(struct rcu_flavor_state *rsp, int stat, u64 s)
{
	if (!rcu_seq_done(&rsp->expedited_sequence, s))
		return false;
	smp_mb();
	__atomic_add_fetch(&this_cpu_ptr(rsp->rda)->exp_workdone[stat], 1, __ATOMIC_RELAXED);
	return true;
}

// Sleeps uninterruptibly on q until the expedited sequence reached s.
void rcu_exp_wait_seq(struct rcu_flavor_state *rsp, struct swait_queue_head *q, u64 s)
{
	rcu_swait_event(q, TASK_UNINTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT,
	                [rsp, s] { return rcu_seq_done(&rsp->expedited_sequence, s); });
}

// True when another caller's grace period covers s (the caller then holds
// nothing); false with exp_mutex held and the sequence started.
__no_lock_analysis bool rcu_exp_funnel(struct rcu_flavor_state *rsp, u64 s)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, raw_smp_processor_id());
	struct rcu_node *leaf = rdp->leaf;
	struct rcu_node *root = rcu_get_root(rsp);

	if (rcu_num_before(READ_ONCE(leaf->exp_seq_requested), s) &&
	    rcu_num_before(READ_ONCE(root->exp_seq_requested), s) && mutex_trylock(&rsp->exp_mutex))
		goto fastpath;

	for (struct rcu_node *rnp = leaf; rnp; rnp = rnp->parent) {
		if (rcu_exp_done_check(rsp, EXP_DONE_IN_FUNNEL, s))
			return true;
		spin_lock(&rnp->exp_lock);
		if (!rcu_num_before(rnp->exp_seq_requested, s)) {
			spin_unlock(&rnp->exp_lock);
			rcu_exp_wait_seq(rsp, &rnp->exp_wq[rcu_seq_index(s)], s);
			__atomic_add_fetch(&rdp->exp_workdone[EXP_DONE_AT_NODE], 1, __ATOMIC_RELAXED);
			return true;
		}
		rnp->exp_seq_requested = s;
		spin_unlock(&rnp->exp_lock);
	}
	mutex_lock(&rsp->exp_mutex);
fastpath:
	if (rcu_exp_done_check(rsp, EXP_DONE_AT_MUTEX, s)) {
		mutex_unlock(&rsp->exp_mutex);
		return true;
	}
	rcu_seq_start(&rsp->expedited_sequence);
	return false;
}

// CPUs that came online since the last pass join the tree's masks.
void rcu_exp_refresh_masks(struct rcu_flavor_state *rsp)
{
	s32 ncpus = __atomic_load_n(&rsp->ncpus, __ATOMIC_ACQUIRE);
	if (rsp->ncpus_snap == ncpus)
		return;
	rsp->ncpus_snap = ncpus;

	struct rcu_node *rnp;
	rcu_for_each_leaf_node(rsp, rnp) {
		unsigned long flags;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		if (rnp->exp_initmask == rnp->exp_onlinemask) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			continue;
		}
		u64 old = rnp->exp_initmask;
		rnp->exp_initmask = rnp->exp_onlinemask;
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		if (old)
			continue;
		// The leaf's first CPU: its bit goes up until an ancestor that
		// already had children.
		u64 mask = rnp->bit_in_parent;
		for (struct rcu_node *up = rnp->parent; up; up = up->parent) {
			raw_spin_lock_irqsave(&up->lock, flags);
			bool had = up->exp_initmask != 0;
			up->exp_initmask |= mask;
			raw_spin_unlock_irqrestore(&up->lock, flags);
			if (had)
				break;
			mask = up->bit_in_parent;
		}
	}
}

void rcu_exp_select_cpus(struct rcu_flavor_state *rsp, rcu_exp_handler_t handler)
{
	struct rcu_node *rnp;
	unsigned long flags;

	rcu_exp_refresh_masks(rsp);
	rcu_for_each_node_breadth_first(rsp, rnp) {
		raw_spin_lock_irqsave(&rnp->lock, flags);
		WARN_ON_ONCE(rnp->exp_mask);
		WRITE_ONCE(rnp->exp_mask, rnp->exp_initmask);
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}

	rcu_for_each_leaf_node(rsp, rnp) {
		u64 report_now = 0;
		int cpu;

		raw_spin_lock_irqsave(&rnp->lock, flags);
		for_each_leaf_node_possible_cpu(rnp, cpu) {
			struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
			u64 bit = leaf_node_cpu_bit(rnp, cpu);
			rdp->exp_dynticks_snap = rcu_eqs_counter_snapshot(rdp->eqs);
			if (cpu == (int)raw_smp_processor_id() || rcu_eqs_snapshot_idle(rdp->exp_dynticks_snap) ||
			    !(rnp->onlinemask & bit))
				report_now |= bit;
		}
		u64 to_call = rnp->exp_mask & ~report_now;
		raw_spin_unlock_irqrestore(&rnp->lock, flags);

		for_each_leaf_node_possible_cpu(rnp, cpu) {
			u64 bit = leaf_node_cpu_bit(rnp, cpu);
			if (!(to_call & bit))
				continue;
			struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
			for (;;) {
				if (rcu_eqs_in_eqs_since(rdp->eqs, rdp->exp_dynticks_snap)) {
					report_now |= bit;
					break;
				}
				if (!smp_call_function_single(cpu, handler, rsp, 0))
					break;
				// The CPU is going down: wait while it still owes a report.
				raw_spin_lock_irqsave(&rnp->lock, flags);
				bool online = rnp->onlinemask & bit;
				bool owes = rnp->exp_mask & bit;
				raw_spin_unlock_irqrestore(&rnp->lock, flags);
				if (online && owes) {
					schedule_timeout_uninterruptible(1);
					continue;
				}
				if (owes)
					report_now |= bit;
				break;
			}
		}
		if (report_now)
			rcu_exp_report_cpus(rsp, rnp, report_now & rnp->exp_initmask, false);
	}
}

void rcu_exp_wait_and_wake(struct rcu_flavor_state *rsp, u64 s)
{
	struct rcu_node *root = rcu_get_root(rsp);
	unsigned long start = jiffies;
	long t = (long)rcu_stall_timeout_jiffies();

	for (;;) {
		long ret = rcu_swait_event(&rsp->expedited_wq, TASK_IDLE, t,
		                           [root] { return READ_ONCE(root->exp_mask) == 0; });
		if (ret > 0 || READ_ONCE(root->exp_mask) == 0)
			break;
		WARN_ON(ret < 0);
		if (READ_ONCE(rcu_cpu_stall_suppress))
			continue;
		rcu_stall_report_expedited(rsp, jiffies - start);
		t = 3 * (long)rcu_stall_timeout_jiffies() + 3;
	}

	rcu_seq_end(&rsp->expedited_sequence);
	mutex_lock(&rsp->exp_wake_mutex);
	struct rcu_node *rnp;
	rcu_for_each_node_breadth_first(rsp, rnp) {
		if (rcu_num_before(READ_ONCE(rnp->exp_seq_requested), s)) {
			spin_lock(&rnp->exp_lock);
			if (rcu_num_before(rnp->exp_seq_requested, s))
				rnp->exp_seq_requested = s;
			spin_unlock(&rnp->exp_lock);
		}
		smp_mb();
		swake_up_all(&rnp->exp_wq[rcu_seq_index(READ_ONCE(rsp->expedited_sequence))]);
	}
	mutex_unlock(&rsp->exp_wake_mutex);
}

void rcu_exp_work(struct work_item *work)
{
	struct rcu_exp_request *rew = container_of(work, struct rcu_exp_request, rew_work);
	rcu_exp_select_cpus(rew->rsp, rew->handler);
	rcu_exp_wait_and_wake(rew->rsp, rew->s);
}

void rcu_exp_run(struct rcu_flavor_state *rsp, rcu_exp_handler_t handler)
{
	if (rcu_gp_is_normal()) {
		wait_rcu_gp(rsp->call);
		return;
	}
	u64 s = rcu_seq_snap(&rsp->expedited_sequence);
	if (rcu_exp_funnel(rsp, s))
		return;

	// Once the scheduler runs everything, the pass goes to a worker so that
	// the callers sleeping at the nodes are woken together; when no worker
	// can take it (early boot), the caller runs it.
	struct rcu_exp_request rew;
	rew.rsp = rsp;
	rew.handler = handler;
	rew.s = s;
	bool queued = false;
	if (rcu_scheduler_active != 1) {
		INIT_WORK_ONSTACK(&rew.rew_work, rcu_exp_work);
		queued = queue_work_on(WORK_CPU_UNBOUND, system_wq, &rew.rew_work);
	}
	if (!queued)
		rcu_exp_work(&rew.rew_work);

	struct rcu_node *root = rcu_get_root(rsp);
	might_sleep();
	rcu_exp_wait_seq(rsp, &root->exp_wq[rcu_seq_index(s)], s);
	rcu_exp_done_check(rsp, EXP_DONE_AT_WAIT, s);
	if (queued) {
		flush_work(&rew.rew_work);
		destroy_work_on_stack(&rew.rew_work);
	}
	smp_mb();
	mutex_unlock(&rsp->exp_mutex);
}

} // namespace

extern "C" {

// Called with interrupts on or off; the node lock passes from child to
// parent, never nested.
__no_lock_analysis void rcu_exp_report_cpus(struct rcu_flavor_state *rsp, struct rcu_node *rnp, u64 mask, bool wake)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	if (!(rnp->exp_mask & mask)) {
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		return;
	}
	WRITE_ONCE(rnp->exp_mask, rnp->exp_mask & ~mask);
	for (;;) {
		if (rnp->exp_mask) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			return;
		}
		if (!rnp->parent) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			if (wake) {
				smp_mb();
				swake_up(&rsp->expedited_wq);
			}
			return;
		}
		u64 bit = rnp->bit_in_parent;
		raw_spin_unlock(&rnp->lock);
		rnp = rnp->parent;
		raw_spin_lock(&rnp->lock);
		WARN_ON_ONCE(!(rnp->exp_mask & bit));
		WRITE_ONCE(rnp->exp_mask, rnp->exp_mask & ~bit);
	}
}

void rcu_exp_report_cpu(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp, bool wake)
{
	rcu_exp_report_cpus(rsp, rdp->leaf, rdp->leaf_bit, wake);
}

void rcu_exp_ipi_handler(void *data)
{
	struct rcu_flavor_state *rsp = (struct rcu_flavor_state *)data;
	struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);

	if (!(READ_ONCE(rdp->leaf->exp_mask) & rdp->leaf_bit) || READ_ONCE(rdp->qs.b.exp_needs_qs))
		return;
	if (rcu_tick_from_idle()) {
		rcu_exp_report_cpu(rsp, rdp, true);
		return;
	}
	WRITE_ONCE(rdp->qs.b.exp_needs_qs, true);
	__atomic_store_n(&rdp->eqs->urgent_qs, true, __ATOMIC_RELEASE);
	sched_kick_cpu((int)smp_processor_id());
}

void synchronize_sched_expedited(void)
{
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_bh_lock_map) || lock_is_held(&rcu_lock_map) ||
	                     lock_is_held(&rcu_sched_lock_map),
	                 "Illegal synchronize_sched_expedited() in RCU read-side critical section");
	might_sleep();
	if (num_online_cpus() <= 1)
		return;
	rcu_exp_run(&rcu_sched_state, rcu_exp_ipi_handler);
}

void synchronize_rcu_expedited(void) { synchronize_sched_expedited(); }
void synchronize_rcu_bh_expedited(void) { synchronize_sched_expedited(); }

unsigned long rcu_exp_batches_completed(void) { return (unsigned long)READ_ONCE(rcu_sched_state.expedited_sequence); }
unsigned long rcu_exp_batches_completed_sched(void)
{
	return (unsigned long)READ_ONCE(rcu_sched_state.expedited_sequence);
}

}
