// Interrupt polling: each CPU keeps a list of scheduled poll records, run by
// the interrupt-poll softirq with a budget of 256 units of work (and at
// most until the next jiffy) per run. The scheduled bit says who owns a
// record: whoever sets it either queues it (irq_poll_sched) or keeps it
// off the lists (irq_poll_disable).
#include <zorva/irq_poll.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/delay.h>
#include <zorva/init.h>
#include <zorva/interrupt.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/percpu.h>
#include <zorva/string.h>
#include <asm/sysreg.h>

namespace {

constexpr int kBudget = 256;

DEFINE_PER_CPU(struct list_head, blk_cpu_iopoll);

// Interrupts off for the scope.
struct irqs_off {
	unsigned long flags;
	irqs_off() { local_irq_save(flags); }
	~irqs_off() { local_irq_restore(flags); }
};

// Removes a record this CPU's softirq or the owner holds; interrupts off.
void complete_locked(struct irq_poll *iop)
{
	list_del(&iop->list);
	smp_mb();
	clear_bit_unlock(IRQ_POLL_F_SCHED, &iop->state);
}

void irq_poll_softirq(struct softirq_action *)
{
	struct list_head *list = this_cpu_ptr(&blk_cpu_iopoll);
	int budget = kBudget;
	unsigned long start = jiffies;

	local_irq_disable();
	while (!list_empty(list)) {
		// Out of budget or time: the rest waits for another run.
		if (budget <= 0 || time_after(jiffies, start)) {
			softirq_mark_pending(IRQ_POLL_SOFTIRQ);
			break;
		}
		local_irq_enable();
		// Only this CPU's interrupts add to the list, and only at its
		// tail: the head stays valid with interrupts on.
		struct irq_poll *iop = list_first_entry(list, struct irq_poll, list);
		int weight = iop->weight, work = 0;
		if (test_bit(IRQ_POLL_F_SCHED, &iop->state))
			work = iop->poll(iop, weight);
		budget -= work;
		local_irq_disable();
		// A poll that used its whole weight still owns its record: it
		// was not completed, so the softirq moves it on.
		if (work >= weight) {
			if (test_bit(IRQ_POLL_F_DISABLE, &iop->state))
				complete_locked(iop);
			else
				list_move_tail(&iop->list, list);
		}
	}
	local_irq_enable();
}

int irq_poll_cpu_dead(unsigned int cpu)
{
	irqs_off off;
	list_splice_init(&per_cpu(blk_cpu_iopoll, cpu), this_cpu_ptr(&blk_cpu_iopoll));
	softirq_raise_irqoff(IRQ_POLL_SOFTIRQ);
	return 0;
}

} // namespace

extern "C" {

void irq_poll_init(struct irq_poll *iop, int weight, irq_poll_fn *poll_fn)
{
	memset(iop, 0, sizeof(*iop));
	INIT_LIST_HEAD(&iop->list);
	iop->weight = weight;
	iop->poll = poll_fn;
}

void irq_poll_sched(struct irq_poll *iop)
{
	if (test_bit(IRQ_POLL_F_DISABLE, &iop->state))
		return;
	if (test_and_set_bit(IRQ_POLL_F_SCHED, &iop->state))
		return;
	irqs_off off;
	list_add_tail(&iop->list, this_cpu_ptr(&blk_cpu_iopoll));
	softirq_raise_irqoff(IRQ_POLL_SOFTIRQ);
}

void irq_poll_complete(struct irq_poll *iop)
{
	irqs_off off;
	complete_locked(iop);
}

void irq_poll_disable(struct irq_poll *iop)
{
	set_bit(IRQ_POLL_F_DISABLE, &iop->state);
	while (test_and_set_bit(IRQ_POLL_F_SCHED, &iop->state))
		msleep(1);
	clear_bit(IRQ_POLL_F_DISABLE, &iop->state);
}

void irq_poll_enable(struct irq_poll *iop)
{
	BUG_ON(!test_bit(IRQ_POLL_F_SCHED, &iop->state));
	smp_mb();
	clear_bit_unlock(IRQ_POLL_F_SCHED, &iop->state);
}

int __init irq_poll_setup(void)
{
	int cpu;
	for_each_possible_cpu(cpu)
		INIT_LIST_HEAD(&per_cpu(blk_cpu_iopoll, cpu));
	softirq_set_handler(IRQ_POLL_SOFTIRQ, irq_poll_softirq);
	return __cpuhp_setup_state(CPUHP_IRQ_POLL_DEAD, "irq_poll:dead", false, nullptr,
	                           irq_poll_cpu_dead, false);
}

}

subsys_initcall(irq_poll_setup);
