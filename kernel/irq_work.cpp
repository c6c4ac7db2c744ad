// irq_work: functions that code which may neither sleep nor take ordinary
// locks asks to be run a little later in hard-interrupt context on a chosen
// CPU. Each CPU keeps two lock-less lists: the raised list, run from the
// IRQ-work interrupt, and the lazy list, run from the next timer tick.
#include <zorva/irq_work.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/cpuhotplug.h>
#include <zorva/sched.h>
#include <zorva/tick.h>
#include <zorva/bug.h>
#include <asm/smp.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>

namespace {

DEFINE_PER_CPU(struct llist_head, raised_list);
DEFINE_PER_CPU(struct llist_head, lazy_list);

// Claims an idle or running item (sets pending and busy); fails only on an
// item that is pending already.
bool try_claim(struct irq_work *work)
{
	unsigned long old = __atomic_load_n(&work->flags, __ATOMIC_RELAXED) & ~IRQ_WORK_PENDING;

	for (;;) {
		unsigned long found = old;
		if (__atomic_compare_exchange_n(&work->flags, &found, old | IRQ_WORK_CLAIMED, false,
		                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
			return true;
		if (found & IRQ_WORK_PENDING)
			return false;
		old = found;
		cpu_relax();
	}
}

void run_chain(struct llist_head *list)
{
	BUG_ON(!arch_irqs_disabled());
	if (llist_empty(list))
		return;

	// Items queued from here on start a fresh list; the taken chain runs
	// newest first.
	struct llist_node *node = llist_del_all(list);
	while (node) {
		struct irq_work *work = llist_entry(node, struct irq_work, llnode);
		// The function may queue the item again, which rewrites the link.
		node = node->next;

		unsigned long flags = __atomic_load_n(&work->flags, __ATOMIC_RELAXED) & ~IRQ_WORK_PENDING;
		__atomic_exchange_n(&work->flags, flags, __ATOMIC_SEQ_CST);
		work->func(work);
		// Claimed again meanwhile: it stays pending and busy, queued.
		unsigned long expected = flags;
		__atomic_compare_exchange_n(&work->flags, &expected, flags & ~IRQ_WORK_BUSY, false, __ATOMIC_SEQ_CST,
		                            __ATOMIC_SEQ_CST);
	}
}

} // namespace

extern "C" {

bool irq_work_queue(struct irq_work *work)
{
	if (!try_claim(work))
		return false;

	preempt_disable();
	if (work->flags & IRQ_WORK_LAZY) {
		if (llist_add(&work->llnode, this_cpu_ptr(&lazy_list)) && tick_stopped_on_this_cpu())
			arm64_irq_work_raise();
	} else {
		// Only the push that finds the list empty raises: later items ride
		// on the interrupt already requested.
		if (llist_add(&work->llnode, this_cpu_ptr(&raised_list)))
			arm64_irq_work_raise();
	}
	preempt_enable_no_resched();
	return true;
}

bool irq_work_queue_on(struct irq_work *work, int cpu)
{
	WARN_ON_ONCE(!cpumask_test_cpu((unsigned int)cpu, cpu_online_mask));
	WARN_ON_ONCE(preempt_count() & NMI_MASK);

	if (!try_claim(work))
		return false;
	if (llist_add(&work->llnode, &per_cpu(raised_list, cpu)))
		arm64_send_call_single_ipi((unsigned int)cpu);
	return true;
}

void irq_work_run(void)
{
	run_chain(this_cpu_ptr(&raised_list));
	run_chain(this_cpu_ptr(&lazy_list));
}

void irq_work_run_from_tick(void)
{
	struct llist_head *raised = this_cpu_ptr(&raised_list);

	if (!llist_empty(raised) && !READ_ONCE(arm64_ipi_sender_installed))
		run_chain(raised);
	run_chain(this_cpu_ptr(&lazy_list));
}

bool irq_work_keeps_tick(void)
{
	if (llist_empty(this_cpu_ptr(&raised_list)) || READ_ONCE(arm64_ipi_sender_installed)) {
		if (llist_empty(this_cpu_ptr(&lazy_list)))
			return false;
	}
	// All work must have run before a CPU goes down.
	WARN_ON_ONCE(!cpumask_test_cpu(smp_processor_id(), cpu_online_mask));
	return true;
}

void irq_work_sync(struct irq_work *work)
{
	WARN_ON_ONCE(arch_irqs_disabled());
	while (__atomic_load_n(&work->flags, __ATOMIC_ACQUIRE) & IRQ_WORK_BUSY)
		cpu_relax();
}

}
