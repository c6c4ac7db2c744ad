// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/debug-monitors.h>

extern "C" {

// 1: the single-step exception was not one the breakpoint code caused.
int arm64_hw_breakpoint_rearm(struct pt_regs *regs)
{
	TALVEK_PENDING();
	return 1;
}

// No breakpoint is installed until the breakpoint layer exists.
void arm64_hw_breakpoint_switch_task(struct task_struct *next)
{
	TALVEK_PENDING_QUIET();
}

void arm64_hw_breakpoint_flush_thread(struct task_struct *task)
{
	TALVEK_PENDING();
}

}

// No task has ptrace breakpoints until tracing exists.
extern "C" void arm64_hw_breakpoint_release_task(struct task_struct *task)
{
	TALVEK_PENDING();
}
