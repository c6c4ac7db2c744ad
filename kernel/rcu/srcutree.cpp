// Sleepable RCU domains: the per-CPU reader counters, the grace-period
// state machine (flip the counter pair new readers use, wait until the old
// pair balances, twice), the callback lists with the combining tree that
// funnels requests and decides which CPUs' callbacks to run, synchronous
// waits that expedite themselves on an idle domain, barriers and clean-up.
//
// The state machine and the callbacks run from work items. While no
// workqueue takes them (early boot), a synchronous waiter drives the state
// machine itself, one step per jiffy.
#define MODULE_PARAM_PREFIX "srcutree."
#include <zorva/srcu.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/moduleparam.h>
#include <zorva/sched.h>
#include <zorva/irqflags.h>
#include <zorva/bottom_half.h>
#include <zorva/cpumask.h>
#include <zorva/delay.h>
#include <zorva/jiffies.h>
#include <zorva/timekeeping.h>
#include <zorva/debugobjects.h>
#include <zorva/rcupdate_wait.h>
#include <zorva/errno.h>
#include "rcu.h"


namespace {

unsigned long exp_holdoff = 25000;
unsigned long counter_wrap_check = (1UL << 62) - 1;

DEFINE_PER_CPU(bool, srcu_cpu_is_online);

struct lockdep_class_key srcu_node_key, srcu_cpu_key, srcu_lock_key;

inline u64 now_ns(void) { return ktime_get_mono_fast_ns(); }

void srcu_invoke_work(struct work_item *work);
void srcu_gp_work(struct work_item *work);

// The shape of the domain's tree: RCU's, or one sized here when a domain
// is set up before RCU sized its own.
void srcu_geometry(struct rcu_geometry *g)
{
	*g = rcu_geometry;
	int leaf_level = g->levels - 1;
	if ((long)g->spread[leaf_level] * g->nodes_per_level[leaf_level] >= (long)nr_cpu_ids)
		return;
	int fanout = rcu_fanout_leaf;
	rcu_geometry_size(g, nr_cpu_ids, &fanout, false);
}

// Field set-up of a domain (counters kept for a static domain).
void init_srcu_struct_fields(struct srcu_struct *sp, bool is_static)
{
	struct rcu_geometry g;

	mutex_init(&sp->srcu_cb_mutex);
	mutex_init(&sp->srcu_gp_mutex);
	mutex_init(&sp->srcu_barrier_mutex);
	sp->srcu_idx = 0;
	sp->gp_seq = 0;
	sp->srcu_barrier_seq = 0;
	__atomic_store_n(&sp->srcu_barrier_cpu_cnt, 0, __ATOMIC_RELAXED);
	init_completion(&sp->srcu_barrier_completion);
	INIT_DELAYED_WORK(&sp->work, srcu_gp_work);

	srcu_geometry(&g);
	sp->level[0] = &sp->node[0];
	for (int i = 1; i < g.levels; i++)
		sp->level[i] = sp->level[i - 1] + g.nodes_per_level[i - 1];
	for (int i = 0; i < g.levels; i++) {
		for (int j = 0; j < g.nodes_per_level[i]; j++) {
			struct srcu_tree_node *snp = sp->level[i] + j;
			int lo, hi, parent_j, index;
			__raw_spin_lock_init(&snp->lock, "&ACCESS_PRIVATE(snp, lock)", &srcu_node_key);
			for (int k = 0; k < 4; k++) {
				snp->have_cbs[k] = 0;
				snp->cpu_have_cbs[k] = 0;
			}
			snp->gp_seq_needed_exp = 0;
			snp->cpu_lo = snp->cpu_hi = -1;
			rcu_geometry_node(&g, nr_cpu_ids, i, j, &lo, &hi, &parent_j, &index);
			snp->parent = i ? sp->level[i - 1] + parent_j : nullptr;
		}
	}

	int leaf_level = g.levels - 1;
	int cpu;
	for_each_possible_cpu(cpu) {
		struct srcu_cpu_data *sdp = per_cpu_ptr(sp->sda, cpu);
		__raw_spin_lock_init(&sdp->lock, "&ACCESS_PRIVATE(sdp, lock)", &srcu_cpu_key);
		rcu_segcblist_reset(&sdp->cblist);
		sdp->invoking = false;
		sdp->gp_seq_needed = sp->gp_seq;
		sdp->gp_seq_needed_exp = sp->gp_seq;
		sdp->leaf = sp->level[leaf_level] + cpu / g.spread[leaf_level];
		for (struct srcu_tree_node *snp = sdp->leaf; snp; snp = snp->parent) {
			if (snp->cpu_lo < 0 || cpu < snp->cpu_lo)
				snp->cpu_lo = cpu;
			if (cpu > snp->cpu_hi)
				snp->cpu_hi = cpu;
		}
		sdp->leaf_bit = 1ULL << (cpu - sdp->leaf->cpu_lo);
		sdp->cpu = cpu;
		sdp->sp = sp;
		INIT_DELAYED_WORK(&sdp->work, srcu_invoke_work);
		if (!is_static) {
			sdp->lock_count[0] = sdp->lock_count[1] = 0;
			sdp->unlock_count[0] = sdp->unlock_count[1] = 0;
		}
	}
	sp->gp_seq_needed_exp = 0;
	sp->last_gp_end = now_ns();
	__atomic_store_n(&sp->gp_seq_needed, 0, __ATOMIC_RELEASE);
}

// The number of nodes of the domain's tree.
inline int srcu_num_nodes(struct srcu_struct *sp)
{
	struct rcu_geometry g;
	srcu_geometry(&g);
	return g.nodes;
}

#define srcu_for_each_node(sp, snp, n) for ((snp) = &(sp)->node[0]; (snp) < &(sp)->node[(n)]; (snp)++)

void srcu_check_init(struct srcu_struct *sp)
{
	WARN_ON_ONCE(rcu_scheduler_active == 1);
	if (!rcu_seq_state(__atomic_load_n(&sp->gp_seq_needed, __ATOMIC_ACQUIRE)))
		return;
	unsigned long flags;
	spin_lock_irqsave(&sp->lock, flags);
	if (rcu_seq_state(sp->gp_seq_needed))
		init_srcu_struct_fields(sp, true);
	spin_unlock_irqrestore(&sp->lock, flags);
}

// Whether the workqueues take items yet: a refused item that is not
// pending was not queued anywhere.
bool srcu_no_workqueue;

bool srcu_queue(struct delayed_work *dw, int cpu, unsigned long delay)
{
	if (queue_delayed_work_on(cpu, system_power_efficient_wq, dw, delay))
		return true;
	if (delayed_work_pending(dw))
		return true;
	WRITE_ONCE(srcu_no_workqueue, true);
	return false;
}

void srcu_schedule_cbs_sdp(struct srcu_cpu_data *sdp, unsigned long delay)
{
	preempt_disable();
	int cpu = __this_cpu_read(srcu_cpu_is_online) && per_cpu(srcu_cpu_is_online, sdp->cpu) ? sdp->cpu
	                                                                                       : WORK_CPU_UNBOUND;
	srcu_queue(&sdp->work, cpu, delay);
	preempt_enable();
}

unsigned long srcu_get_delay(struct srcu_struct *sp)
{
	if (rcu_num_before(READ_ONCE(sp->gp_seq), READ_ONCE(sp->gp_seq_needed_exp)))
		return 0;
	return 1;
}

// Caller holds the domain lock.
void srcu_gp_start(struct srcu_struct *sp)
{
	struct srcu_cpu_data *sdp = this_cpu_ptr(sp->sda);
	WARN_ON_ONCE(!rcu_num_before(sp->gp_seq, sp->gp_seq_needed));
	raw_spin_lock(&sdp->lock);
	rcu_segcblist_promote(&sdp->cblist, READ_ONCE(sp->gp_seq));
	rcu_segcblist_assign_gp(&sdp->cblist, rcu_seq_snap(&sp->gp_seq));
	raw_spin_unlock(&sdp->lock);
	smp_mb();
	rcu_seq_start(&sp->gp_seq);
	WARN_ON_ONCE(rcu_seq_state(sp->gp_seq) != 1);
}

void srcu_exp_funnel(struct srcu_struct *sp, struct srcu_tree_node *snp, u64 s)
{
	unsigned long flags;
	for (; snp; snp = snp->parent) {
		if (rcu_seq_done(&sp->gp_seq, s) || !rcu_num_before(READ_ONCE(snp->gp_seq_needed_exp), s))
			return;
		raw_spin_lock_irqsave(&snp->lock, flags);
		if (!rcu_num_before(snp->gp_seq_needed_exp, s)) {
			raw_spin_unlock_irqrestore(&snp->lock, flags);
			return;
		}
		WRITE_ONCE(snp->gp_seq_needed_exp, s);
		raw_spin_unlock_irqrestore(&snp->lock, flags);
	}
	spin_lock_irqsave(&sp->lock, flags);
	if (rcu_num_before(sp->gp_seq_needed_exp, s))
		WRITE_ONCE(sp->gp_seq_needed_exp, s);
	spin_unlock_irqrestore(&sp->lock, flags);
}

void srcu_gp_funnel(struct srcu_struct *sp, struct srcu_cpu_data *sdp, u64 s, bool normal)
{
	unsigned int idx = rcu_seq_index(s);
	unsigned long flags;

	for (struct srcu_tree_node *snp = sdp->leaf; snp; snp = snp->parent) {
		if (snp != sdp->leaf && rcu_seq_done(&sp->gp_seq, s))
			return;
		raw_spin_lock_irqsave(&snp->lock, flags);
		if (!rcu_num_before(snp->have_cbs[idx], s)) {
			u64 have = snp->have_cbs[idx];
			if (snp == sdp->leaf && have == s)
				snp->cpu_have_cbs[idx] |= sdp->leaf_bit;
			raw_spin_unlock_irqrestore(&snp->lock, flags);
			if (snp == sdp->leaf && have != s) {
				srcu_schedule_cbs_sdp(sdp, normal ? 1 : 0);
				return;
			}
			if (!normal)
				srcu_exp_funnel(sp, snp, s);
			return;
		}
		snp->have_cbs[idx] = s;
		if (snp == sdp->leaf)
			snp->cpu_have_cbs[idx] |= sdp->leaf_bit;
		if (!normal && rcu_num_before(snp->gp_seq_needed_exp, s))
			snp->gp_seq_needed_exp = s;
		raw_spin_unlock_irqrestore(&snp->lock, flags);
	}

	spin_lock_irqsave(&sp->lock, flags);
	if (rcu_num_before(sp->gp_seq_needed, s))
		__atomic_store_n(&sp->gp_seq_needed, s, __ATOMIC_RELEASE);
	if (!normal && rcu_num_before(sp->gp_seq_needed_exp, s))
		WRITE_ONCE(sp->gp_seq_needed_exp, s);
	if (!rcu_seq_done(&sp->gp_seq, s) && rcu_seq_state(sp->gp_seq) == 0) {
		WARN_ON_ONCE(!rcu_num_before(sp->gp_seq, sp->gp_seq_needed));
		srcu_gp_start(sp);
		srcu_queue(&sp->work, WORK_CPU_UNBOUND, srcu_get_delay(sp));
	}
	spin_unlock_irqrestore(&sp->lock, flags);
}

// Whether the readers of pair idx all left: the unlocks are summed first,
// so a reader counted in the lock sum but not the unlock sum keeps it
// unbalanced.
bool srcu_readers_done(struct srcu_struct *sp, int idx)
{
	unsigned long unlocks = 0, locks = 0;
	int cpu;
	for_each_possible_cpu(cpu)
		unlocks += READ_ONCE(per_cpu_ptr(sp->sda, cpu)->unlock_count[idx]);
	smp_mb();
	for_each_possible_cpu(cpu)
		locks += READ_ONCE(per_cpu_ptr(sp->sda, cpu)->lock_count[idx]);
	return locks == unlocks;
}

bool srcu_try_zero(struct srcu_struct *sp, int idx, int tries)
{
	for (;;) {
		if (srcu_readers_done(sp, idx))
			return true;
		tries--;
		if (tries + (srcu_get_delay(sp) == 0 ? 1 : 0) <= 0)
			return false;
		udelay(5);
	}
}

__no_lock_analysis void srcu_gp_end(struct srcu_struct *sp)
{
	unsigned long flags;

	mutex_lock(&sp->srcu_cb_mutex);
	spin_lock_irq(&sp->lock);
	WARN_ON_ONCE(rcu_seq_state(sp->gp_seq) != 2);
	unsigned long delay = rcu_num_before(sp->gp_seq, sp->gp_seq_needed_exp) ? 0 : 1;
	WRITE_ONCE(sp->last_gp_end, now_ns());
	rcu_seq_end(&sp->gp_seq);
	u64 gpseq = sp->gp_seq;
	if (rcu_num_before(sp->gp_seq_needed_exp, gpseq))
		sp->gp_seq_needed_exp = gpseq;
	spin_unlock_irq(&sp->lock);
	mutex_unlock(&sp->srcu_gp_mutex);

	unsigned int idx = rcu_seq_index(gpseq);
	int n = srcu_num_nodes(sp);
	struct srcu_tree_node *snp;
	struct srcu_tree_node *first_leaf = sp->level[0];
	{
		struct rcu_geometry g;
		srcu_geometry(&g);
		first_leaf = sp->level[g.levels - 1];
	}
	srcu_for_each_node(sp, snp, n) {
		bool is_leaf = snp >= first_leaf;
		raw_spin_lock_irqsave(&snp->lock, flags);
		bool due = is_leaf && snp->have_cbs[idx] == gpseq;
		snp->have_cbs[idx] = gpseq;
		rcu_seq_set_state(&snp->have_cbs[idx], 1);
		if (rcu_num_before(snp->gp_seq_needed_exp, gpseq))
			snp->gp_seq_needed_exp = gpseq;
		u64 mask = snp->cpu_have_cbs[idx];
		snp->cpu_have_cbs[idx] = 0;
		raw_spin_unlock_irqrestore(&snp->lock, flags);
		if (due && snp->cpu_lo >= 0) {
			for (int cpu = snp->cpu_lo; cpu <= snp->cpu_hi; cpu++)
				if (mask & (1ULL << (cpu - snp->cpu_lo)))
					srcu_schedule_cbs_sdp(per_cpu_ptr(sp->sda, cpu), delay);
		}
		if (!(gpseq & counter_wrap_check) && is_leaf && snp->cpu_lo >= 0) {
			for (int cpu = snp->cpu_lo; cpu <= snp->cpu_hi; cpu++) {
				struct srcu_cpu_data *sdp = per_cpu_ptr(sp->sda, cpu);
				raw_spin_lock_irqsave(&sdp->lock, flags);
				if (!rcu_num_after(sdp->gp_seq_needed + 100, gpseq))
					sdp->gp_seq_needed = gpseq;
				raw_spin_unlock_irqrestore(&sdp->lock, flags);
			}
		}
	}
	mutex_unlock(&sp->srcu_cb_mutex);

	spin_lock_irq(&sp->lock);
	gpseq = sp->gp_seq;
	if (!rcu_seq_state(gpseq) && rcu_num_before(gpseq, sp->gp_seq_needed)) {
		srcu_gp_start(sp);
		spin_unlock_irq(&sp->lock);
		srcu_queue(&sp->work, WORK_CPU_UNBOUND, (rcu_seq_ctr(gpseq) % 1024) ? 0 : 1);
	} else {
		spin_unlock_irq(&sp->lock);
	}
}

// One step of the grace-period state machine; whether more steps are due.
__no_lock_analysis bool srcu_advance_state(struct srcu_struct *sp)
{
	mutex_lock(&sp->srcu_gp_mutex);
	u64 seq = READ_ONCE(sp->gp_seq);
	if (rcu_seq_state(seq) == 0) {
		spin_lock_irq(&sp->lock);
		if (!rcu_num_before(sp->gp_seq, sp->gp_seq_needed)) {
			WARN_ON_ONCE(rcu_seq_state(sp->gp_seq));
			spin_unlock_irq(&sp->lock);
			mutex_unlock(&sp->srcu_gp_mutex);
			return false;
		}
		u64 st = rcu_seq_state(READ_ONCE(sp->gp_seq));
		if (st == 0)
			srcu_gp_start(sp);
		spin_unlock_irq(&sp->lock);
		if (st != 0) {
			mutex_unlock(&sp->srcu_gp_mutex);
			return true;
		}
	}
	if (rcu_seq_state(READ_ONCE(sp->gp_seq)) == 1) {
		int idx = 1 - (int)(READ_ONCE(sp->srcu_idx) & 1);
		if (!srcu_try_zero(sp, idx, 1)) {
			mutex_unlock(&sp->srcu_gp_mutex);
			return true;
		}
		smp_mb();
		WRITE_ONCE(sp->srcu_idx, sp->srcu_idx + 1);
		smp_mb();
		rcu_seq_set_state(&sp->gp_seq, 2);
	}
	if (rcu_seq_state(READ_ONCE(sp->gp_seq)) == 2) {
		int idx = 1 - (int)(READ_ONCE(sp->srcu_idx) & 1);
		if (!srcu_try_zero(sp, idx, 2)) {
			mutex_unlock(&sp->srcu_gp_mutex);
			return true;
		}
		srcu_gp_end(sp); // releases srcu_gp_mutex
	}
	return true;
}

// After a step: idle when nothing more is requested, else the next step.
bool srcu_reschedule(struct srcu_struct *sp, unsigned long delay)
{
	bool pending = true;
	spin_lock_irq(&sp->lock);
	if (!rcu_num_before(sp->gp_seq, sp->gp_seq_needed)) {
		WARN_ON_ONCE(rcu_seq_state(sp->gp_seq));
		pending = false;
	} else if (!rcu_seq_state(sp->gp_seq)) {
		srcu_gp_start(sp);
	}
	spin_unlock_irq(&sp->lock);
	if (pending)
		srcu_queue(&sp->work, WORK_CPU_UNBOUND, delay);
	return pending;
}

void srcu_gp_work(struct work_item *work)
{
	struct srcu_struct *sp = container_of(to_delayed_work(work), struct srcu_struct, work);
	srcu_advance_state(sp);
	srcu_reschedule(sp, srcu_get_delay(sp));
}

void srcu_cpu_invoke(struct srcu_cpu_data *sdp)
{
	struct srcu_struct *sp = sdp->sp;
	struct rcu_cb_chain chain;

	raw_spin_lock_irq(&sdp->lock);
	rcu_segcblist_promote(&sdp->cblist, READ_ONCE(sp->gp_seq));
	if (sdp->invoking || !rcu_segcblist_has_done(&sdp->cblist)) {
		raw_spin_unlock_irq(&sdp->lock);
		return;
	}
	sdp->invoking = true;
	rcu_cb_chain_init(&chain);
	rcu_segcblist_take_done(&sdp->cblist, &chain);
	raw_spin_unlock_irq(&sdp->lock);

	while (struct rcu_head *head = rcu_cb_chain_pop(&chain)) {
		debug_object_active_state(head, &rcuhead_debug_descr, 1, 0);
		debug_object_deactivate(head, &rcuhead_debug_descr);
		local_bh_disable();
		head->func(head);
		local_bh_enable();
	}

	raw_spin_lock_irq(&sdp->lock);
	rcu_segcblist_put_counts(&sdp->cblist, &chain);
	rcu_segcblist_assign_gp(&sdp->cblist, rcu_seq_snap(&sp->gp_seq));
	sdp->invoking = false;
	bool more = rcu_segcblist_has_done(&sdp->cblist);
	raw_spin_unlock_irq(&sdp->lock);
	if (more)
		srcu_schedule_cbs_sdp(sdp, 0);
}

void srcu_invoke_work(struct work_item *work)
{
	srcu_cpu_invoke(container_of(to_delayed_work(work), struct srcu_cpu_data, work));
}

void srcu_leak_callback(struct rcu_head *head)
{
}

void srcu_call_common(struct srcu_struct *sp, struct rcu_head *head, rcu_callback_t func, bool normal)
{
	srcu_check_init(sp);
	if (debug_object_activate(head, &rcuhead_debug_descr)) {
		WRITE_ONCE(head->func, srcu_leak_callback);
		WARN_ONCE(1, "call_srcu(): Leaked duplicate callback\n");
		return;
	}
	debug_object_active_state(head, &rcuhead_debug_descr, 0, 1);
	head->func = func;

	unsigned long flags = arch_local_irq_save();
	struct srcu_cpu_data *sdp = this_cpu_ptr(sp->sda);
	raw_spin_lock(&sdp->lock);
	rcu_segcblist_append(&sdp->cblist, head, false);
	rcu_segcblist_promote(&sdp->cblist, READ_ONCE(sp->gp_seq));
	u64 s = rcu_seq_snap(&sp->gp_seq);
	rcu_segcblist_assign_gp(&sdp->cblist, s);
	bool need_gp = false, need_exp = false;
	if (rcu_num_before(sdp->gp_seq_needed, s)) {
		sdp->gp_seq_needed = s;
		need_gp = true;
	}
	if (!normal && rcu_num_before(sdp->gp_seq_needed_exp, s)) {
		sdp->gp_seq_needed_exp = s;
		need_exp = true;
	}
	raw_spin_unlock(&sdp->lock);
	arch_local_irq_restore(flags);
	if (need_gp)
		srcu_gp_funnel(sp, sdp, s, normal);
	else if (need_exp)
		srcu_exp_funnel(sp, sdp->leaf, s);
}

// Without workqueues nothing runs the state machine or the callbacks: the
// waiter does, a step per jiffy, until its own callback ran.
void srcu_drive(struct srcu_struct *sp, struct completion *done)
{
	for (;;) {
		if (READ_ONCE(srcu_no_workqueue)) {
			srcu_advance_state(sp);
			int cpu;
			for_each_possible_cpu(cpu)
				srcu_cpu_invoke(per_cpu_ptr(sp->sda, cpu));
		}
		if (wait_for_completion_timeout(done, 1))
			return;
	}
}

void srcu_sync_common(struct srcu_struct *sp, bool normal)
{
	RCU_LOCKDEP_WARN(lock_is_held(&sp->dep_map) || lock_is_held(&rcu_bh_lock_map) ||
	                     lock_is_held(&rcu_lock_map) || lock_is_held(&rcu_sched_lock_map),
	                 "Illegal synchronize_srcu() in same-type SRCU (or in RCU) read-side critical section");
	if (rcu_scheduler_active == 0)
		return;
	might_sleep();
	srcu_check_init(sp);
	struct rcu_synchronize rcu;
	init_completion(&rcu.completion);
	init_rcu_head_on_stack(&rcu.head);
	srcu_call_common(sp, &rcu.head, wakeme_after_rcu, normal);
	srcu_drive(sp, &rcu.completion);
	destroy_rcu_head_on_stack(&rcu.head);
	smp_mb();
}

bool srcu_maybe_idle(struct srcu_struct *sp)
{
	unsigned long flags = arch_local_irq_save();
	bool pending = rcu_segcblist_has_pending(&this_cpu_ptr(sp->sda)->cblist);
	arch_local_irq_restore(flags);
	if (pending)
		return false;
	u64 t = now_ns(), last = READ_ONCE(sp->last_gp_end);
	if (exp_holdoff == 0 || (t >= last && t < last + exp_holdoff))
		return false;
	u64 cur = READ_ONCE(sp->gp_seq);
	smp_mb();
	if (rcu_num_before(cur, READ_ONCE(sp->gp_seq_needed)))
		return false;
	smp_mb();
	return cur == READ_ONCE(sp->gp_seq);
}

void srcu_barrier_cb(struct rcu_head *head)
{
	struct srcu_cpu_data *sdp = container_of(head, struct srcu_cpu_data, barrier_head);
	struct srcu_struct *sp = sdp->sp;
	if (__atomic_sub_fetch(&sp->srcu_barrier_cpu_cnt, 1, __ATOMIC_SEQ_CST) == 0)
		complete(&sp->srcu_barrier_completion);
}

int srcu_boot_announce(void)
{
	printk(KERN_INFO "Hierarchical SRCU implementation.\n");
	if (exp_holdoff != 25000)
		printk(KERN_INFO "\tNon-default auto-expedite holdoff of %lu ns.\n", exp_holdoff);
	return 0;
}
early_initcall(srcu_boot_announce);

} // namespace

module_param(exp_holdoff, ulong, 0444);
module_param(counter_wrap_check, ulong, 0444);

extern "C" {

int __init_srcu_struct(struct srcu_struct *sp, const char *name, struct lockdep_class_key *key)
{
	debug_check_no_locks_freed(sp, sizeof(*sp));
	lockdep_init_map(&sp->dep_map, name, key, 0);
	__raw_spin_lock_init(&sp->lock.rlock, "&ACCESS_PRIVATE(sp, lock)", &srcu_lock_key);
	sp->sda = alloc_percpu(struct srcu_cpu_data);
	if (!sp->sda)
		return -ENOMEM;
	init_srcu_struct_fields(sp, false);
	return 0;
}

int __srcu_read_lock(struct srcu_struct *sp)
{
	int idx = (int)(READ_ONCE(sp->srcu_idx) & 1);
	preempt_disable();
	this_cpu_ptr(sp->sda)->lock_count[idx]++;
	preempt_enable();
	smp_mb();
	return idx;
}

void __srcu_read_unlock(struct srcu_struct *sp, int idx)
{
	smp_mb();
	preempt_disable();
	this_cpu_ptr(sp->sda)->unlock_count[idx]++;
	preempt_enable();
}

void call_srcu(struct srcu_struct *sp, struct rcu_head *head, rcu_callback_t func)
{
	srcu_call_common(sp, head, func, true);
}

void synchronize_srcu_expedited(struct srcu_struct *sp) { srcu_sync_common(sp, rcu_gp_is_normal()); }

void synchronize_srcu(struct srcu_struct *sp)
{
	if (srcu_maybe_idle(sp) || rcu_gp_is_expedited())
		synchronize_srcu_expedited(sp);
	else
		srcu_sync_common(sp, true);
}

void srcu_barrier(struct srcu_struct *sp)
{
	u64 s = rcu_seq_snap(&sp->srcu_barrier_seq);

	srcu_check_init(sp);
	mutex_lock(&sp->srcu_barrier_mutex);
	if (rcu_seq_done(&sp->srcu_barrier_seq, s)) {
		smp_mb();
		mutex_unlock(&sp->srcu_barrier_mutex);
		return;
	}
	rcu_seq_start(&sp->srcu_barrier_seq);
	init_completion(&sp->srcu_barrier_completion);
	__atomic_store_n(&sp->srcu_barrier_cpu_cnt, 1, __ATOMIC_SEQ_CST);
	int cpu;
	for_each_possible_cpu(cpu) {
		struct srcu_cpu_data *sdp = per_cpu_ptr(sp->sda, cpu);
		raw_spin_lock_irq(&sdp->lock);
		__atomic_add_fetch(&sp->srcu_barrier_cpu_cnt, 1, __ATOMIC_SEQ_CST);
		sdp->barrier_head.func = srcu_barrier_cb;
		debug_object_activate(&sdp->barrier_head, &rcuhead_debug_descr);
		debug_object_active_state(&sdp->barrier_head, &rcuhead_debug_descr, 0, 1);
		if (!rcu_segcblist_append_last_segment(&sdp->cblist, &sdp->barrier_head, false)) {
			debug_object_active_state(&sdp->barrier_head, &rcuhead_debug_descr, 1, 0);
			debug_object_deactivate(&sdp->barrier_head, &rcuhead_debug_descr);
			__atomic_sub_fetch(&sp->srcu_barrier_cpu_cnt, 1, __ATOMIC_SEQ_CST);
		}
		raw_spin_unlock_irq(&sdp->lock);
	}
	if (__atomic_sub_fetch(&sp->srcu_barrier_cpu_cnt, 1, __ATOMIC_SEQ_CST) == 0)
		complete(&sp->srcu_barrier_completion);
	srcu_drive(sp, &sp->srcu_barrier_completion);
	rcu_seq_end(&sp->srcu_barrier_seq);
	mutex_unlock(&sp->srcu_barrier_mutex);
}

void cleanup_srcu_struct(struct srcu_struct *sp)
{
	long readers = 0;
	int cpu;
	for_each_possible_cpu(cpu) {
		struct srcu_cpu_data *sdp = per_cpu_ptr(sp->sda, cpu);
		readers += (long)(sdp->lock_count[0] + sdp->lock_count[1] - sdp->unlock_count[0] - sdp->unlock_count[1]);
	}
	if (WARN_ON(srcu_get_delay(sp) == 0) || WARN_ON(readers))
		return;
	cancel_delayed_work_sync(&sp->work);
	for_each_possible_cpu(cpu)
		cancel_delayed_work_sync(&per_cpu_ptr(sp->sda, cpu)->work);
	if (WARN_ON(rcu_seq_state(READ_ONCE(sp->gp_seq)) != 0) || WARN_ON(!srcu_readers_done(sp, 0)) ||
	    WARN_ON(!srcu_readers_done(sp, 1))) {
		printk(KERN_INFO "cleanup_srcu_struct: Active srcu_struct %p state: %d\n", sp,
		       (int)rcu_seq_state(READ_ONCE(sp->gp_seq)));
		return;
	}
	free_percpu(sp->sda);
	sp->sda = nullptr;
}

unsigned long srcu_batches_completed(struct srcu_struct *sp) { return READ_ONCE(sp->srcu_idx); }

void srcu_torture_stats_print(struct srcu_struct *sp, char *tt, char *tf)
{
	int idx = (int)(sp->srcu_idx & 1);
	long s0 = 0, s1 = 0;
	int cpu;
	printk(KERN_ALERT "%s%s Tree SRCU per-CPU(idx=%d):", tt, tf, idx);
	for_each_possible_cpu(cpu) {
		struct srcu_cpu_data *sdp = per_cpu_ptr(sp->sda, cpu);
		unsigned long u0 = READ_ONCE(sdp->unlock_count[!idx]), u1 = READ_ONCE(sdp->unlock_count[idx]);
		smp_rmb();
		unsigned long l0 = READ_ONCE(sdp->lock_count[!idx]), l1 = READ_ONCE(sdp->lock_count[idx]);
		long c0 = (long)(l0 - u0), c1 = (long)(l1 - u1);
		pr_cont(" %d(%ld,%ld)", cpu, c0, c1);
		s0 += c0;
		s1 += c1;
	}
	pr_cont(" T(%ld,%ld)\n", s0, s1);
}

void srcutorture_get_gp_data(int test_type, struct srcu_struct *sp, int *flags, unsigned long *gp_seq,
                             unsigned long *completed)
{
	if (test_type != 4)
		return;
	*flags = 0;
	*completed = (unsigned long)(READ_ONCE(sp->gp_seq) >> 2);
	*gp_seq = (unsigned long)(READ_ONCE(sp->gp_seq_needed) >> 2);
}

void srcu_cpu_online(unsigned int cpu) { WRITE_ONCE(per_cpu(srcu_cpu_is_online, cpu), true); }
void srcu_cpu_offline(unsigned int cpu) { WRITE_ONCE(per_cpu(srcu_cpu_is_online, cpu), false); }

}
