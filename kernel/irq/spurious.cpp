// Spurious interrupts and polling. The detector counts, per line, the
// interrupts no handler claimed: a line on which more than 99,900 of
// 100,000 went unclaimed is reported ("nobody cared"), switched off and
// from then on polled by a timer. The misrouted-interrupt fixup
// ("irqfixup", "irqpoll") tries the handlers of every other shared line
// when an interrupt went unclaimed.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/jiffies.h>
#include <zorva/timer.h>
#include <zorva/atomic.h>
#include <zorva/cpumask.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/moduleparam.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>
#include "internals.h"

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "spurious."

extern "C" {
int irq_fixup_mode;
bool noirqdebug;
}

namespace {

constexpr u32 kWindow = 100000;
constexpr u32 kUnhandledLimit = 99900;
constexpr unsigned long kPollInterval = HZ / 10;
// Bit 31 of thread_handled_seen: a deferred check of threaded handlers
// is active.
constexpr int kDeferredCheck = (int)0x80000000U;

atomic_t irq_poll_active;
int irq_poll_cpu = -1;
int bogus_report_budget = 100;

struct wheel_timer poll_spurious_irq_timer;
bool poll_timer_ready;

bool bad_action_ret(irqreturn_t ret) { return (unsigned int)ret > (IRQ_RET_HANDLED | IRQ_WAKE_THREAD); }

void report_bad_irq(struct irq_desc *desc, irqreturn_t result)
{
	unsigned int irq = desc->irq_data.irq;
	unsigned long flags;

	if (bad_action_ret(result))
		printk(KERN_ERR "irq event %d: bogus return value %x\n", (int)irq, (unsigned int)result);
	else
		printk(KERN_ERR "irq %d: nobody cared (try booting with the \"irqpoll\" option)\n", (int)irq);
	dump_stack();
	printk(KERN_ERR "handlers:\n");

	// The flow handler released the lock while the handlers ran; the list
	// is read under it so that a concurrent free cannot change it.
	raw_spin_lock_irqsave(&desc->lock, flags);
	for (struct irq_action *action = desc->action; action; action = action->next) {
		printk(KERN_ERR "[<%p>] %pf", (void *)action->handler, (void *)action->handler);
		if (action->thread_function)
			printk(KERN_CONT " threaded [<%p>] %pf", (void *)action->thread_function,
			       (void *)action->thread_function);
		printk(KERN_CONT "\n");
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
}

// Runs one line's handlers on behalf of a poller (interrupts are off).
bool try_one_irq(struct irq_desc *desc, bool force)
{
	bool handled = false;

	raw_spin_lock(&desc->lock);
	if (irq_settings_test(desc, IRQ_PER_CPU | IRQ_NESTED | IRQ_POLLED))
		goto out;
	if (irq_is_disabled(desc) && !force)
		goto out;
	{
		struct irq_action *action = desc->action;
		if (!action || !(action->flags & IRQ_REQ_SHARED) || (action->flags & IRQ_REQ_TIMER_BIT))
			goto out;
	}
	// Another CPU runs it: it will look at the pending mark.
	if (irq_in_progress(desc)) {
		desc->istate |= IRQS_PENDING;
		goto out;
	}
	desc->istate |= IRQS_POLLING;
	do {
		if (irq_handle_event_locked(desc) & IRQ_RET_HANDLED)
			handled = true;
	} while ((desc->istate & IRQS_PENDING) && desc->action);
	desc->istate &= ~IRQS_POLLING;
out:
	raw_spin_unlock(&desc->lock);
	return handled;
}

// Tries the handlers of every other line; whether any claimed.
bool poll_other_lines(unsigned int irq)
{
	bool handled = false;

	if (atomic_add_return(1, &irq_poll_active) == 1) {
		irq_poll_cpu = (int)smp_processor_id();
		struct irq_desc *desc;
		unsigned int i;
		for_each_irq_desc(i, desc) {
			if (!i || i == irq)
				continue;
			if (try_one_irq(desc, false))
				handled = true;
		}
		irq_poll_cpu = -1;
	}
	atomic_dec(&irq_poll_active);
	return handled;
}

bool misrouted_applies(unsigned int irq, struct irq_desc *desc, irqreturn_t result)
{
	if (!irq_fixup_mode)
		return false;
	if (result == IRQ_RET_NONE)
		return true;
	if (irq_fixup_mode < 2)
		return false;
	if (!irq)
		return true;
	struct irq_action *action = READ_ONCE(desc->action);
	return action && (action->flags & IRQ_REQ_IRQPOLL);
}

void poll_spurious_irqs(unsigned long)
{
	if (atomic_add_return(1, &irq_poll_active) == 1) {
		irq_poll_cpu = (int)smp_processor_id();
		struct irq_desc *desc;
		unsigned int i;
		for_each_irq_desc(i, desc) {
			if (!i || !(READ_ONCE(desc->istate) & IRQS_SPURIOUS_OFF))
				continue;
			unsigned long flags = arch_local_irq_save();
			try_one_irq(desc, true);
			arch_local_irq_restore(flags);
		}
		irq_poll_cpu = -1;
	}
	atomic_dec(&irq_poll_active);
	mod_timer(&poll_spurious_irq_timer, jiffies + kPollInterval);
}

void arm_poll_timer(void)
{
	if (!poll_timer_ready) {
		setup_timer(&poll_spurious_irq_timer, poll_spurious_irqs, 0);
		poll_timer_ready = true;
	}
	mod_timer(&poll_spurious_irq_timer, jiffies + kPollInterval);
}

} // namespace

extern "C" {

void irq_spurious_set_report_budget(int reports) { bogus_report_budget = reports; }

void irq_note_interrupt(struct irq_desc *desc, irqreturn_t result)
{
	unsigned int irq = desc->irq_data.irq;

	if (desc->istate & IRQS_POLLING || irq_settings_test(desc, IRQ_POLLED))
		return;

	if (bad_action_ret(result)) {
		if (bogus_report_budget > 0) {
			bogus_report_budget--;
			report_bad_irq(desc, result);
		}
		return;
	}

	// Threaded handlers report later than the hard interrupt: judge each
	// interrupt at the next one, by whether a thread succeeded since.
	if (result & IRQ_WAKE_THREAD) {
		if (result == IRQ_WAKE_THREAD) {
			if (!(desc->thread_handled_seen & kDeferredCheck)) {
				desc->thread_handled_seen |= kDeferredCheck;
				return;
			}
			int handled = atomic_read(&desc->thread_handled_count) | kDeferredCheck;
			if (handled != desc->thread_handled_seen) {
				result = IRQ_RET_HANDLED;
				desc->thread_handled_seen = handled;
			} else {
				result = IRQ_RET_NONE;
			}
		} else {
			desc->thread_handled_seen &= ~kDeferredCheck;
		}
	}

	if (result == IRQ_RET_NONE) {
		// Only unclaimed interrupts close together count toward a storm.
		if (time_after(jiffies, desc->last_unhandled + kPollInterval))
			desc->irqs_unhandled = 1;
		else
			desc->irqs_unhandled++;
		desc->last_unhandled = jiffies;
	}

	if (unlikely(misrouted_applies(irq, desc, result))) {
		bool claimed = poll_other_lines(irq);
		if (result == IRQ_RET_NONE && claimed)
			desc->irqs_unhandled--;
	}

	if (likely(++desc->irq_count < kWindow))
		return;
	desc->irq_count = 0;
	if (unlikely(desc->irqs_unhandled > kUnhandledLimit)) {
		report_bad_irq(desc, result);
		printk(KERN_EMERG "Disabling IRQ #%d\n", (int)irq);
		desc->istate |= IRQS_SPURIOUS_OFF;
		desc->depth++;
		irq_state_disable(desc);
		arm_poll_timer();
	}
	desc->irqs_unhandled = 0;
}

// Entered and left with the descriptor lock held; it is dropped while
// waiting.
__no_lock_analysis bool irq_wait_for_poll(struct irq_desc *desc)
{
	if (WARN_ONCE(irq_poll_cpu == (int)smp_processor_id(), "irq poll in progress on cpu %d for irq %d\n",
	              (int)smp_processor_id(), (int)desc->irq_data.irq))
		return false;
	do {
		raw_spin_unlock(&desc->lock);
		while (irq_in_progress(desc))
			cpu_relax();
		raw_spin_lock(&desc->lock);
	} while (irq_in_progress(desc));
	return !irq_is_disabled(desc) && desc->action;
}

int __init irqfixup_setup(char *)
{
	irq_fixup_mode = 1;
	printk(KERN_WARNING "Misrouted IRQ fixup support enabled.\n");
	printk(KERN_WARNING "This may impact system performance.\n");
	return 1;
}

int __init irqpoll_setup(char *)
{
	irq_fixup_mode = 2;
	printk(KERN_WARNING "Misrouted IRQ fixup and polling support enabled\n");
	printk(KERN_WARNING "This may significantly impact system performance\n");
	return 1;
}

int __init noirqdebug_setup(char *)
{
	noirqdebug = true;
	printk(KERN_INFO "IRQ lockup detection disabled\n");
	return 1;
}

}

__setup("irqfixup", irqfixup_setup);
__setup("irqpoll", irqpoll_setup);
__setup("noirqdebug", noirqdebug_setup);
module_param_named(irqfixup, irq_fixup_mode, int, 0644);
module_param(noirqdebug, bool, 0644);
