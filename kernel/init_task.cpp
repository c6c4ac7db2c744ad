// The boot CPU's first task: it runs generic_start and becomes CPU 0's idle
// task. Its 64 KiB stack is reserved in the link map, outside the BSS.
#include <zorva/sched.h>
#include <zorva/mm_types.h>
#include <asm/frame.h>

extern "C" {
struct task_struct init_task = {
	.thread_flags = 0,
	.addr_limit = KERNEL_DS,
	.preempt_count = 0,
	.pid = 0,
	.stack = init_stack,
	.stack_canary = 0,
	.comm = "swapper",
	.active_mm = &init_mm,
	.prio = DEFAULT_PRIO,
	.static_prio = DEFAULT_PRIO,
	.normal_prio = DEFAULT_PRIO,
	.policy = SCHED_NORMAL,
	.pi_lock = __RAW_SPIN_LOCK_UNLOCKED(init_task.pi_lock),
	.softirqs_enabled = 1,
	.timer_slack_ns = 50000,
};
}
