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

}
