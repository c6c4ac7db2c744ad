// How RCU learns that a CPU passed a quiescent state: notes from the
// scheduler, the softirq loop and voluntary reschedule points; the tracking
// of extended quiescent states (idle, user mode on full-dynticks CPUs) and
// of the interrupt and NMI nesting inside them, which lets the grace-period
// thread report an idle CPU without disturbing it; and CPU hot-plug, which
// adds CPUs to the combining tree, takes them out and moves a dead CPU's
// callbacks to a living one.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/irqflags.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/srcu.h>
#include <zorva/rcu_events.h>
#include "tree.h"

namespace {

// True only while this CPU's nesting is being switched: tracing that wants
// RCU's attention from interrupt entry must stay away meanwhile.
DEFINE_PER_CPU(bool, rcu_irq_enter_off);

inline struct rcu_cpu_eqs *this_eqs(void) { return this_cpu_ptr(&rcu_eqs); }

inline s32 dynticks_add(struct rcu_cpu_eqs *eqs, s32 n)
{
	return __atomic_add_fetch(&eqs->dynticks, n, __ATOMIC_SEQ_CST);
}

// Entering an extended quiescent state: the counter steps to "not watched".
void rcu_eqs_counter_enter(void)
{
	s32 seq = dynticks_add(this_eqs(), RCU_EQS_STEP);
	WARN_ON_ONCE(seq & RCU_EQS_WATCHING);
}

// Leaving one: watched again; a pending special request is consumed.
void rcu_eqs_counter_exit(void)
{
	struct rcu_cpu_eqs *eqs = this_eqs();
	s32 seq = dynticks_add(eqs, RCU_EQS_STEP);
	WARN_ON_ONCE(!(seq & RCU_EQS_WATCHING));
	if (seq & RCU_EQS_SPECIAL) {
		__atomic_fetch_and(&eqs->dynticks, ~RCU_EQS_SPECIAL, __ATOMIC_SEQ_CST);
		smp_mb();
	}
}

void rcu_eqs_counter_online(struct rcu_cpu_eqs *eqs)
{
	if (!(__atomic_load_n(&eqs->dynticks, __ATOMIC_SEQ_CST) & RCU_EQS_WATCHING))
		dynticks_add(eqs, RCU_EQS_STEP);
}

// The last step into the extended quiescent state (interrupts off).
void rcu_eqs_enter_common(void)
{
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_eqs_enter_common() invoked with irqs enabled!!!");
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		rcu_nocb_deferred_wakeup(this_cpu_ptr(rsp->rda));
	__this_cpu_write(rcu_irq_enter_off, true);
	this_eqs()->nesting = 0;
	rcu_eqs_counter_enter();
	__this_cpu_write(rcu_irq_enter_off, false);
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_lock_map), "Illegal idle entry in RCU read-side critical section.");
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_bh_lock_map), "Illegal idle entry in RCU-bh read-side critical section.");
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_sched_lock_map), "Illegal idle entry in RCU-sched read-side critical section.");
}

// Idle or user entry: only the outermost process level enters.
void rcu_eqs_enter_nested(void)
{
	struct rcu_cpu_eqs *eqs = this_eqs();
	WARN_ON_ONCE((eqs->nesting & RCU_NESTING_MASK) == 0);
	if ((eqs->nesting & RCU_NESTING_MASK) == RCU_NESTING_PROCESS)
		rcu_eqs_enter_common();
	else
		eqs->nesting -= RCU_NESTING_PROCESS;
}

void rcu_eqs_exit(void)
{
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_eqs_exit() invoked with irqs enabled!!!");
	struct rcu_cpu_eqs *eqs = this_eqs();
	WARN_ON_ONCE(eqs->nesting < 0);
	if (eqs->nesting & RCU_NESTING_MASK) {
		eqs->nesting += RCU_NESTING_PROCESS;
		return;
	}
	__this_cpu_write(rcu_irq_enter_off, true);
	rcu_eqs_counter_exit();
	eqs->nesting = RCU_NESTING_BOOT;
	__this_cpu_write(rcu_irq_enter_off, false);
}

} // namespace

extern "C" {

// ---- Counter snapshots, read by the grace-period thread and the
// expedited machinery ----

s32 rcu_eqs_counter_snapshot(struct rcu_cpu_eqs *eqs)
{
	return __atomic_add_fetch(&eqs->dynticks, 0, __ATOMIC_SEQ_CST) & ~RCU_EQS_SPECIAL;
}

bool rcu_eqs_snapshot_idle(s32 snap) { return !(snap & RCU_EQS_WATCHING); }

bool rcu_eqs_in_eqs_since(struct rcu_cpu_eqs *eqs, s32 snap) { return snap != rcu_eqs_counter_snapshot(eqs); }

bool rcu_eqs_this_cpu_idle(void)
{
	return !(__atomic_load_n(&this_eqs()->dynticks, __ATOMIC_RELAXED) & RCU_EQS_WATCHING);
}

bool rcu_eqs_request_special(int cpu)
{
	struct rcu_cpu_eqs *eqs = &per_cpu(rcu_eqs, cpu);
	s32 old = __atomic_load_n(&eqs->dynticks, __ATOMIC_RELAXED);
	do {
		if (old & RCU_EQS_WATCHING)
			return false;
	} while (!__atomic_compare_exchange_n(&eqs->dynticks, &old, old | RCU_EQS_SPECIAL, false,
	                                      __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
	return true;
}

bool rcu_tick_from_idle(void) { return this_eqs()->nesting <= 1; }

bool rcu_is_watching(void)
{
	preempt_disable();
	bool watching = !rcu_eqs_this_cpu_idle();
	preempt_enable();
	return watching;
}

bool rcu_lockdep_current_cpu_online(void)
{
	if ((preempt_count() & NMI_MASK) || !rcu_scheduler_fully_active)
		return true;
	preempt_disable();
	struct rcu_cpu_data *rdp = this_cpu_ptr(&rcu_sched_data);
	bool online = rdp->leaf && (rdp->leaf_bit & READ_ONCE(rdp->leaf->onlinemask));
	preempt_enable();
	return online;
}

// ---- Quiescent-state notes ----

void rcu_sched_qs(void)
{
	RCU_LOCKDEP_WARN(preempt_count() == 0 && !irqs_disabled(), "rcu_sched_qs() invoked with preemption enabled!!!");
	struct rcu_cpu_data *rdp = this_cpu_ptr(&rcu_sched_data);
	if (!__atomic_load_n(&rdp->qs.s, __ATOMIC_RELAXED))
		return;
	WRITE_ONCE(rdp->qs.b.needs_qs, false);
	if (!rdp->qs.b.exp_needs_qs)
		return;
	WRITE_ONCE(rdp->qs.b.exp_needs_qs, false);
	rcu_exp_report_cpu(&rcu_sched_state, rdp, true);
}

void rcu_bh_qs(void)
{
	RCU_LOCKDEP_WARN(preempt_count() == 0 && !irqs_disabled(), "rcu_bh_qs() invoked with preemption enabled!!!");
	struct rcu_cpu_data *rdp = this_cpu_ptr(&rcu_bh_data);
	if (__atomic_load_n(&rdp->qs.s, __ATOMIC_RELAXED))
		WRITE_ONCE(rdp->qs.b.needs_qs, false);
}

// A full idle entry and exit in one step: whoever compares snapshots sees
// this CPU as having passed through idle.
void rcu_momentary_idle(void)
{
	struct rcu_cpu_eqs *eqs = this_eqs();
	WRITE_ONCE(eqs->need_heavy_qs, false);
	s32 seq = dynticks_add(eqs, 2 * RCU_EQS_STEP);
	WARN_ON_ONCE(!(seq & RCU_EQS_WATCHING));
}

void rcu_note_context_switch(bool preempt)
{
	trace_rcu_utilization("Start context switch");
	rcu_sched_qs();
	struct rcu_cpu_eqs *eqs = this_eqs();
	if (__atomic_load_n(&eqs->urgent_qs, __ATOMIC_ACQUIRE)) {
		WRITE_ONCE(eqs->urgent_qs, false);
		if (READ_ONCE(eqs->need_heavy_qs))
			rcu_momentary_idle();
		WRITE_ONCE(eqs->qs_ctr, eqs->qs_ctr + 1);
	}
	trace_rcu_utilization("End context switch");
}

void rcu_all_qs(void)
{
	if (!READ_ONCE(this_eqs()->urgent_qs))
		return;
	preempt_disable();
	struct rcu_cpu_eqs *eqs = this_eqs();
	if (!__atomic_load_n(&eqs->urgent_qs, __ATOMIC_ACQUIRE)) {
		preempt_enable();
		return;
	}
	WRITE_ONCE(eqs->urgent_qs, false);
	barrier();
	if (READ_ONCE(eqs->need_heavy_qs)) {
		unsigned long flags = arch_local_irq_save();
		rcu_momentary_idle();
		arch_local_irq_restore(flags);
	}
	if (READ_ONCE(this_cpu_ptr(&rcu_sched_data)->qs.b.exp_needs_qs))
		rcu_sched_qs();
	WRITE_ONCE(eqs->qs_ctr, eqs->qs_ctr + 1);
	barrier();
	preempt_enable();
}

void rcu_urgent_qs_for_task(struct task_struct *task)
{
	barrier();
	unsigned int cpu = READ_ONCE(task->cpu);
	if (!task_curr_on_cpu(task))
		return;
	__atomic_store_n(&per_cpu(rcu_eqs, cpu).urgent_qs, true, __ATOMIC_RELEASE);
}

// ---- Extended quiescent states ----

void rcu_idle_enter(void)
{
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_idle_enter() invoked with irqs enabled!!!");
	rcu_eqs_enter_nested();
}

void rcu_idle_leave(void)
{
	unsigned long flags = arch_local_irq_save();
	rcu_eqs_exit();
	arch_local_irq_restore(flags);
}

void rcu_user_enter(void)
{
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_user_enter() invoked with irqs enabled!!!");
	rcu_eqs_enter_nested();
}

void rcu_user_leave(void)
{
	unsigned long flags = arch_local_irq_save();
	rcu_eqs_exit();
	arch_local_irq_restore(flags);
}

void rcu_irq_enter(void)
{
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_irq_enter() invoked with irqs enabled!!!");
	struct rcu_cpu_eqs *eqs = this_eqs();
	// A fault taken inside an NMI handler: the NMI accounting covers it.
	if (eqs->nmi_nesting)
		return;
	s64 old = eqs->nesting;
	eqs->nesting = old + 1;
	WARN_ON_ONCE(eqs->nesting == 0);
	if (!old)
		rcu_eqs_counter_exit();
}

void rcu_irq_exit(void)
{
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_irq_exit() invoked with irqs enabled!!!");
	struct rcu_cpu_eqs *eqs = this_eqs();
	if (eqs->nmi_nesting)
		return;
	WARN_ON_ONCE(eqs->nesting < 1);
	if (eqs->nesting <= 1)
		rcu_eqs_enter_common();
	else
		eqs->nesting--;
}

void rcu_irq_enter_safe(void)
{
	unsigned long flags = arch_local_irq_save();
	rcu_irq_enter();
	arch_local_irq_restore(flags);
}

void rcu_irq_exit_safe(void)
{
	unsigned long flags = arch_local_irq_save();
	rcu_irq_exit();
	arch_local_irq_restore(flags);
}

bool rcu_irq_entry_disabled(void) { return __this_cpu_read(rcu_irq_enter_off); }

void rcu_nmi_begin(void)
{
	struct rcu_cpu_eqs *eqs = this_eqs();
	int by = 2;
	WARN_ON_ONCE(eqs->nmi_nesting < 0);
	if (rcu_eqs_this_cpu_idle()) {
		rcu_eqs_counter_exit();
		by = 1;
	}
	eqs->nmi_nesting += by;
	barrier();
}

void rcu_nmi_finish(void)
{
	struct rcu_cpu_eqs *eqs = this_eqs();
	WARN_ON_ONCE(eqs->nmi_nesting <= 0);
	WARN_ON_ONCE(rcu_eqs_this_cpu_idle());
	if (eqs->nmi_nesting != 1) {
		WRITE_ONCE(eqs->nmi_nesting, eqs->nmi_nesting - 2);
		return;
	}
	WRITE_ONCE(eqs->nmi_nesting, 0);
	rcu_eqs_counter_enter();
}

int rcu_cpu_needs_tick(u64 basemono, u64 *next_event)
{
	*next_event = ~0ULL >> 1;
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		if (!rcu_segcblist_empty(&this_cpu_ptr(rsp->rda)->cblist))
			return 1;
	return 0;
}

// ---- CPU hot-plug ----

void rcu_cpu_prepare_flavor(int cpu, struct rcu_flavor_state *rsp)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
	struct rcu_node *root = rcu_get_root(rsp);
	struct rcu_node *rnp = rdp->leaf;
	unsigned long flags;

	raw_spin_lock_irqsave(&root->lock, flags);
	rdp->qlen_last_fqs_check = 0;
	rdp->n_force_qs_snap = rsp->n_force_qs;
	rdp->blimit = blimit;
	// Callbacks queued before boot set-up stay; an offloaded CPU's list is
	// handed to its offload queue instead.
	if (rcu_segcblist_empty(&rdp->cblist) && !rcu_segcblist_n_lazy_cbs(&rdp->cblist) &&
	    !rcu_nocb_list_take_over(rdp))
		rcu_segcblist_reset(&rdp->cblist);
	rdp->eqs->nesting = RCU_NESTING_BOOT;
	rcu_eqs_counter_online(rdp->eqs);
	raw_spin_unlock(&root->lock);

	raw_spin_lock(&rnp->lock);
	rdp->been_online = true;
	// The CPU notices the next grace period as a new one.
	rdp->gp_num = rnp->gp_done;
	rdp->gp_done = rnp->gp_done;
	rdp->qs.b.needs_qs = true;
	rdp->qs_ctr_snap = READ_ONCE(rdp->eqs->qs_ctr);
	rdp->core_needs_qs = false;
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
}

int rcu_hp_prepare(unsigned int cpu)
{
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		rcu_cpu_prepare_flavor((int)cpu, rsp);
	if (rcu_scheduler_fully_active)
		rcu_nocb_spawn((int)cpu);
	return 0;
}

void rcu_cpu_mark_starting(unsigned int cpu)
{
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp) {
		struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
		struct rcu_node *rnp = rdp->leaf;
		unsigned long flags;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		WRITE_ONCE(rnp->onlinemask, rnp->onlinemask | rdp->leaf_bit);
		u64 old = rnp->exp_onlinemask;
		rnp->exp_onlinemask |= rdp->leaf_bit;
		int appeared = __builtin_popcountll(old ^ rnp->exp_onlinemask);
		__atomic_store_n(&rsp->ncpus, rsp->ncpus + appeared, __ATOMIC_RELEASE);
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
	smp_mb();
}

int rcu_hp_online(unsigned int cpu)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(&rcu_sched_data, cpu);
	if (READ_ONCE(rdp->leaf->exp_mask) & rdp->leaf_bit) {
		int ret = smp_call_function_single((int)cpu, rcu_exp_ipi_handler, &rcu_sched_state, 0);
		WARN_ON_ONCE(ret);
	}
	srcu_cpu_online(cpu);
	return 0;
}

int rcu_hp_offline(unsigned int cpu)
{
	srcu_cpu_offline(cpu);
	return 0;
}

// Nothing of a dying CPU's state changes before it is dead.
int rcu_hp_dying(unsigned int cpu)
{
	return 0;
}

void rcu_cpu_mark_dead(unsigned int cpu)
{
	// Whatever expedited grace period still waits for this CPU need not.
	preempt_disable();
	rcu_exp_report_cpu(&rcu_sched_state, this_cpu_ptr(&rcu_sched_data), true);
	preempt_enable();

	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp) {
		struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
		struct rcu_node *rnp = rdp->leaf;
		unsigned long flags;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		WRITE_ONCE(rnp->onlinemask, rnp->onlinemask & ~rdp->leaf_bit);
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
}

}

namespace {

__no_lock_analysis void rcu_migrate_flavor(struct rcu_flavor_state *rsp, int cpu)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
	struct rcu_node *root = rcu_get_root(rsp);

	if (rcu_is_nocb_cpu(cpu) || rcu_segcblist_empty(&rdp->cblist))
		return;
	unsigned long flags = arch_local_irq_save();
	struct rcu_cpu_data *here = this_cpu_ptr(rsp->rda);
	if (rcu_nocb_adopt_orphans(rsp, rdp, here, flags)) {
		arch_local_irq_restore(flags);
		return;
	}
	raw_spin_lock(&root->lock);
	// Both lists catch up on ended grace periods and number what they
	// can before the dead CPU's callbacks join this CPU's.
	bool wake = rcu_cbs_advance(rsp, root, rdp);
	wake = rcu_cbs_advance(rsp, root, here) || wake;
	rcu_segcblist_splice(&here->cblist, &rdp->cblist);
	WARN_ON_ONCE(rcu_segcblist_empty(&here->cblist) != !rcu_segcblist_n_cbs(&here->cblist));
	raw_spin_unlock(&root->lock);
	arch_local_irq_restore(flags);
	if (wake)
		rcu_gp_thread_wake(rsp);
	WARN_ONCE(rcu_segcblist_n_cbs(&rdp->cblist) != 0 || !rcu_segcblist_empty(&rdp->cblist),
	          "rcu_cleanup_dead_cpu: Callbacks on offline CPU %d: qlen=%lu, 1stCB=%p\n", cpu,
	          (unsigned long)rcu_segcblist_n_cbs(&rdp->cblist), rcu_segcblist_first(&rdp->cblist));
}

} // namespace

extern "C" {

void rcu_migrate_dead_cpu_callbacks(int cpu)
{
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		rcu_migrate_flavor(rsp, cpu);
}

int rcu_hp_dead(unsigned int cpu)
{
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		rcu_nocb_deferred_wakeup(per_cpu_ptr(rsp->rda, cpu));
	return 0;
}

void rcu_scheduler_start_hook(void)
{
	WARN_ON(num_online_cpus() != 1);
	WARN_ON(sched_count_context_switches() > 0);
	rcu_self_test_sync();
	rcu_scheduler_active = 1;
	rcu_self_test_sync();
}

// Tasks cannot be preempted inside read sections here: nothing to do.
void rcu_task_exit_hook(void)
{
}

}
