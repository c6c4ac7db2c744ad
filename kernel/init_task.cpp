// The boot CPU's first task: it runs generic_start and becomes CPU 0's idle
// task. Its 64 KiB stack is reserved in the link map, outside the BSS.
#include <zorva/sched.h>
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
	.prio = 120,
	.timer_slack_ns = 50000,
};
}
