// Interrupt threads: one kernel thread per threaded handler record
// ("irq/%d-%s", SCHED_FIFO 50; a forced secondary "irq/%d-s-%s" at 49), its
// loop, and the one-shot protocol by which a line stays masked until every
// woken thread of the line has finished.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/task.h>
#include <zorva/kthread.h>
#include <zorva/task_work.h>
#include <zorva/sched.h>
#include <zorva/wait.h>
#include <zorva/bottom_half.h>
#include <zorva/cpumask.h>
#include <zorva/start.h>
#include <zorva/nodemask.h>
#include <zorva/err.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <asm/sysreg.h>
#include "internals.h"

namespace {

// What the exit callback of a thread needs; lives on the thread's stack.
struct irq_thread_context {
	struct task_work_item on_exit;
	struct irq_desc *desc;
	struct irq_action *action;
};

// The second record of a force-threaded handler owes no one-shot unmask:
// its primary's thread does that.
bool is_forced_secondary(const struct irq_action *action)
{
	return action->handler == irq_forced_secondary_handler;
}

// Ends the thread's share of a one-shot line: the last thread to finish
// unmasks it. Not while the hard handler runs on another CPU, which may be
// about to wake this thread again.
void finalize_oneshot(struct irq_desc *desc, struct irq_action *action)
{
	if (!(desc->istate & IRQS_ONESHOT) || is_forced_secondary(action))
		return;
	for (;;) {
		chip_bus_lock(desc);
		raw_spin_lock_irq(&desc->lock);
		if (!irq_in_progress(desc))
			break;
		raw_spin_unlock_irq(&desc->lock);
		chip_bus_sync_unlock(desc);
		cpu_relax();
	}
	// Woken again meanwhile: the bit belongs to the new run.
	if (!test_bit(IRQ_THREAD_RUN, &action->thread_bits)) {
		desc->oneshot_mask &= ~action->oneshot_bit;
		if (!desc->oneshot_mask && !irq_is_disabled(desc) && irq_is_masked(desc)) {
			struct irq_chip *chip = desc->irq_data.chip;
			if (chip->flags & CHIP_EOI_THREADED)
				chip->eoi(&desc->irq_data);
			irq_state_unmask(desc);
		}
	}
	raw_spin_unlock_irq(&desc->lock);
	chip_bus_sync_unlock(desc);
}

void thread_done(struct irq_desc *desc)
{
	if (atomic_dec_and_test(&desc->active_threads))
		wake_up(&desc->wait_for_threads);
}

void adopt_affinity(struct irq_desc *desc, struct irq_action *action)
{
	cpumask_var_t mask;

	if (!test_and_clear_bit(IRQ_THREAD_AFFINITY, &action->thread_bits))
		return;
	if (!alloc_cpumask_var(&mask, GFP_KERNEL)) {
		set_bit(IRQ_THREAD_AFFINITY, &action->thread_bits);
		return;
	}
	raw_spin_lock_irq(&desc->lock);
	cpumask_copy(mask, desc->irq_common_data.affinity);
	raw_spin_unlock_irq(&desc->lock);
	set_cpus_allowed_ptr(current, mask);
	free_cpumask_var(mask);
}

bool wait_for_interrupt(struct irq_action *action)
{
	set_current_state(TASK_INTERRUPTIBLE);
	while (!kthread_should_stop()) {
		if (test_and_clear_bit(IRQ_THREAD_RUN, &action->thread_bits)) {
			__set_current_state(TASK_RUNNING);
			return true;
		}
		schedule();
		set_current_state(TASK_INTERRUPTIBLE);
	}
	__set_current_state(TASK_RUNNING);
	return false;
}

void wake_secondary(struct irq_desc *desc, struct irq_action *action)
{
	struct irq_action *secondary = action->secondary;

	if (WARN_ON_ONCE(!secondary))
		return;
	raw_spin_lock_irq(&desc->lock);
	irq_wake_action_thread(desc, secondary);
	raw_spin_unlock_irq(&desc->lock);
}

// A thread that exits while still registered must not leave its line
// masked or its waiters waiting.
void thread_exit_callback(struct task_work_item *item)
{
	auto *ctx = container_of(item, struct irq_thread_context, on_exit);
	struct task_struct *tsk = current;

	if (WARN_ON_ONCE(!(tsk->flags & TF_EXITING)))
		return;
	printk(KERN_ERR "genirq: exiting task \"%s\" (%d) is an active IRQ thread (irq %d)\n", tsk->comm, tsk->pid,
	       (int)ctx->action->irq);
	if (test_and_clear_bit(IRQ_THREAD_RUN, &ctx->action->thread_bits))
		thread_done(ctx->desc);
	finalize_oneshot(ctx->desc, ctx->action);
}

int irq_thread_main(void *data)
{
	auto *action = (struct irq_action *)data;
	struct irq_desc *desc = irq_to_desc(action->irq);
	bool forced = force_threading && test_bit(IRQ_THREAD_FORCED, &action->thread_bits);
	struct irq_thread_context ctx = {{nullptr, thread_exit_callback}, desc, action};

	task_work_queue(current, &ctx.on_exit, false);
	adopt_affinity(desc, action);

	while (wait_for_interrupt(action)) {
		irqreturn_t ret;

		adopt_affinity(desc, action);
		if (forced) {
			// Forced threading runs what was a hard handler: keep its
			// softirqs from running under it.
			__local_bh_disable_ip((unsigned long)__builtin_return_address(0), SOFTIRQ_DISABLE_OFFSET);
			ret = action->thread_function((int)action->irq, action->device_id);
			finalize_oneshot(desc, action);
			__local_bh_enable_ip((unsigned long)__builtin_return_address(0), SOFTIRQ_DISABLE_OFFSET);
		} else {
			ret = action->thread_function((int)action->irq, action->device_id);
			finalize_oneshot(desc, action);
		}
		if (ret == IRQ_RET_HANDLED)
			atomic_inc(&desc->thread_handled_count);
		if (ret == IRQ_WAKE_THREAD)
			wake_secondary(desc, action);
		thread_done(desc);
	}
	task_work_remove(current, thread_exit_callback);
	return 0;
}

void stop_one(struct irq_action *action)
{
	struct task_struct *t = action->thread;

	if (!t)
		return;
	action->thread = nullptr;
	kthread_stop(t);
	put_task_struct(t);
}

} // namespace

extern "C" {

int irq_setup_thread(struct irq_action *action, unsigned int irq, bool secondary)
{
	struct task_struct *t;
	struct sched_param param = {.sched_priority = secondary ? 49 : 50};

	if (secondary)
		t = kthread_create_on_node(irq_thread_main, action, NUMA_NO_NODE, "irq/%d-s-%s", (int)irq, action->name);
	else
		t = kthread_create_on_node(irq_thread_main, action, NUMA_NO_NODE, "irq/%d-%s", (int)irq, action->name);
	if (IS_ERR(t))
		return (int)PTR_ERR(t);

	sched_setscheduler_nocheck(t, SCHED_FIFO, &param);
	// The reference keeps the task record while the line may still wake
	// it, even after the thread died.
	get_task_struct(t);
	action->thread = t;
	set_bit(IRQ_THREAD_AFFINITY, &action->thread_bits);
	return 0;
}

// The new threads run once and go back to sleep at once.
void irq_start_threads(struct irq_action *action)
{
	if (action->thread)
		wake_up_process(action->thread);
	if (action->secondary && action->secondary->thread)
		wake_up_process(action->secondary->thread);
}

void irq_stop_threads(struct irq_action *action)
{
	stop_one(action);
	if (action->secondary)
		stop_one(action->secondary);
}

void irq_wake_action_thread(struct irq_desc *desc, struct irq_action *action)
{
	// A dying thread cannot run the handler; its exit callback cleans up.
	if (action->thread->flags & TF_EXITING)
		return;
	if (test_and_set_bit(IRQ_THREAD_RUN, &action->thread_bits))
		return;
	desc->oneshot_mask |= action->oneshot_bit;
	atomic_inc(&desc->active_threads);
	wake_up_process(action->thread);
}

}
