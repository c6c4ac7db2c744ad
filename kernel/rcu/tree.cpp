// The tree RCU flavours: the combining tree of rcu_node records, its sizing
// and construction at boot with the start-up announcement, and each
// flavour's grace-period thread, which starts a grace period when asked,
// forces quiescent states out of idle and busy CPUs while it waits, and
// ends it. CPUs report their quiescent states up the tree; the last report
// at the root wakes the thread. Also the requests for future grace periods
// that callbacks make, and the statistics exports.
#define MODULE_PARAM_PREFIX "rcutree."
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/moduleparam.h>
#include <zorva/jiffies.h>
#include <zorva/sched.h>
#include <zorva/kthread.h>
#include <zorva/irqflags.h>
#include <zorva/interrupt.h>
#include <zorva/cpumask.h>
#include <zorva/tick.h>
#include <zorva/srcu.h>
#include <zorva/err.h>
#include "tree.h"

// ---- Flavours, tree and parameters ----

extern "C" {

int rcu_fanout_leaf = RCU_FANOUT_LEAF_DEFAULT;
bool rcu_fanout_exact;
long blimit = 10;
long qhimark = 10000;
long qlowmark = 100;
// All ones: not set on the command line (sized at boot).
unsigned long jiffies_till_first_fqs = ~0UL;
unsigned long jiffies_till_next_fqs = ~0UL;
unsigned long jiffies_till_sched_qs = HZ / 10;
int kthread_prio;
int gp_preinit_delay;
int gp_init_delay;
int gp_cleanup_delay;
bool dump_tree;
bool rcu_kick_kthreads;
bool rcu_scheduler_fully_active;
struct rcu_geometry rcu_geometry = {1, {1, 0, 0}, 1, {1, 0, 0}};

// The node arrays are written in full for the nodes in use when each
// flavour is built; clearing them at boot would only cost time.
__noclear struct rcu_node rcu_sched_nodes[RCU_MAX_NODES];
__noclear struct rcu_node rcu_bh_nodes[RCU_MAX_NODES];

DEFINE_PER_CPU(struct rcu_cpu_data, rcu_sched_data);
DEFINE_PER_CPU(struct rcu_cpu_data, rcu_bh_data);
DEFINE_PER_CPU(struct rcu_cpu_eqs, rcu_eqs) = {
	.nesting = RCU_NESTING_BOOT,
	.nmi_nesting = 0,
	.dynticks = RCU_EQS_WATCHING,
	.need_heavy_qs = false,
	.qs_ctr = 0,
	.urgent_qs = false,
};

// Both flavours start 300 grace periods before the numbers wrap.
#define RCU_INITIAL_GP_NUM ((u64)-300)

struct rcu_flavor_state rcu_sched_state = {
	.node = rcu_sched_nodes,
	.rda = &rcu_sched_data,
	.call = call_rcu_sched,
	.gp_num = RCU_INITIAL_GP_NUM,
	.gp_done = RCU_INITIAL_GP_NUM,
	.name = "rcu_sched",
	.letter = 's',
};

struct rcu_flavor_state rcu_bh_state = {
	.node = rcu_bh_nodes,
	.rda = &rcu_bh_data,
	.call = call_rcu_bh,
	.gp_num = RCU_INITIAL_GP_NUM,
	.gp_done = RCU_INITIAL_GP_NUM,
	.name = "rcu_bh",
	.letter = 'b',
};

LIST_HEAD(rcu_flavors);

}

module_param(rcu_fanout_leaf, int, 0444);
module_param(rcu_fanout_exact, bool, 0444);
module_param(blimit, long, 0444);
module_param(qhimark, long, 0444);
module_param(qlowmark, long, 0444);
module_param(jiffies_till_first_fqs, ulong, 0644);
module_param(jiffies_till_next_fqs, ulong, 0644);
module_param(jiffies_till_sched_qs, ulong, 0644);
module_param(kthread_prio, int, 0644);
module_param(gp_preinit_delay, int, 0444);
module_param(gp_init_delay, int, 0444);
module_param(gp_cleanup_delay, int, 0444);
module_param(dump_tree, bool, 0444);
module_param(rcu_kick_kthreads, bool, 0644);

namespace {

// One validator class per tree level for the node locks, another for the
// forcing funnel's locks (both flavours share them).
struct lockdep_class_key node_lock_class[RCU_MAX_LEVELS];
struct lockdep_class_key fqs_lock_class[RCU_MAX_LEVELS];
struct lockdep_class_key exp_lock_class[RCU_MAX_LEVELS];
const char *const node_lock_name[RCU_MAX_LEVELS] = {"rcu_node_0", "rcu_node_1", "rcu_node_2"};
const char *const fqs_lock_name[RCU_MAX_LEVELS] = {"rcu_node_fqs_0", "rcu_node_fqs_1", "rcu_node_fqs_2"};
const char *const exp_lock_name[RCU_MAX_LEVELS] = {"rcu_node_exp_0", "rcu_node_exp_1", "rcu_node_exp_2"};

// Test counters of the torture interface.
unsigned long rcutorture_testseq;
unsigned long rcutorture_vernum;

} // namespace

// ---- Start-up ----

namespace {

void rcu_boot_announce(void)
{
	printk(KERN_INFO "Hierarchical RCU implementation.\n");
	if (rcu_fanout_exact)
		printk(KERN_INFO "\tHierarchical RCU autobalancing is disabled.\n");
	printk(KERN_INFO "\tRCU lockdep checking is enabled.\n");
	if (rcu_fanout_leaf != RCU_FANOUT_LEAF_DEFAULT)
		printk(KERN_INFO "\tBoot-time adjustment of leaf fanout to %d.\n", rcu_fanout_leaf);
	if (nr_cpu_ids != CONFIG_NR_CPUS)
		printk(KERN_INFO "\tRCU restricting CPUs from NR_CPUS=%d to nr_cpu_ids=%u.\n", CONFIG_NR_CPUS, nr_cpu_ids);
	if (blimit != 10)
		printk(KERN_INFO "\tBoot-time adjustment of callback invocation limit to %ld.\n", blimit);
	if (qhimark != 10000)
		printk(KERN_INFO "\tBoot-time adjustment of callback high-water mark to %ld.\n", qhimark);
	if (qlowmark != 100)
		printk(KERN_INFO "\tBoot-time adjustment of callback low-water mark to %ld.\n", qlowmark);
	if (jiffies_till_first_fqs != ~0UL)
		printk(KERN_INFO "\tBoot-time adjustment of first FQS scan delay to %ld jiffies.\n",
		       (long)jiffies_till_first_fqs);
	if (jiffies_till_next_fqs != ~0UL)
		printk(KERN_INFO "\tBoot-time adjustment of subsequent FQS scan delay to %ld jiffies.\n",
		       (long)jiffies_till_next_fqs);
	if (rcu_kick_kthreads)
		printk(KERN_INFO "\tKick kthreads if too-long grace period.\n");
	printk(KERN_INFO "\tRCU callback double-/use-after-free debug enabled.\n");
	if (gp_preinit_delay)
		printk(KERN_INFO "\tRCU debug GP pre-init slowdown %d jiffies.\n", gp_preinit_delay);
	if (gp_init_delay)
		printk(KERN_INFO "\tRCU debug GP init slowdown %d jiffies.\n", gp_init_delay);
	rcu_boot_announce_update();
}

void rcu_size_tree(void)
{
	unsigned long d = 1 + nr_cpu_ids / 256;
	if (jiffies_till_first_fqs == ~0UL)
		jiffies_till_first_fqs = d;
	if (jiffies_till_next_fqs == ~0UL)
		jiffies_till_next_fqs = d;

	int asked = rcu_fanout_leaf;
	enum rcu_geometry_result r = rcu_geometry_size(&rcu_geometry, nr_cpu_ids, &rcu_fanout_leaf, rcu_fanout_exact);
	if (r != RCU_GEOMETRY_BUILD_TIME)
		printk(KERN_INFO "RCU: Adjusting geometry for rcu_fanout_leaf=%d, nr_cpu_ids=%u\n", asked, nr_cpu_ids);
	WARN_ON(r == RCU_GEOMETRY_REFUSED);
}

void rcu_dump_tree(struct rcu_flavor_state *rsp)
{
	int level = 0;
	struct rcu_node *rnp;

	printk(KERN_INFO "rcu_node tree layout dump\n");
	printk(KERN_INFO " ");
	rcu_for_each_node_breadth_first(rsp, rnp) {
		if (rnp->level != level) {
			pr_cont("\n");
			printk(KERN_INFO " ");
			level = rnp->level;
		}
		pr_cont("%d:%d ^%d  ", rnp->cpu_lo, rnp->cpu_hi, rnp->index_in_parent);
	}
	pr_cont("\n");
}

void rcu_init_node(struct rcu_flavor_state *rsp, struct rcu_node *rnp, int level, int j)
{
	int lo, hi, parent_j, index;

	__raw_spin_lock_init(&rnp->lock, node_lock_name[level], &node_lock_class[level]);
	__raw_spin_lock_init(&rnp->fqslock, fqs_lock_name[level], &fqs_lock_class[level]);
	__raw_spin_lock_init(&rnp->exp_lock.rlock, exp_lock_name[level], &exp_lock_class[level]);
	rnp->gp_num = rsp->gp_num;
	rnp->gp_done = rsp->gp_done;
	rnp->qsmask = rnp->initmask = rnp->onlinemask = 0;
	rnp->exp_mask = rnp->exp_initmask = rnp->exp_onlinemask = 0;
	rcu_geometry_node(&rcu_geometry, nr_cpu_ids, level, j, &lo, &hi, &parent_j, &index);
	rnp->cpu_lo = lo;
	rnp->cpu_hi = hi;
	if (level == 0) {
		rnp->index_in_parent = 0;
		rnp->bit_in_parent = 0;
		rnp->parent = nullptr;
	} else {
		rnp->index_in_parent = (u8)index;
		rnp->bit_in_parent = 1ULL << index;
		rnp->parent = rsp->level[level - 1] + parent_j;
	}
	rnp->level = (u8)level;
	rnp->wait_blocked = false;
	for (int i = 0; i < 2; i++) {
		init_swait_queue_head(&rnp->nocb_gp_wq[i]);
		rnp->future_gp_requests[i] = 0;
	}
	rnp->exp_seq_requested = rsp->expedited_sequence;
	for (int i = 0; i < 4; i++)
		init_swait_queue_head(&rnp->exp_wq[i]);
}

// The boot values of a CPU's data, under the root lock.
void rcu_init_cpu_data(struct rcu_flavor_state *rsp, int cpu, struct rcu_node *leaf)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
	struct rcu_node *root = rcu_get_root(rsp);
	unsigned long flags;

	raw_spin_lock_irqsave(&root->lock, flags);
	rdp->leaf = leaf;
	rdp->leaf_bit = leaf_node_cpu_bit(leaf, cpu);
	rdp->eqs = &per_cpu(rcu_eqs, cpu);
	WARN_ON_ONCE(rdp->eqs->nesting != RCU_NESTING_BOOT);
	WARN_ON_ONCE(rcu_eqs_snapshot_idle(rcu_eqs_counter_snapshot(rdp->eqs)));
	rdp->cpu = cpu;
	rdp->rsp = rsp;
	rcu_nocb_init_cpu(rdp);
	raw_spin_unlock_irqrestore(&root->lock, flags);
}

} // namespace

extern "C" {

void rcu_init_one(struct rcu_flavor_state *rsp)
{
	if (rcu_num_lvls <= 0 || rcu_num_lvls > RCU_MAX_LEVELS)
		panic("rcu_init_one: rcu_num_lvls out of range");

	mutex_init(&rsp->barrier_mutex);
	mutex_init(&rsp->exp_mutex);
	mutex_init(&rsp->exp_wake_mutex);
	rsp->level[0] = &rsp->node[0];
	for (int i = 1; i < rcu_num_lvls; i++)
		rsp->level[i] = rsp->level[i - 1] + rcu_geometry.nodes_per_level[i - 1];
	for (int i = rcu_num_lvls - 1; i >= 0; i--)
		for (int j = 0; j < rcu_geometry.nodes_per_level[i]; j++)
			rcu_init_node(rsp, rsp->level[i] + j, i, j);
	init_swait_queue_head(&rsp->gp_wq);
	init_swait_queue_head(&rsp->expedited_wq);

	struct rcu_node *rnp = rcu_first_leaf(rsp);
	int cpu;
	for_each_possible_cpu(cpu) {
		while (cpu > rnp->cpu_hi)
			rnp++;
		rcu_init_cpu_data(rsp, cpu, rnp);
	}
	list_add(&rsp->flavors, &rcu_flavors);
}

void rcu_boot_setup(void)
{
	rcu_self_test_early();
	rcu_boot_announce();
	rcu_size_tree();
	rcu_init_one(&rcu_bh_state);
	rcu_init_one(&rcu_sched_state);
	if (dump_tree)
		rcu_dump_tree(&rcu_sched_state);
	softirq_set_handler(RCU_SOFTIRQ, rcu_softirq_handler);
	rcu_pm_notifier_register();

	int cpu;
	for_each_online_cpu(cpu) {
		rcu_hp_prepare(cpu);
		rcu_cpu_mark_starting(cpu);
		srcu_cpu_online(cpu);
	}
}

}

// ---- Requesting grace periods ----

extern "C" {

u64 rcu_cbs_target_gp(struct rcu_flavor_state *rsp, struct rcu_node *rnp)
{
	// With no grace period running at the root, the next one to start
	// serves; otherwise the current one may already be past this CPU.
	if (rnp == rcu_get_root(rsp) && rnp->gp_num == rnp->gp_done)
		return rnp->gp_done + 1;
	return rnp->gp_done + 2;
}

}

namespace {

bool rcu_future_needs_gp(struct rcu_flavor_state *rsp)
{
	struct rcu_node *root = rcu_get_root(rsp);
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_future_needs_gp() invoked with irqs enabled!!!");
	return READ_ONCE(root->future_gp_requests[(READ_ONCE(root->gp_done) + 1) & 1]) != 0;
}

// Caller holds the root lock.
bool rcu_gp_flag_start(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp)
{
	if (!rsp->gp_kthread || !cpu_needs_another_gp(rsp, rdp))
		return false;
	WRITE_ONCE(rsp->gp_flags, RCU_GP_FLAG_INIT);
	return true;
}

} // namespace

extern "C" {

bool cpu_needs_another_gp(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp)
{
	RCU_LOCKDEP_WARN(!irqs_disabled(), "cpu_needs_another_gp() invoked with irqs enabled!!!");
	if (rcu_gp_in_progress(rsp))
		return false;
	if (rcu_future_needs_gp(rsp))
		return true;
	if (!rcu_segcblist_is_enabled(&rdp->cblist))
		return false;
	if (!rcu_segcblist_segempty(&rdp->cblist, RCU_NEXT_TAIL))
		return true;
	if (rcu_segcblist_later_gp_needed(&rdp->cblist, READ_ONCE(rsp->gp_done)))
		return true;
	return false;
}

// Caller holds the root lock.
bool rcu_gp_request(struct rcu_flavor_state *rsp, struct rcu_node *root, struct rcu_cpu_data *rdp)
{
	bool wake = rcu_cbs_advance(rsp, root, rdp);
	return rcu_gp_flag_start(rsp, rdp) || wake;
}

// Caller holds rnp's lock (a leaf, or the root); the root's lock is taken
// inside it when rnp is not the root.
__no_lock_analysis bool rcu_gp_future_request(struct rcu_node *rnp, struct rcu_cpu_data *rdp, u64 *c_out)
{
	struct rcu_flavor_state *rsp = rdp->rsp;
	struct rcu_node *root = rcu_get_root(rsp);
	bool wake = false;
	u64 c = rcu_cbs_target_gp(rsp, rnp);

	if (rnp->future_gp_requests[c & 1])
		goto out;
	// A grace period runs: its cleanup will see the request.
	if (rnp->gp_num != rnp->gp_done || READ_ONCE(root->gp_num) != READ_ONCE(root->gp_done)) {
		rnp->future_gp_requests[c & 1]++;
		goto out;
	}
	if (rnp != root)
		raw_spin_lock(&root->lock);
	c = rcu_cbs_target_gp(rsp, root);
	if (!rcu_is_nocb_cpu(rdp->cpu))
		rcu_segcblist_assign_gp(&rdp->cblist, c);
	if (!root->future_gp_requests[c & 1]) {
		root->future_gp_requests[c & 1]++;
		if (root->gp_num == root->gp_done)
			wake = rcu_gp_flag_start(rsp, rdp);
	}
	if (rnp != root)
		raw_spin_unlock(&root->lock);
out:
	if (c_out)
		*c_out = c;
	return wake;
}

void rcu_gp_thread_wake(struct rcu_flavor_state *rsp)
{
	if (current == rsp->gp_kthread || !READ_ONCE(rsp->gp_flags) || !rsp->gp_kthread)
		return;
	swake_up(&rsp->gp_wq);
}

}

// ---- Reports up the tree ----

extern "C" {

// Called with rnp's lock held (interrupts saved in flags); releases it.
// The lock passes from child to parent, never nested.
__no_lock_analysis void rcu_report_qs_node(u64 mask, struct rcu_flavor_state *rsp, struct rcu_node *rnp,
                                           u64 gp, unsigned long flags)
{
	u64 child_left = 0;

	for (;;) {
		if (!(rnp->qsmask & mask) || rnp->gp_num != gp) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			return;
		}
		WARN_ON_ONCE(child_left);
		WRITE_ONCE(rnp->qsmask, rnp->qsmask & ~mask);
		if (rnp->qsmask) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			return;
		}
		mask = rnp->bit_in_parent;
		if (!rnp->parent)
			break;
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		struct rcu_node *child = rnp;
		rnp = rnp->parent;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		child_left = READ_ONCE(child->qsmask);
	}

	// Every CPU reported: the thread can end the grace period.
	WARN_ON_ONCE(!rcu_gp_in_progress(rsp));
	WRITE_ONCE(rsp->gp_flags, READ_ONCE(rsp->gp_flags) | RCU_GP_FLAG_FQS);
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	rcu_gp_thread_wake(rsp);
}

// Caller holds the CPU's leaf lock and runs on that CPU.
bool rcu_cpu_note_gp_locked(struct rcu_flavor_state *rsp, struct rcu_node *rnp, struct rcu_cpu_data *rdp)
{
	bool wake;

	if (rdp->gp_done == rnp->gp_done && !READ_ONCE(rdp->gp_wrap)) {
		wake = rcu_cbs_accelerate(rsp, rnp, rdp);
	} else {
		wake = rcu_cbs_advance(rsp, rnp, rdp);
		rdp->gp_done = rnp->gp_done;
	}
	if (rdp->gp_num != rnp->gp_num || READ_ONCE(rdp->gp_wrap)) {
		rdp->gp_num = rnp->gp_num;
		bool needed = (rnp->qsmask & rdp->leaf_bit) != 0;
		rdp->qs.b.needs_qs = needed;
		rdp->qs_ctr_snap = READ_ONCE(rdp->eqs->qs_ctr);
		rdp->core_needs_qs = needed;
		rdp->ticks_this_gp = 0;
		rdp->softirq_snap = rcu_softirq_count(rdp->cpu);
		WRITE_ONCE(rdp->gp_wrap, false);
	}
	return wake;
}

void rcu_cpu_note_gp(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp)
{
	unsigned long flags = arch_local_irq_save();
	struct rcu_node *rnp = rdp->leaf;

	if ((rdp->gp_num == READ_ONCE(rnp->gp_num) && rdp->gp_done == READ_ONCE(rnp->gp_done) &&
	     !READ_ONCE(rdp->gp_wrap)) ||
	    !raw_spin_trylock(&rnp->lock)) {
		arch_local_irq_restore(flags);
		return;
	}
	bool wake = rcu_cpu_note_gp_locked(rsp, rnp, rdp);
	raw_spin_unlock(&rnp->lock);
	arch_local_irq_restore(flags);
	if (wake)
		rcu_gp_thread_wake(rsp);
}

}

// ---- The grace-period thread ----

namespace {

void rcu_gp_debug_delay(struct rcu_flavor_state *rsp, int delay)
{
	if (delay > 0 && !(rsp->gp_num % (u64)(rcu_num_nodes * 3 * delay)))
		schedule_timeout_uninterruptible(delay);
}

// A leaf's first online CPU: its bit goes into the initial mask of each
// ancestor. The leaf lock is held; interrupts are off.
__no_lock_analysis void rcu_node_init_new(struct rcu_node *leaf)
{
	struct rcu_node *rnp = leaf;
	for (;;) {
		u64 mask = rnp->bit_in_parent;
		rnp = rnp->parent;
		if (!rnp)
			break;
		raw_spin_lock(&rnp->lock);
		rnp->initmask |= mask;
		raw_spin_unlock(&rnp->lock);
	}
}

// A leaf whose last CPU went: its bit leaves the ancestors' masks, up to
// the first ancestor that still has other children.
__no_lock_analysis void rcu_node_cleanup_offline(struct rcu_node *leaf)
{
	if (WARN_ON_ONCE(leaf->initmask))
		return;
	struct rcu_node *rnp = leaf;
	for (;;) {
		u64 mask = rnp->bit_in_parent;
		rnp = rnp->parent;
		if (!rnp)
			break;
		raw_spin_lock(&rnp->lock);
		rnp->initmask &= ~mask;
		rnp->qsmask &= ~mask;
		if (rnp->initmask) {
			raw_spin_unlock(&rnp->lock);
			return;
		}
		raw_spin_unlock(&rnp->lock);
	}
}

// Starts a grace period; false when the start request was spurious.
bool rcu_gp_init(struct rcu_flavor_state *rsp)
{
	struct rcu_node *root = rcu_get_root(rsp);
	struct rcu_node *rnp;

	WRITE_ONCE(rsp->gp_activity, jiffies);
	raw_spin_lock_irq(&root->lock);
	if (!READ_ONCE(rsp->gp_flags)) {
		raw_spin_unlock_irq(&root->lock);
		return false;
	}
	WRITE_ONCE(rsp->gp_flags, 0);
	if (WARN_ON_ONCE(rcu_gp_in_progress(rsp))) {
		// Starting another would skip the end of the one in progress.
		raw_spin_unlock_irq(&root->lock);
		return false;
	}
	unsigned long j = jiffies, timeout = rcu_stall_timeout_jiffies();
	rsp->gp_start = j;
	WRITE_ONCE(rsp->jiffies_stall, j + timeout);
	rsp->jiffies_resched = j + timeout / 2;
	rsp->n_force_qs_gpstart = READ_ONCE(rsp->n_force_qs);
	__atomic_store_n(&rsp->gp_num, rsp->gp_num + 1, __ATOMIC_RELEASE);
	raw_spin_unlock_irq(&root->lock);

	// The CPUs that came or went since the last grace period enter or leave
	// the tree's initial masks, leaf by leaf.
	rcu_for_each_leaf_node(rsp, rnp) {
		rcu_gp_debug_delay(rsp, gp_preinit_delay);
		raw_spin_lock_irq(&rnp->lock);
		if (rnp->initmask == rnp->onlinemask && !rnp->wait_blocked) {
			raw_spin_unlock_irq(&rnp->lock);
			continue;
		}
		u64 old = rnp->initmask;
		rnp->initmask = rnp->onlinemask;
		if (!old != !rnp->initmask) {
			if (!old)
				rcu_node_init_new(rnp);
			else
				rcu_node_cleanup_offline(rnp);
		}
		if (rnp->wait_blocked && !rnp->initmask) {
			rnp->wait_blocked = false;
			rcu_node_cleanup_offline(rnp);
		}
		raw_spin_unlock_irq(&rnp->lock);
	}

	// Every node, root first, now waits for its children.
	rcu_for_each_node_breadth_first(rsp, rnp) {
		rcu_gp_debug_delay(rsp, gp_init_delay);
		raw_spin_lock_irq(&rnp->lock);
		struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);
		WARN_ON_ONCE(rnp->qsmask);
		WRITE_ONCE(rnp->qsmask, rnp->initmask);
		WRITE_ONCE(rnp->gp_num, rsp->gp_num);
		if (WARN_ON_ONCE(rnp->gp_done != rsp->gp_done))
			WRITE_ONCE(rnp->gp_done, rsp->gp_done);
		if (rnp == rdp->leaf)
			(void)rcu_cpu_note_gp_locked(rsp, rnp, rdp);
		raw_spin_unlock_irq(&rnp->lock);
		rcu_cond_resched_qs();
		WRITE_ONCE(rsp->gp_activity, jiffies);
	}
	return true;
}

// Quiescent states seen from outside: a CPU idle now (first pass) or idle
// since, offline, or one that passed a reschedule point; CPUs that owe one
// for too long are pressed.
typedef int (*rcu_fqs_check_t)(struct rcu_cpu_data *rdp);

void rcu_gpnum_overflow(struct rcu_node *rnp, struct rcu_cpu_data *rdp)
{
	if (rcu_num_before(READ_ONCE(rdp->gp_num) + (~0ULL >> 2), rnp->gp_num))
		WRITE_ONCE(rdp->gp_wrap, true);
}

int rcu_eqs_snapshot(struct rcu_cpu_data *rdp)
{
	rdp->dynticks_snap = rcu_eqs_counter_snapshot(rdp->eqs);
	if (rcu_eqs_snapshot_idle(rdp->dynticks_snap)) {
		rcu_gpnum_overflow(rdp->leaf, rdp);
		return 1;
	}
	return 0;
}

int rcu_eqs_recheck(struct rcu_cpu_data *rdp)
{
	struct rcu_flavor_state *rsp = rdp->rsp;
	struct rcu_node *rnp = rdp->leaf;
	struct rcu_cpu_eqs *eqs = rdp->eqs;

	if (rcu_eqs_in_eqs_since(eqs, rdp->dynticks_snap)) {
		rdp->dynticks_fqs++;
		rcu_gpnum_overflow(rnp, rdp);
		return 1;
	}

	unsigned long s = rcu_stall_timeout_jiffies();
	unsigned long jtsq = READ_ONCE(jiffies_till_sched_qs);
	if (jtsq > s / 2) {
		WRITE_ONCE(jiffies_till_sched_qs, s);
		jtsq = s / 2;
	} else if (jtsq < 1) {
		WRITE_ONCE(jiffies_till_sched_qs, 1);
		jtsq = 1;
	}
	if (time_after(jiffies, rsp->gp_start + jtsq) &&
	    READ_ONCE(rdp->qs_ctr_snap) != READ_ONCE(eqs->qs_ctr) && READ_ONCE(rdp->gp_num) == rnp->gp_num &&
	    !rdp->gp_wrap) {
		rcu_gpnum_overflow(rnp, rdp);
		return 1;
	}
	__atomic_store_n(&eqs->urgent_qs, true, __ATOMIC_RELEASE);

	if (!(rdp->leaf_bit & READ_ONCE(rnp->onlinemask))) {
		rdp->offline_fqs++;
		rcu_gpnum_overflow(rnp, rdp);
		return 1;
	}

	if (!READ_ONCE(eqs->need_heavy_qs) &&
	    (time_after(jiffies, rsp->gp_start + jtsq) || time_after(jiffies, rsp->jiffies_resched))) {
		WRITE_ONCE(eqs->need_heavy_qs, true);
		__atomic_store_n(&eqs->urgent_qs, true, __ATOMIC_RELEASE);
		rsp->jiffies_resched += 5;
	}

	if (jiffies - rsp->gp_start > s / 2)
		sched_kick_cpu(rdp->cpu);
	return 0;
}

__no_lock_analysis void rcu_force_qs_scan(struct rcu_flavor_state *rsp, rcu_fqs_check_t check)
{
	struct rcu_node *rnp;

	rcu_for_each_leaf_node(rsp, rnp) {
		rcu_cond_resched_qs();
		u64 mask = 0;
		unsigned long flags;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		if (!rnp->qsmask) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			continue;
		}
		int cpu;
		for_each_leaf_node_possible_cpu(rnp, cpu) {
			u64 bit = leaf_node_cpu_bit(rnp, cpu);
			if ((rnp->qsmask & bit) && check(per_cpu_ptr(rsp->rda, cpu)))
				mask |= bit;
		}
		if (mask)
			rcu_report_qs_node(mask, rsp, rnp, rnp->gp_num, flags);
		else
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
}

void rcu_gp_fqs(struct rcu_flavor_state *rsp, bool first_time)
{
	struct rcu_node *root = rcu_get_root(rsp);

	WRITE_ONCE(rsp->gp_activity, jiffies);
	WRITE_ONCE(rsp->n_force_qs, rsp->n_force_qs + 1);
	rcu_force_qs_scan(rsp, first_time ? rcu_eqs_snapshot : rcu_eqs_recheck);
	if (READ_ONCE(rsp->gp_flags) & RCU_GP_FLAG_FQS) {
		raw_spin_lock_irq(&root->lock);
		WRITE_ONCE(rsp->gp_flags, READ_ONCE(rsp->gp_flags) & ~RCU_GP_FLAG_FQS);
		raw_spin_unlock_irq(&root->lock);
	}
}

void rcu_gp_cleanup(struct rcu_flavor_state *rsp)
{
	struct rcu_node *root = rcu_get_root(rsp);
	struct rcu_node *rnp;
	bool needgp = false;
	int next_requests = 0;

	WRITE_ONCE(rsp->gp_activity, jiffies);
	raw_spin_lock_irq(&root->lock);
	unsigned long duration = jiffies - rsp->gp_start;
	if (duration > rsp->gp_max)
		rsp->gp_max = duration;
	raw_spin_unlock_irq(&root->lock);

	rcu_for_each_node_breadth_first(rsp, rnp) {
		raw_spin_lock_irq(&rnp->lock);
		struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);
		WARN_ON_ONCE(rnp->qsmask);
		WRITE_ONCE(rnp->gp_done, rsp->gp_num);
		if (rnp == rdp->leaf)
			needgp = rcu_cpu_note_gp_locked(rsp, rnp, rdp) || needgp;
		u64 done = rnp->gp_done;
		rnp->future_gp_requests[done & 1] = 0;
		next_requests += rnp->future_gp_requests[(done + 1) & 1];
		raw_spin_unlock_irq(&rnp->lock);
		rcu_nocb_wake_gp_waiters(rnp, done);
		rcu_cond_resched_qs();
		WRITE_ONCE(rsp->gp_activity, jiffies);
		rcu_gp_debug_delay(rsp, gp_cleanup_delay);
	}

	raw_spin_lock_irq(&root->lock);
	root->future_gp_requests[(root->gp_done + 1) & 1] += next_requests;
	WRITE_ONCE(rsp->gp_done, rsp->gp_num);
	WRITE_ONCE(rsp->gp_state, RCU_GP_IDLE);
	struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);
	needgp = rcu_cbs_advance(rsp, root, rdp) || needgp;
	if (needgp || cpu_needs_another_gp(rsp, rdp))
		WRITE_ONCE(rsp->gp_flags, RCU_GP_FLAG_INIT);
	raw_spin_unlock_irq(&root->lock);
}

int rcu_gp_thread(void *arg)
{
	struct rcu_flavor_state *rsp = (struct rcu_flavor_state *)arg;
	struct rcu_node *root = rcu_get_root(rsp);

	// Grace periods are not the business of CPUs kept free of kernel work.
	if (tick_nohz_full_running)
		set_cpus_allowed_ptr(current, housekeeping_mask);

	for (;;) {
		for (;;) {
			WRITE_ONCE(rsp->gp_state, RCU_GP_WAIT_GPS);
			rcu_swait_event(&rsp->gp_wq, TASK_IDLE, MAX_SCHEDULE_TIMEOUT,
			                [rsp] { return (READ_ONCE(rsp->gp_flags) & RCU_GP_FLAG_INIT) != 0; });
			WRITE_ONCE(rsp->gp_state, RCU_GP_DONE_GPS);
			if (rcu_gp_init(rsp))
				break;
			rcu_cond_resched_qs();
			WRITE_ONCE(rsp->gp_activity, jiffies);
			WARN_ON(signal_pending(current));
		}

		bool first = true, stray = false;
		unsigned long j = READ_ONCE(jiffies_till_first_fqs);
		if (j > HZ) {
			j = HZ;
			WRITE_ONCE(jiffies_till_first_fqs, HZ);
		}
		for (;;) {
			if (!stray) {
				rsp->jiffies_force_qs = jiffies + j;
				WRITE_ONCE(rsp->jiffies_kick_kthreads, jiffies + 3 * j);
			}
			WRITE_ONCE(rsp->gp_state, RCU_GP_WAIT_FQS);
			u16 flags_seen = 0;
			rcu_swait_event(&rsp->gp_wq, TASK_IDLE, (long)j, [rsp, root, &flags_seen] {
				flags_seen = READ_ONCE(rsp->gp_flags);
				return (flags_seen & RCU_GP_FLAG_FQS) || !READ_ONCE(root->qsmask);
			});
			WRITE_ONCE(rsp->gp_state, RCU_GP_DOING_FQS);
			if (!READ_ONCE(root->qsmask))
				break;
			if (time_after_eq(jiffies, rsp->jiffies_force_qs) || (flags_seen & RCU_GP_FLAG_FQS)) {
				rcu_gp_fqs(rsp, first);
				first = false;
				stray = false;
				rcu_cond_resched_qs();
				WRITE_ONCE(rsp->gp_activity, jiffies);
				j = READ_ONCE(jiffies_till_next_fqs);
				if (j > HZ) {
					j = HZ;
					WRITE_ONCE(jiffies_till_next_fqs, HZ);
				} else if (j < 1) {
					j = 1;
					WRITE_ONCE(jiffies_till_next_fqs, 1);
				}
			} else {
				// Woken before the deadline: sleep out the rest of it.
				rcu_cond_resched_qs();
				WRITE_ONCE(rsp->gp_activity, jiffies);
				WARN_ON(signal_pending(current));
				long left = (long)(rsp->jiffies_force_qs - jiffies);
				j = left > 0 ? (unsigned long)left : 1;
				stray = true;
			}
		}

		WRITE_ONCE(rsp->gp_state, RCU_GP_CLEANUP);
		rcu_gp_cleanup(rsp);
		WRITE_ONCE(rsp->gp_state, RCU_GP_CLEANED);
	}
	return 0;
}

} // namespace

extern "C" {

// Forcing from outside the thread: up the tree through try-locks, so that
// of many concurrent requests only one reaches the root.
__no_lock_analysis void rcu_force_qs_funnel(struct rcu_flavor_state *rsp)
{
	unsigned long flags = arch_local_irq_save();
	struct rcu_node *rnp_old = nullptr;

	for (struct rcu_node *rnp = this_cpu_ptr(rsp->rda)->leaf; rnp; rnp = rnp->parent) {
		bool lost = (READ_ONCE(rsp->gp_flags) & RCU_GP_FLAG_FQS) || !raw_spin_trylock(&rnp->fqslock);
		if (rnp_old)
			raw_spin_unlock(&rnp_old->fqslock);
		if (lost) {
			rsp->n_force_qs_lh++;
			arch_local_irq_restore(flags);
			return;
		}
		rnp_old = rnp;
	}
	raw_spin_lock(&rnp_old->lock);
	raw_spin_unlock(&rnp_old->fqslock);
	if (READ_ONCE(rsp->gp_flags) & RCU_GP_FLAG_FQS) {
		rsp->n_force_qs_lh++;
		raw_spin_unlock(&rnp_old->lock);
		arch_local_irq_restore(flags);
		return;
	}
	WRITE_ONCE(rsp->gp_flags, READ_ONCE(rsp->gp_flags) | RCU_GP_FLAG_FQS);
	raw_spin_unlock(&rnp_old->lock);
	arch_local_irq_restore(flags);
	rcu_gp_thread_wake(rsp);
}

int rcu_spawn_gp_kthread(void)
{
	int prio = kthread_prio;
	if (prio < 0)
		prio = 0;
	else if (prio > 99)
		prio = 99;
	if (prio != kthread_prio)
		printk(KERN_ALERT "rcu_spawn_gp_kthread(): Limited prio to %d from %d\n", prio, kthread_prio);
	kthread_prio = prio;
	rcu_scheduler_fully_active = true;

	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp) {
		struct task_struct *t = kthread_create_on_node(rcu_gp_thread, rsp, -1, "%s", rsp->name);
		BUG_ON(IS_ERR(t));
		if (kthread_prio) {
			struct sched_param sp = {};
			sp.sched_priority = kthread_prio;
			sched_setscheduler_nocheck(t, SCHED_FIFO, &sp);
		}
		struct rcu_node *root = rcu_get_root(rsp);
		unsigned long flags;
		raw_spin_lock_irqsave(&root->lock, flags);
		rsp->gp_kthread = t;
		raw_spin_unlock_irqrestore(&root->lock, flags);
		wake_up_process(t);
	}
	int cpu;
	for_each_online_cpu(cpu)
		rcu_nocb_spawn(cpu);
	return 0;
}

}

early_initcall(rcu_spawn_gp_kthread);

// ---- Exports ----

extern "C" {

unsigned long rcu_batches_started(void) { return (unsigned long)READ_ONCE(rcu_sched_state.gp_num); }
unsigned long rcu_batches_started_sched(void) { return (unsigned long)READ_ONCE(rcu_sched_state.gp_num); }
unsigned long rcu_batches_started_bh(void) { return (unsigned long)READ_ONCE(rcu_bh_state.gp_num); }
unsigned long rcu_batches_completed(void) { return (unsigned long)READ_ONCE(rcu_sched_state.gp_done); }
unsigned long rcu_batches_completed_sched(void) { return (unsigned long)READ_ONCE(rcu_sched_state.gp_done); }
unsigned long rcu_batches_completed_bh(void) { return (unsigned long)READ_ONCE(rcu_bh_state.gp_done); }

void rcu_force_quiescent_state(void) { rcu_force_qs_funnel(&rcu_sched_state); }
void rcu_sched_force_quiescent_state(void) { rcu_force_qs_funnel(&rcu_sched_state); }
void rcu_bh_force_quiescent_state(void) { rcu_force_qs_funnel(&rcu_bh_state); }

void show_rcu_gp_kthreads(void)
{
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp) {
		struct task_struct *t = READ_ONCE(rsp->gp_kthread);
		printk(KERN_INFO "%s: wait state: %d ->state: %#lx\n", rsp->name, rsp->gp_state,
		       t ? (unsigned long)READ_ONCE(t->state) : ~0UL);
	}
}

void rcutorture_get_gp_data(int test_type, int *flags, unsigned long *gp_num, unsigned long *gp_done)
{
	struct rcu_flavor_state *rsp;
	switch (test_type) {
	case 0:
	case 2:
		rsp = &rcu_sched_state;
		break;
	case 1:
		rsp = &rcu_bh_state;
		break;
	default:
		return;
	}
	*flags = READ_ONCE(rsp->gp_flags);
	*gp_num = (unsigned long)READ_ONCE(rsp->gp_num);
	*gp_done = (unsigned long)READ_ONCE(rsp->gp_done);
}

void rcutorture_record_test_transition(void)
{
	rcutorture_testseq++;
	rcutorture_vernum = 0;
}

void rcutorture_record_progress(unsigned long vernum)
{
	rcutorture_vernum++;
}

}
