// Stall warnings: a grace period older than the stall time-out means some
// CPU never passed a quiescent state. The tick of every CPU checks; the
// first to see the deadline pass names the CPUs the grace period still
// waits for (or itself), tells whether the grace-period thread starves,
// optionally panics, and pushes the machinery. Expedited grace periods get
// their own report from the waiting task.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/init.h>
#include <zorva/notifier.h>
#include <zorva/sched.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/jiffies.h>
#include <zorva/interrupt.h>
#include <zorva/irqflags.h>
#include "tree.h"

extern "C" {
int sysctl_panic_on_rcu_stall;
}

namespace {

// CPUs asked to dump their own stack at their next tick: a CPU that
// stalls with interrupts off cannot be interrupted for it, and a cross-CPU
// call to it would wait for it.
DEFINE_PER_CPU(bool, rcu_stall_dump_pending);

void rcu_stall_dump_cpu(int cpu)
{
	if (cpu == (int)raw_smp_processor_id()) {
		dump_stack();
		return;
	}
	WRITE_ONCE(per_cpu(rcu_stall_dump_pending, cpu), true);
}

void rcu_stall_panic_check(void)
{
	if (READ_ONCE(sysctl_panic_on_rcu_stall))
		panic("RCU Stall\n");
}

void rcu_stall_kick_kthreads(struct rcu_flavor_state *rsp)
{
	static bool warned;
	if (!rcu_kick_kthreads)
		return;
	unsigned long j = READ_ONCE(rsp->jiffies_kick_kthreads);
	if (time_after(jiffies, j) && rsp->gp_kthread && (rcu_gp_in_progress(rsp) || READ_ONCE(rsp->gp_flags))) {
		if (!warned) {
			warned = true;
			printk("Kicking %s grace-period kthread\n", rsp->name);
			WARN_ON(1);
		}
		wake_up_process(rsp->gp_kthread);
		WRITE_ONCE(rsp->jiffies_kick_kthreads, j + HZ);
	}
}

// One CPU's line of a report; caller holds the CPU's leaf lock.
void rcu_stall_print_cpu(struct rcu_flavor_state *rsp, int cpu)
{
	struct rcu_cpu_data *rdp = per_cpu_ptr(rsp->rda, cpu);
	struct rcu_node *rnp = rdp->leaf;
	struct rcu_cpu_eqs *eqs = rdp->eqs;
	u64 bit = rdp->leaf_bit;
	unsigned long ticks;
	const char *what;

	if (rdp->gp_num == READ_ONCE(rsp->gp_num)) {
		ticks = (unsigned long)rdp->ticks_this_gp;
		what = "ticks this GP";
	} else {
		ticks = (unsigned long)(READ_ONCE(rsp->gp_num) - rdp->gp_num);
		what = "GPs behind";
	}
	printk(KERN_ERR "\t%d-%c%c%c: (%lu %s) idle=%03x/%llx/%d softirq=%u/%u fqs=%ld %s\n", cpu,
	       cpumask_test_cpu(cpu, cpu_online_mask) ? 'O' : '.', (rnp->initmask & bit) ? 'o' : '.',
	       (rnp->onlinemask & bit) ? 'N' : '.', ticks, what,
	       (unsigned int)(rcu_eqs_counter_snapshot(eqs) & 0xfff), (unsigned long long)eqs->nesting,
	       eqs->nmi_nesting, rdp->softirq_snap, rcu_softirq_count(cpu),
	       (long)(READ_ONCE(rsp->n_force_qs) - rsp->n_force_qs_gpstart), "");
}

// Dumps the stack of every CPU the grace period still waits for.
__no_lock_analysis void rcu_stall_dump_waited_cpus(struct rcu_flavor_state *rsp)
{
	struct rcu_node *rnp;
	rcu_for_each_leaf_node(rsp, rnp) {
		unsigned long flags;
		int cpu;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		for_each_leaf_node_possible_cpu(rnp, cpu)
			if (rnp->qsmask & leaf_node_cpu_bit(rnp, cpu))
				rcu_stall_dump_cpu(cpu);
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
}

void rcu_stall_check_starving(struct rcu_flavor_state *rsp)
{
	unsigned long j = jiffies;
	unsigned long gpa = READ_ONCE(rsp->gp_activity);
	if (j - gpa <= 2 * HZ)
		return;
	struct task_struct *t = rsp->gp_kthread;
	printk(KERN_ERR "%s kthread starved for %ld jiffies! g%lu c%lu f%#x %s(%d) ->state=%#lx ->cpu=%d\n",
	       rsp->name, (long)(j - gpa), (unsigned long)rsp->gp_num, (unsigned long)rsp->gp_done,
	       READ_ONCE(rsp->gp_flags), rcu_gp_state_name(rsp->gp_state), rsp->gp_state,
	       t ? (unsigned long)READ_ONCE(t->state) : ~0UL, t ? (int)READ_ONCE(t->cpu) : -1);
	if (t) {
		printk(KERN_ERR "task:%s state:%#lx cpu:%d\n", t->comm, (unsigned long)READ_ONCE(t->state),
		       (int)READ_ONCE(t->cpu));
		wake_up_process(t);
	}
}

__no_lock_analysis void rcu_stall_report_others(struct rcu_flavor_state *rsp, u64 gp_num)
{
	struct rcu_node *root = rcu_get_root(rsp);
	struct rcu_node *rnp;
	unsigned long flags;
	int ndetected = 0;

	rcu_stall_kick_kthreads(rsp);
	if (READ_ONCE(rcu_cpu_stall_suppress))
		return;
	raw_spin_lock_irqsave(&root->lock, flags);
	unsigned long delta = jiffies - READ_ONCE(rsp->jiffies_stall);
	if (delta < 2 || !rcu_gp_in_progress(rsp)) {
		raw_spin_unlock_irqrestore(&root->lock, flags);
		return;
	}
	WRITE_ONCE(rsp->jiffies_stall, jiffies + 3 * rcu_stall_timeout_jiffies() + 3);
	raw_spin_unlock_irqrestore(&root->lock, flags);

	printk(KERN_ERR "INFO: %s detected stalls on CPUs/tasks:", rsp->name);
	pr_cont("\n");
	rcu_for_each_leaf_node(rsp, rnp) {
		int cpu;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		if (rnp->qsmask) {
			for_each_leaf_node_possible_cpu(rnp, cpu) {
				if (rnp->qsmask & leaf_node_cpu_bit(rnp, cpu)) {
					rcu_stall_print_cpu(rsp, cpu);
					ndetected++;
				}
			}
		}
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
	printk(KERN_ERR "\t");
	pr_cont("(detected by %d, t=%ld jiffies, g=%ld, c=%ld, q=%lu)\n", (int)smp_processor_id(),
	        (long)(jiffies - rsp->gp_start), (long)rsp->gp_num, (long)rsp->gp_done,
	        rcu_flavor_callback_count(rsp));
	if (ndetected) {
		rcu_stall_dump_waited_cpus(rsp);
	} else if (READ_ONCE(rsp->gp_num) != gp_num || READ_ONCE(rsp->gp_done) == gp_num) {
		printk(KERN_ERR "INFO: Stall ended before state dump start\n");
	} else {
		unsigned long j = jiffies, gpa = READ_ONCE(rsp->gp_activity);
		printk(KERN_ERR "All QSes seen, last %s kthread activity %ld (%ld-%ld), jiffies_till_next_fqs=%ld, root ->qsmask %#lx\n",
		       rsp->name, (long)(j - gpa), (long)j, (long)gpa, (long)jiffies_till_next_fqs,
		       (unsigned long)root->qsmask);
		printk(KERN_ERR "task:%s pid:%d\n", current->comm, (int)current->pid);
	}
	rcu_stall_check_starving(rsp);
	rcu_stall_panic_check();
	rcu_force_qs_funnel(rsp);
}

__no_lock_analysis void rcu_stall_report_self(struct rcu_flavor_state *rsp)
{
	struct rcu_cpu_data *rdp = this_cpu_ptr(rsp->rda);
	struct rcu_node *rnp = rdp->leaf;
	struct rcu_node *root = rcu_get_root(rsp);
	unsigned long flags;

	rcu_stall_kick_kthreads(rsp);
	if (READ_ONCE(rcu_cpu_stall_suppress))
		return;
	printk(KERN_ERR "INFO: %s self-detected stall on CPU", rsp->name);
	pr_cont("\n");
	raw_spin_lock_irqsave(&rnp->lock, flags);
	rcu_stall_print_cpu(rsp, (int)smp_processor_id());
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	printk(KERN_ERR "\t");
	pr_cont(" (t=%lu jiffies g=%ld c=%ld q=%lu)\n", jiffies - rsp->gp_start, (long)rsp->gp_num,
	        (long)rsp->gp_done, rcu_flavor_callback_count(rsp));
	rcu_stall_check_starving(rsp);
	rcu_stall_dump_waited_cpus(rsp);

	raw_spin_lock_irqsave(&root->lock, flags);
	if (time_after_eq(jiffies, READ_ONCE(rsp->jiffies_stall)))
		WRITE_ONCE(rsp->jiffies_stall, jiffies + 3 * rcu_stall_timeout_jiffies() + 3);
	raw_spin_unlock_irqrestore(&root->lock, flags);
	rcu_stall_panic_check();
	sched_kick_cpu((int)smp_processor_id());
}

int rcu_panic_notify(struct notifier_entry *nb, unsigned long action, void *data)
{
	WRITE_ONCE(rcu_cpu_stall_suppress, 1);
	return 0;
}

struct notifier_entry rcu_panic_notifier = {rcu_panic_notify, nullptr, 0};

int rcu_stall_register_panic(void)
{
	atomic_notifier_chain_register(&panic_notifier_list, &rcu_panic_notifier);
	return 0;
}
early_initcall(rcu_stall_register_panic);

} // namespace

extern "C" {

unsigned long rcu_stall_timeout_jiffies(void)
{
	int t = READ_ONCE(rcu_cpu_stall_timeout);
	if (t < 3 || t > 300) {
		t = t < 3 ? 3 : 300;
		WRITE_ONCE(rcu_cpu_stall_timeout, t);
	}
	return (unsigned long)t * HZ + 5 * HZ;
}

const char *rcu_gp_state_name(int state)
{
	static const char *const names[] = {"RCU_GP_IDLE",      "RCU_GP_WAIT_GPS",  "RCU_GP_DONE_GPS",
	                                    "RCU_GP_WAIT_FQS",  "RCU_GP_DOING_FQS", "RCU_GP_CLEANUP",
	                                    "RCU_GP_CLEANED"};
	if (state < 0 || state >= (int)ARRAY_SIZE(names))
		return "???";
	return names[state];
}

unsigned int rcu_softirq_count(int cpu) { return softirq_run_count(cpu, RCU_SOFTIRQ); }

void rcu_stall_check(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp)
{
	if ((READ_ONCE(rcu_cpu_stall_suppress) && !rcu_kick_kthreads) || !rcu_gp_in_progress(rsp))
		return;
	rcu_stall_kick_kthreads(rsp);
	u64 gp_num = READ_ONCE(rsp->gp_num);
	smp_rmb();
	unsigned long js = READ_ONCE(rsp->jiffies_stall);
	smp_rmb();
	unsigned long gps = READ_ONCE(rsp->gp_start);
	smp_rmb();
	u64 done = READ_ONCE(rsp->gp_done);
	unsigned long j = jiffies;
	if (!rcu_num_before(done, gp_num) || time_before(j, js) || !time_before(gps, js))
		return;
	struct rcu_node *rnp = rdp->leaf;
	if (rcu_gp_in_progress(rsp) && (READ_ONCE(rnp->qsmask) & rdp->leaf_bit))
		rcu_stall_report_self(rsp);
	else if (rcu_gp_in_progress(rsp) && time_after_eq(j, js + 2))
		rcu_stall_report_others(rsp, gp_num);
}

// A stack dump another CPU's report asked of this one.
void rcu_stall_tick_dump(void)
{
	if (!__this_cpu_read(rcu_stall_dump_pending))
		return;
	__this_cpu_write(rcu_stall_dump_pending, false);
	printk(KERN_ERR "Task dump for CPU %d:\n", (int)smp_processor_id());
	dump_stack();
}

__no_lock_analysis void rcu_stall_report_expedited(struct rcu_flavor_state *rsp, unsigned long waited)
{
	struct rcu_node *root = rcu_get_root(rsp);
	struct rcu_node *rnp;
	int ndetected = 0;

	rcu_stall_panic_check();
	printk(KERN_ERR "INFO: %s detected expedited stalls on CPUs/tasks: {", rsp->name);
	rcu_for_each_leaf_node(rsp, rnp) {
		int cpu;
		for_each_leaf_node_possible_cpu(rnp, cpu) {
			u64 bit = leaf_node_cpu_bit(rnp, cpu);
			if (!(READ_ONCE(rnp->exp_mask) & bit))
				continue;
			ndetected++;
			pr_cont(" %d-%c%c%c", cpu, cpumask_test_cpu(cpu, cpu_online_mask) ? 'O' : '.',
			        (rnp->exp_initmask & bit) ? 'o' : '.', (rnp->exp_onlinemask & bit) ? 'N' : '.');
		}
	}
	pr_cont(" } %lu jiffies s: %lu root: %#lx/%c\n", waited, (unsigned long)rsp->expedited_sequence,
	        (unsigned long)READ_ONCE(root->exp_mask), '.');
	if (!ndetected)
		return;
	printk(KERN_ERR "blocking rcu_node structures:");
	rcu_for_each_node_breadth_first(rsp, rnp) {
		if (rnp == root || !READ_ONCE(rnp->exp_mask))
			continue;
		pr_cont(" l=%u:%d-%d:%#lx/%c", rnp->level, rnp->cpu_lo, rnp->cpu_hi,
		        (unsigned long)rnp->exp_mask, '.');
	}
	pr_cont("\n");
	rcu_for_each_leaf_node(rsp, rnp) {
		int cpu;
		for_each_leaf_node_possible_cpu(rnp, cpu)
			if (READ_ONCE(rnp->exp_mask) & leaf_node_cpu_bit(rnp, cpu))
				rcu_stall_dump_cpu(cpu);
	}
}

void rcu_stall_mute_sysrq(void)
{
	if (!READ_ONCE(rcu_cpu_stall_suppress))
		WRITE_ONCE(rcu_cpu_stall_suppress, 2);
}

void rcu_stall_unmute_sysrq(void)
{
	if (READ_ONCE(rcu_cpu_stall_suppress) == 2)
		WRITE_ONCE(rcu_cpu_stall_suppress, 0);
}

void rcu_stall_timer_reset(void)
{
	struct rcu_flavor_state *rsp;
	for_each_rcu_flavor(rsp)
		WRITE_ONCE(rsp->jiffies_stall, jiffies + (ULONG_MAX >> 1));
}

}
