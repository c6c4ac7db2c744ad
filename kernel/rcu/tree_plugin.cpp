// Callback-offload threads: the CPUs named by "rcu_nocbs=" do not run their
// own callbacks. __call_rcu appends to a lock-free per-CPU offload queue and
// threads "rcuo<flavour letter>/<cpu>" invoke them. The threads of a group
// of about sqrt(nr_cpu_ids) CPUs share one leader, which collects the
// group's queues, waits for one grace period for all of them and hands
// each follower its ready callbacks.
#define MODULE_PARAM_PREFIX "rcutree."
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/moduleparam.h>
#include <zorva/sched.h>
#include <zorva/kthread.h>
#include <zorva/irqflags.h>
#include <zorva/bottom_half.h>
#include <zorva/cpumask.h>
#include <zorva/bitmap.h>
#include <zorva/int_sqrt.h>
#include <zorva/jiffies.h>
#include <zorva/timer.h>
#include <zorva/tick.h>
#include <zorva/slab.h>
#include <zorva/err.h>
#include <zorva/debugobjects.h>
#include "tree.h"

extern "C" {
bool rcu_nocb_poll;
int rcu_nocb_leader_stride = -1;
}

namespace {

cpumask_var_t rcu_nocb_mask;
bool have_rcu_nocb_mask;

int parse_rcu_nocbs(char *arg)
{
	if (!have_rcu_nocb_mask) {
		boot_cpumask_alloc(&rcu_nocb_mask);
		if (!rcu_nocb_mask)
			return 0;
		cpumask_clear(rcu_nocb_mask);
	}
	if (bitmap_parselist(arg, cpumask_bits(rcu_nocb_mask), (int)nr_cpu_ids))
		cpumask_clear(rcu_nocb_mask);
	have_rcu_nocb_mask = true;
	return 1;
}
__setup("rcu_nocbs=", parse_rcu_nocbs);

int parse_rcu_nocb_poll(char *arg)
{
	rcu_nocb_poll = true;
	return 0;
}
early_param("rcu_nocb_poll", parse_rcu_nocb_poll);

inline bool queue_empty(struct rcu_cpu_data *rdp)
{
	return __atomic_load_n(&rdp->nocb_head, __ATOMIC_ACQUIRE) == nullptr;
}

// Wakes the leader of rdp's group; called with rdp's nocb_lock held,
// releases it.
__no_lock_analysis void rcu_nocb_wake_leader(struct rcu_cpu_data *rdp, bool force, unsigned long flags)
{
	struct rcu_cpu_data *leader = rdp->nocb_leader;

	if (!READ_ONCE(leader->nocb_kthread)) {
		raw_spin_unlock_irqrestore(&rdp->nocb_lock, flags);
		return;
	}
	if (READ_ONCE(leader->nocb_leader_sleep) || force) {
		WRITE_ONCE(leader->nocb_leader_sleep, false);
		del_timer(&rdp->nocb_timer);
		raw_spin_unlock_irqrestore(&rdp->nocb_lock, flags);
		smp_mb();
		swake_up(&leader->nocb_wq);
	} else {
		raw_spin_unlock_irqrestore(&rdp->nocb_lock, flags);
	}
}

void rcu_nocb_defer_wakeup(struct rcu_cpu_data *rdp, int kind)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&rdp->nocb_lock, flags);
	if (rdp->nocb_defer_wakeup == RCU_NOCB_WAKE_NOT)
		mod_timer(&rdp->nocb_timer, jiffies + 1);
	if (rdp->nocb_defer_wakeup < kind)
		WRITE_ONCE(rdp->nocb_defer_wakeup, kind);
	raw_spin_unlock_irqrestore(&rdp->nocb_lock, flags);
}

void rcu_nocb_timer_fn(unsigned long data)
{
	rcu_nocb_deferred_wakeup((struct rcu_cpu_data *)data);
}

// Moves a whole offload queue out; its chain and count.
struct rcu_head *rcu_nocb_take_queue(struct rcu_cpu_data *rdp, struct rcu_head ***tail)
{
	struct rcu_head *list = __atomic_exchange_n(&rdp->nocb_head, nullptr, __ATOMIC_SEQ_CST);
	if (!list)
		return nullptr;
	*tail = __atomic_exchange_n(&rdp->nocb_tail, &rdp->nocb_head, __ATOMIC_SEQ_CST);
	return list;
}

void rcu_nocb_invoke(struct rcu_cpu_data *rdp)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&rdp->nocb_lock, flags);
	struct rcu_head *list = rdp->nocb_follower_head;
	struct rcu_head **tail = rdp->nocb_follower_tail;
	rdp->nocb_follower_head = nullptr;
	rdp->nocb_follower_tail = &rdp->nocb_follower_head;
	raw_spin_unlock_irqrestore(&rdp->nocb_lock, flags);
	BUG_ON(!list);

	long count = 0, lazy = 0;
	while (list) {
		struct rcu_head *next = READ_ONCE(list->next);
		// The enqueuer swapped the tail but has not linked this one yet.
		while (!next && &list->next != tail) {
			schedule_timeout_interruptible(1);
			next = READ_ONCE(list->next);
		}
		debug_object_active_state(list, &rcuhead_debug_descr, 1, 0);
		debug_object_deactivate(list, &rcuhead_debug_descr);
		local_bh_disable();
		lock_map_acquire_read(&rcu_callback_map);
		unsigned long offset = (unsigned long)list->func;
		if (offset < 4096) {
			kfree((char *)list - offset);
			lazy++;
		} else {
			list->func(list);
		}
		lock_map_release(&rcu_callback_map);
		local_bh_enable();
		count++;
		rcu_cond_resched_qs();
		list = next;
	}
	smp_mb();
	__atomic_sub_fetch(&rdp->nocb_q_count, count, __ATOMIC_SEQ_CST);
	__atomic_sub_fetch(&rdp->nocb_q_count_lazy, lazy, __ATOMIC_SEQ_CST);
	rdp->n_nocbs_invoked += (u64)count;
}

__no_lock_analysis void rcu_nocb_leader_wait(struct rcu_cpu_data *my)
{
	struct rcu_flavor_state *rsp = my->rsp;
	unsigned long flags;

	for (;;) {
		if (!rcu_nocb_poll) {
			rcu_swait_event(&my->nocb_wq, TASK_INTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT,
			                [my] { return !READ_ONCE(my->nocb_leader_sleep); });
			raw_spin_lock_irqsave(&my->nocb_lock, flags);
			WRITE_ONCE(my->nocb_leader_sleep, true);
			WRITE_ONCE(my->nocb_defer_wakeup, RCU_NOCB_WAKE_NOT);
			raw_spin_unlock_irqrestore(&my->nocb_lock, flags);
			del_timer(&my->nocb_timer);
		}

		smp_mb();
		bool got = false;
		for (struct rcu_cpu_data *rdp = my; rdp; rdp = rdp->nocb_next_follower) {
			struct rcu_head **tail;
			struct rcu_head *list = rcu_nocb_take_queue(rdp, &tail);
			if (!list)
				continue;
			// Staging: appended to what an earlier pass left.
			*rdp->nocb_gp_tail = list;
			rdp->nocb_gp_tail = tail;
			got = true;
		}
		if (!got) {
			WARN_ON(signal_pending(current));
			if (rcu_nocb_poll)
				schedule_timeout_interruptible(1);
			continue;
		}
		break;
	}

	// One grace period for the whole group.
	struct rcu_node *rnp = my->leaf;
	u64 c;
	raw_spin_lock_irqsave(&rnp->lock, flags);
	bool wake = rcu_gp_future_request(rnp, my, &c);
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	if (wake)
		rcu_gp_thread_wake(rsp);
	for (;;) {
		rcu_swait_event(&rnp->nocb_gp_wq[c & 1], TASK_INTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT,
		                [rnp, c] { return !rcu_num_before(READ_ONCE(rnp->gp_done), c); });
		if (!rcu_num_before(READ_ONCE(rnp->gp_done), c))
			break;
		WARN_ON(signal_pending(current));
	}
	smp_mb();

	for (struct rcu_cpu_data *rdp = my; rdp; rdp = rdp->nocb_next_follower) {
		if (!rcu_nocb_poll && !queue_empty(rdp) && READ_ONCE(my->nocb_leader_sleep)) {
			raw_spin_lock_irqsave(&my->nocb_lock, flags);
			WRITE_ONCE(my->nocb_leader_sleep, false);
			raw_spin_unlock_irqrestore(&my->nocb_lock, flags);
		}
		if (!rdp->nocb_gp_head)
			continue;
		raw_spin_lock_irqsave(&rdp->nocb_lock, flags);
		bool was_empty = rdp->nocb_follower_head == nullptr;
		*rdp->nocb_follower_tail = rdp->nocb_gp_head;
		rdp->nocb_follower_tail = rdp->nocb_gp_tail;
		raw_spin_unlock_irqrestore(&rdp->nocb_lock, flags);
		rdp->nocb_gp_head = nullptr;
		rdp->nocb_gp_tail = &rdp->nocb_gp_head;
		if (was_empty && rdp != my)
			swake_up(&rdp->nocb_wq);
	}
}

int rcu_nocb_thread(void *arg)
{
	struct rcu_cpu_data *rdp = (struct rcu_cpu_data *)arg;

	for (;;) {
		if (rdp->nocb_leader == rdp) {
			rcu_nocb_leader_wait(rdp);
			if (!READ_ONCE(rdp->nocb_follower_head))
				continue;
		} else {
			rcu_swait_event(&rdp->nocb_wq, TASK_INTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT,
			                [rdp] { return READ_ONCE(rdp->nocb_follower_head) != nullptr; });
			if (!READ_ONCE(rdp->nocb_follower_head)) {
				WARN_ON(signal_pending(current));
				continue;
			}
		}
		rcu_nocb_invoke(rdp);
	}
	return 0;
}

void rcu_nocb_spawn_one(struct rcu_flavor_state *rsp, int cpu)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
	if (!rcu_is_nocb_cpu(cpu) || rdp->nocb_kthread)
		return;

	// The group's leader CPU is not up yet: this CPU leads instead, and
	// the old leader follows it.
	struct rcu_cpu_data *old = rdp->nocb_leader;
	if (!old->nocb_kthread && old != rdp) {
		struct rcu_cpu_data *prev = old;
		while (prev->nocb_next_follower != rdp)
			prev = prev->nocb_next_follower;
		prev->nocb_next_follower = rdp->nocb_next_follower;
		rdp->nocb_next_follower = old;
		for (struct rcu_cpu_data *m = rdp; m; m = m->nocb_next_follower)
			m->nocb_leader = rdp;
	}
	struct task_struct *t = kthread_create_on_node(rcu_nocb_thread, rdp, -1, "rcuo%c/%d", rsp->letter, cpu);
	BUG_ON(IS_ERR(t));
	wake_up_process(t);
	WRITE_ONCE(rdp->nocb_kthread, t);
}

void rcu_nocb_form_groups(struct rcu_flavor_state *rsp)
{
	int stride = rcu_nocb_leader_stride;
	if (stride <= 0) {
		stride = (int)int_sqrt(nr_cpu_ids);
		if (stride < 1)
			stride = 1;
		rcu_nocb_leader_stride = stride;
	}
	int next_leader = 0;
	struct rcu_cpu_data *leader = nullptr, *prev = nullptr;
	int cpu;
	for_each_cpu(cpu, rcu_nocb_mask) {
		struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
		if (cpu >= next_leader || !leader) {
			rdp->nocb_leader = rdp;
			leader = rdp;
			next_leader = (cpu + 1 + stride - 1) / stride * stride;
		} else {
			rdp->nocb_leader = leader;
			prev->nocb_next_follower = rdp;
		}
		prev = rdp;
	}
}

} // namespace

module_param(rcu_nocb_leader_stride, int, 0444);

extern "C" {

bool rcu_is_nocb_cpu(int cpu)
{
	return have_rcu_nocb_mask && rcu_nocb_mask && cpumask_test_cpu(cpu, rcu_nocb_mask);
}

void rcu_nocb_init_cpu(struct rcu_cpu_data *rdp)
{
	rdp->nocb_tail = &rdp->nocb_head;
	rdp->nocb_follower_tail = &rdp->nocb_follower_head;
	rdp->nocb_gp_tail = &rdp->nocb_gp_head;
	init_swait_queue_head(&rdp->nocb_wq);
	raw_spin_lock_init(&rdp->nocb_lock);
	setup_timer(&rdp->nocb_timer, rcu_nocb_timer_fn, (unsigned long)rdp);
	rdp->nocb_leader = rdp;
}

__no_lock_analysis void rcu_nocb_queue(struct rcu_cpu_data *rdp, struct rcu_head *first, struct rcu_head **last_next, long count,
                    long lazy, unsigned long flags)
{
	__atomic_add_fetch(&rdp->nocb_q_count, count, __ATOMIC_SEQ_CST);
	struct rcu_head **old_tail = __atomic_exchange_n(&rdp->nocb_tail, last_next, __ATOMIC_SEQ_CST);
	WRITE_ONCE(*old_tail, first);
	__atomic_add_fetch(&rdp->nocb_q_count_lazy, lazy, __ATOMIC_SEQ_CST);
	smp_mb();

	if (rcu_nocb_poll || !READ_ONCE(rdp->nocb_kthread))
		return;
	s32 n = (s32)__atomic_load_n(&rdp->nocb_q_count, __ATOMIC_RELAXED);
	if (old_tail == &rdp->nocb_head) {
		if (!arch_irqs_disabled_flags(flags)) {
			unsigned long f;
			raw_spin_lock_irqsave(&rdp->nocb_lock, f);
			rcu_nocb_wake_leader(rdp, false, f);
		} else {
			rcu_nocb_defer_wakeup(rdp, RCU_NOCB_WAKE);
		}
		rdp->qlen_last_fqs_check = 0;
	} else if (n > rdp->qlen_last_fqs_check + qhimark) {
		if (!arch_irqs_disabled_flags(flags)) {
			unsigned long f;
			raw_spin_lock_irqsave(&rdp->nocb_lock, f);
			rcu_nocb_wake_leader(rdp, true, f);
		} else {
			rcu_nocb_defer_wakeup(rdp, RCU_NOCB_WAKE_FORCE);
		}
		rdp->qlen_last_fqs_check = (1LL << 62) - 1;
	}
}

bool rcu_nocb_list_take_over(struct rcu_cpu_data *rdp)
{
	if (!rcu_is_nocb_cpu(rdp->cpu))
		return false;
	if (rcu_segcblist_is_enabled(&rdp->cblist) && rcu_segcblist_n_cbs(&rdp->cblist)) {
		struct rcu_cb_chain chain;
		rcu_cb_chain_init(&chain);
		rcu_segcblist_take_done(&rdp->cblist, &chain);
		rcu_segcblist_take_pending(&rdp->cblist, &chain);
		rcu_segcblist_take_counts(&rdp->cblist, &chain);
		if (chain.head)
			rcu_nocb_queue(rdp, chain.head, chain.tail, (long)chain.len, (long)chain.len_lazy,
			               arch_local_save_flags());
	}
	if (!rcu_segcblist_is_enabled(&rdp->cblist))
		rcu_segcblist_reset(&rdp->cblist);
	rcu_segcblist_switch_off(&rdp->cblist);
	return true;
}

bool rcu_nocb_need_deferred_wakeup(struct rcu_cpu_data *rdp)
{
	return READ_ONCE(rdp->nocb_defer_wakeup) != RCU_NOCB_WAKE_NOT;
}

__no_lock_analysis void rcu_nocb_deferred_wakeup(struct rcu_cpu_data *rdp)
{
	if (!rcu_nocb_need_deferred_wakeup(rdp))
		return;
	unsigned long flags;
	raw_spin_lock_irqsave(&rdp->nocb_lock, flags);
	int kind = rdp->nocb_defer_wakeup;
	if (kind == RCU_NOCB_WAKE_NOT) {
		raw_spin_unlock_irqrestore(&rdp->nocb_lock, flags);
		return;
	}
	WRITE_ONCE(rdp->nocb_defer_wakeup, RCU_NOCB_WAKE_NOT);
	rcu_nocb_wake_leader(rdp, kind == RCU_NOCB_WAKE_FORCE, flags);
}

bool rcu_nocb_has_callbacks(struct rcu_flavor_state *rsp, int cpu)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
	bool any = __atomic_load_n(&rdp->nocb_q_count, __ATOMIC_SEQ_CST) != 0;
	struct rcu_head *first = READ_ONCE(rdp->nocb_head);
	if (!first)
		first = READ_ONCE(rdp->nocb_follower_head);
	if (!first)
		first = READ_ONCE(rdp->nocb_gp_head);
	if (first && !READ_ONCE(rdp->nocb_kthread) && rcu_scheduler_fully_active) {
		printk(KERN_ERR "RCU: Never-onlined no-CBs CPU %d has CB %p\n", cpu, (void *)first->func);
		WARN_ON_ONCE(1);
	}
	return any;
}

bool rcu_nocb_adopt_orphans(struct rcu_flavor_state *rsp, struct rcu_cpu_data *dead, struct rcu_cpu_data *here,
                            unsigned long flags)
{
	if (!rcu_is_nocb_cpu(here->cpu))
		return false;
	RCU_LOCKDEP_WARN(!irqs_disabled(), "rcu_nocb_adopt_orphan_cbs() invoked with irqs enabled!!!");
	struct rcu_cb_chain chain;
	rcu_cb_chain_init(&chain);
	rcu_segcblist_take_done(&dead->cblist, &chain);
	rcu_segcblist_take_pending(&dead->cblist, &chain);
	rcu_segcblist_take_counts(&dead->cblist, &chain);
	WARN_ON_ONCE(!chain.head);
	if (chain.head)
		rcu_nocb_queue(here, chain.head, chain.tail, (long)chain.len, (long)chain.len_lazy, flags);
	rcu_segcblist_reset(&dead->cblist);
	rcu_segcblist_switch_off(&dead->cblist);
	return true;
}

void rcu_nocb_wake_gp_waiters(struct rcu_node *rnp, u64 gp)
{
	swake_up_all(&rnp->nocb_gp_wq[gp & 1]);
}

void rcu_nocb_spawn(int cpu)
{
	if (!have_rcu_nocb_mask)
		return;
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		rcu_nocb_spawn_one(rsp, cpu);
}

void rcu_nocb_setup(void)
{
	if (!have_rcu_nocb_mask) {
		if (!zalloc_cpumask_var(&rcu_nocb_mask, GFP_KERNEL))
			rcu_nocb_mask = nullptr;
		if (!rcu_nocb_mask) {
			printk(KERN_INFO "rcu_nocb_mask allocation failed, callback offloading disabled.\n");
			return;
		}
		have_rcu_nocb_mask = true;
	}
	if (tick_nohz_full_running) {
		int cpu;
		for_each_possible_cpu(cpu)
			if (tick_nohz_full_cpu(cpu))
				cpumask_set_cpu(cpu, rcu_nocb_mask);
	}
	if (!cpumask_subset(rcu_nocb_mask, cpu_possible_mask)) {
		printk(KERN_INFO "\tNote: kernel parameter 'rcu_nocbs=' contains nonexistent CPUs.\n");
		cpumask_and(rcu_nocb_mask, cpu_possible_mask, rcu_nocb_mask);
	}
	printk(KERN_INFO "\tOffload RCU callbacks from CPUs: %*pbl.\n", cpumask_pr_args(rcu_nocb_mask));
	if (rcu_nocb_poll)
		printk(KERN_INFO "\tPoll for callbacks from no-CBs CPUs.\n");

	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp) {
		int cpu;
		for_each_cpu(cpu, rcu_nocb_mask) {
			struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
			unsigned long flags = arch_local_irq_save();
			rcu_nocb_list_take_over(rdp);
			arch_local_irq_restore(flags);
		}
		rcu_nocb_form_groups(rsp);
	}
}

}
