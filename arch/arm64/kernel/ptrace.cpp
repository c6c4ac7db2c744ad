// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/ptrace.h>

extern "C" {

// The number of the system call to run, which a tracer may change; -1 skips
// the call. Until tracing exists the call runs as the task asked.
int arm64_syscall_trace_enter(struct pt_regs *regs)
{
	TALVEK_PENDING();
	return regs->syscall_nr;
}

void arm64_syscall_trace_exit(struct pt_regs *regs)
{
	TALVEK_PENDING();
}

}
