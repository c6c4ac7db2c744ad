// The checks that catch sleeping where it is not allowed: blocking while the
// task is in a sleeping state, and sleeping in atomic context (preemption or
// interrupts disabled, or the idle task). Each prints its report, at most
// once a second, and the sleep goes on.
#include "sched.h"
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/taint.h>
#include <zorva/start.h>
#include <zorva/jiffies.h>
#include <zorva/stacktrace.h>
#include <asm/irqflags.h>

namespace {

// The processor's interrupt-mask bit as the report shows it.
constexpr unsigned long kIrqMaskBit = 0x80;

inline bool stack_end_corrupted(struct task_struct *p)
{
	return p->stack && *(u64 *)p->stack != STACK_END_MAGIC;
}

} // namespace

extern "C" {

void ___might_sleep(const char *file, int line, int preempt_offset)
{
	// 0: never reported.
	static unsigned long prev_jiffy;

	if ((preempt_count() == preempt_offset && !arch_irqs_disabled() && !is_idle_task(current)) ||
	    (READ_ONCE(kernel_state) != KERNEL_STATE_SCHEDULING &&
	     READ_ONCE(kernel_state) != KERNEL_STATE_RUNNING) ||
	    oops_in_progress)
		return;
	if (prev_jiffy && time_before(jiffies, prev_jiffy + HZ))
		return;
	prev_jiffy = jiffies;

	printk(KERN_ERR "BUG: sleeping function called from invalid context at %s:%d\n", file, line);
	printk(KERN_ERR "in_atomic(): %d, irqs_disabled(): %d, pid: %d, name: %s\n", preempt_count() != 0,
	       (int)(arch_local_save_flags() & kIrqMaskBit), current->pid, current->comm);
	if (stack_end_corrupted(current))
		printk(KERN_EMERG "Thread overran stack, or stack corrupted\n");
	debug_show_held_locks(current);
	if (arch_irqs_disabled())
		print_irqtrace_events(current);
	dump_stack();
	add_taint(TAINT_WARN, LOCKDEP_STILL_OK);
}

void __might_sleep(const char *file, int line, int preempt_offset)
{
	struct task_struct *p = current;

	WARN_ONCE(READ_ONCE(p->state) != TASK_RUNNING && p->task_state_change,
	          "do not call blocking ops when !TASK_RUNNING; state=%lx set at [<%p>] %pS\n", p->state,
	          (void *)p->task_state_change, (void *)p->task_state_change);
	___might_sleep(file, line, preempt_offset);
}

}
