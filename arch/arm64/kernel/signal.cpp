// The work a task does before it returns to user mode: rescheduling,
// uprobes, signal delivery, resume notifications and the FP/SIMD reload.
#include <zorva/kernel.h>
#include <zorva/task_work.h>
#include <zorva/lockdep.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/signal.h>
#include <zorva/pending.h>
#include <asm/ptrace.h>
#include <asm/thread_info.h>
#include <asm/exception.h>
#include <asm/irqflags.h>

extern "C" {

// Called by the return path with DAIF masked; returns with DAIF masked and no
// work bit left.
void arm64_notify_resume(struct pt_regs *regs, unsigned long thread_flags)
{
	trace_hardirqs_off();
	do {
		if (thread_flags & (1UL << TIF_FSCHECK)) {
			clear_tsk_thread_flag(current, TIF_FSCHECK);
			if (WARN(current->addr_limit != USER_DS,
			         "Invalid address limit on user-mode return"))
				force_sig(SIGKILL, current);
		}

		if (thread_flags & (1UL << TIF_NEED_RESCHED)) {
			schedule();
		} else {
			trace_hardirqs_on();
			arch_local_irq_enable();
			if (thread_flags & (1UL << TIF_UPROBE))
				uprobe_notify_resume(regs);
			if (thread_flags & (1UL << TIF_SIGPENDING))
				arm64_deliver_signal(regs);
			if (thread_flags & (1UL << TIF_NOTIFY_RESUME)) {
				clear_tsk_thread_flag(current, TIF_NOTIFY_RESUME);
				task_work_flush();
			}
			if (thread_flags & (1UL << TIF_FPSTATE_STALE))
				arm64_fpsimd_restore_current_state();
		}

		__asm__ __volatile__("msr daifset, #0xf" ::: "memory");
		trace_hardirqs_off();
		thread_flags = READ_ONCE(current->thread_flags);
	} while (thread_flags & ret_work_mask);
}

// Placeholders for services this file's owner provides once it is built.

void arm64_deliver_signal(struct pt_regs *regs)
{
	TALVEK_PENDING();
}

long sys_rt_sigreturn(struct pt_regs *regs)
{
	TALVEK_PENDING();
	return 0;
}

}
