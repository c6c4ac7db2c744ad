// Snapshots of the system call a task is in, read from the user register
// frame at the top of its kernel stack. For another task the frame is only
// stable while it is blocked: the reading is bracketed by two waits for the
// task to be off its CPU, and refused when it ran in between.
#include <zorva/syscall_info.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <asm/frame.h>
#include <asm/ptrace.h>

namespace {

int collect_syscall(struct task_struct *target, long *callno, unsigned long args[6],
                    unsigned int maxargs, unsigned long *sp, unsigned long *pc)
{
	// A task without a stack (exited) is in no system call.
	if (!task_stack_get_ref(target)) {
		*sp = *pc = 0;
		*callno = -1;
		return 0;
	}
	struct pt_regs *regs = task_pt_regs(target);
	if (!regs) {
		task_stack_release_ref(target);
		return -EAGAIN;
	}
	// A 32-bit user program keeps its stack pointer in r13.
	*sp = compat_user_mode(regs) ? regs->regs[13] : regs->sp;
	*pc = regs->pc;
	*callno = regs->syscall_nr;
	if (*callno != NO_SYSCALL && maxargs > 0) {
		// The return value has overwritten x0: the first argument has a
		// slot of its own.
		args[0] = regs->entry_x0;
		for (unsigned int i = 1; i < maxargs; i++)
			args[i] = regs->regs[i];
	}
	task_stack_release_ref(target);
	return 0;
}

} // namespace

extern "C" int task_syscall_info_collect(struct task_struct *target, long *callno,
                                         unsigned long args[6], unsigned int maxargs,
                                         unsigned long *sp, unsigned long *pc)
{
	if (maxargs > 6)
		return -EINVAL;
	if (target == current)
		return collect_syscall(target, callno, args, maxargs, sp, pc);

	long state = READ_ONCE(target->state);
	if (unlikely(!state))
		return -EAGAIN;
	unsigned long switches = sched_wait_task_inactive(target, state);
	if (unlikely(!switches) || collect_syscall(target, callno, args, maxargs, sp, pc) ||
	    unlikely(sched_wait_task_inactive(target, state) != switches))
		return -EAGAIN;
	return 0;
}
